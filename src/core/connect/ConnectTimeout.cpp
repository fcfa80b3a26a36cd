#include "core/connect/ConnectTimeout.h"

#include <QFileInfo>
#include <QSettings>

namespace {

// A whole number of seconds, blanks around it allowed; anything else is a problem, since a typo must not
// quietly turn into "wait for ever".
void take(ConnectTimeout& timeout, const QString& source, const QString& text) {
    bool ok = false;
    const uint seconds = text.trimmed().toUInt(&ok);
    if (ok) {
        timeout.seconds = seconds;
        timeout.problem.clear();
    } else {
        timeout.problem = QStringLiteral("%1: \"%2\" is not a whole number of seconds").arg(source, text);
    }
}

} // namespace

ConnectTimeout ConnectTimeout::load(const QString& settingsPath, const QProcessEnvironment& env) {
    ConnectTimeout timeout;
    if (!settingsPath.isEmpty() && QFileInfo(settingsPath).isFile()) {
        QSettings file(settingsPath, QSettings::IniFormat);
        const QString key = QStringLiteral("connection/connect_timeout");
        if (file.contains(key))
            take(timeout, settingsPath + QStringLiteral(" [connection] connect_timeout"), file.value(key).toString());
    }
    const QString name = QStringLiteral("DBCONSOLE_CONNECT_TIMEOUT");
    if (env.contains(name))
        take(timeout, name, env.value(name));
    return timeout;
}
