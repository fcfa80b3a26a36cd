#include "Forms.h"
#include "core/WorkerAction.h"
#include "core/connect/TlsSettings.h"
#include "core/picture/ImageDecode.h"
#include "toolkit/Dialogs.h"
#include "toolkit/FormApplication.h"
#include "unmain1.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>

int main(int argc, char* argv[]) {
    initTlsEnvironment();
    initImageReading();
    registerResources();
    QApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/dbconsole.ico")));
    app.setDesktopFileName(QStringLiteral("dbconsole"));
    FormApplication::loadQtTranslations();

    QtDialogs dialogs;
    Forms forms(dialogs);
    FormApplication::centerOnScreen(frmMySQL5);
    frmMySQL5->show();
    const int code = app.exec();
    // A connect that a stop gave up ends by itself at its time-out. Waiting a little lets it close what it
    // opened; one still waiting on a name lookup is left behind without running the exit's clean-up.
    if (!WorkerAction::waitForWorkers(std::chrono::seconds(2)))
        std::_Exit(code);
    return code;
}
