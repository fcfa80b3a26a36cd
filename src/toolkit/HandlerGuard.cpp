#include "toolkit/HandlerGuard.h"

#include "toolkit/Dialogs.h"

#include <new>

void runHandler(QWidget* window, Dialogs& dialogs, const std::function<void()>& handler) {
    QString message;
    try {
        handler();
        return;
    } catch (const MessageError& error) {
        message = error.message();
    } catch (const std::bad_alloc&) {
        message = QStringLiteral("Out of memory");
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    }
    dialogs.messageDlg(window, applicationTitle(), message, MessageIcon::Error);
}
