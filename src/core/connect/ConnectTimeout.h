#pragma once

#include <QProcessEnvironment>
#include <QString>

// How long each phase of a connect (TCP, TLS handshake, the server's greeting, the login) may take, for
// both windows. Read like the TLS settings: the settings file, then the environment above it:
//   settings file  group [connection], key connect_timeout (whole seconds, 0 = none)
//   environment    DBCONSOLE_CONNECT_TIMEOUT
// Statements have no time limit: the progress window's stop button serves there.
struct ConnectTimeout {
    static constexpr unsigned Default = 10;
    unsigned seconds = Default;
    // Why the setting could not be used; the connect is then refused before anything reaches the network.
    QString problem;

    [[nodiscard]] static ConnectTimeout load(const QString& settingsPath,
                                             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
};
