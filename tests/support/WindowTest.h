#pragma once

#include "BrowserFixture.h"
#include "Forms.h"
#include "ScriptedDialogs.h"
#include "TestServer.h"
#include "unmain1.h"
#include "unusershow.h"
#include "unzapros.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// What the tests that drive the program's windows share: the windows, the scripted dialogs they answer to,
// the test's own connection to the sandbox server and a settings folder of the test's own for the browser's
// profile. A test class derives from it and keeps its slots to itself (slots here would run as tests of every
// class). A class that hands the windows dialogs of its own resets m_forms in cleanup(), before those go.
class WindowTest : public QObject {
protected:
    ScriptedDialogs m_dialogs;
    std::unique_ptr<Forms> m_forms;
    std::unique_ptr<TestServer::Admin> m_admin;
    QTemporaryDir m_config;

    WindowTest() = default;
    // The windows go before the dialogs they answer to.
    ~WindowTest() override { m_forms.reset(); }

    static TfrmMySQL5* c() { return frmMySQL5; }
    static TfrmZapros* z() { return frmZapros; }
    static TfrmUserShow* b() { return frmUserShow; }
    // The texts of the message boxes shown so far, in order.
    [[nodiscard]] QStringList messages() const { return m_dialogs.texts(); }

    // The test's own connection; a server out of reach fails the test.
    void connectAdmin() { ::connectAdmin(m_admin); }
    // The browser's profile from the test's own settings folder, without a password from the environment.
    void useOwnProfile() { useOwnBrowserProfile(m_config); }
    // Both, and the database the browser's profile names.
    void connectAdminWithOwnProfile(const QByteArray& database) {
        connectAdmin();
        useOwnProfile();
        qputenv("DBCONSOLE_BROWSER_DATABASE", database);
    }
    // The windows created anew, as for a new run, answering to the scripted dialogs or to the given ones.
    void openForms() { ::openForms(m_forms, m_dialogs); }
    void openForms(Dialogs& dialogs) { ::openForms(m_forms, dialogs); }
};
