#pragma once

#include "core/connect/ConnectTimeout.h"
#include "core/connect/Credentials.h"
#include "core/connect/SettingsFile.h"
#include "core/connect/TlsSettings.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

// The connection the browser uses for every cycle: host, user, password, database. Defaults, overridden by
// the settings file, overridden by the environment:
//   settings file  <config folder>/dbconsole/browser.ini, group [browser], keys host, user, password, database
//   environment    DBCONSOLE_BROWSER_HOST, _USER, _PASSWORD, _DATABASE
// There is no built-in password. A password in a settings file that group or others may read is not used.
struct BrowserProfile {
    // The password is empty unless configured.
    Credentials credentials{"localhost", "root", {}, "lab3_2"};
    // From the same settings file and environment; the console uses the same.
    TlsSettings tls;
    ConnectTimeout timeout;
    // Why a configured password was not used; empty when nothing needs saying.
    QString warning;

    [[nodiscard]] static BrowserProfile load(const QString& settingsPath = settingsFilePath(),
                                             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
};
