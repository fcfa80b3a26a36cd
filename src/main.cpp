#include "Forms.h"
#include "core/TlsSettings.h"
#include "toolkit/Dialogs.h"
#include "toolkit/FormApplication.h"
#include "unmain1.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    initTlsEnvironment();
    registerResources();
    QApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/dbconsole.ico")));
    app.setDesktopFileName(QStringLiteral("dbconsole"));

    QtDialogs dialogs;
    Forms forms(dialogs);
    FormApplication::centerOnScreen(frmMySQL5);
    frmMySQL5->show();
    return app.exec();
}
