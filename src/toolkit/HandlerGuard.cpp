#include "toolkit/HandlerGuard.h"

#include "core/WorkerAction.h"
#include "toolkit/Dialogs.h"

#include <new>

void runHandler(QWidget* window, Dialogs& dialogs, const std::function<void()>& handler) {
    // One action at a time, however the request came: a click dropped by the action's input filter never
    // gets here, but an assistive tool's press or a timer-driven click does, and is refused.
    if (WorkerAction::running())
        return;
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
