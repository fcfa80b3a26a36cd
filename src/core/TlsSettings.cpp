/*
 * Builds the TLS settings in two passes, first from the [tls] group of an INI file, then from
 * environment variables. Both passes write into the same object, so a variable that is set
 * replaces the file's value, while a missing one leaves it alone.
 */
#include "core/TlsSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

// The boolean words settings files commonly use. An unknown word keeps TLS required and says so: a typo must
// not quietly send a password in clear.
void takeRequire(const QString& source, const QString& text, TlsSettings& tls) {
    const QString word = text.trimmed().toLower();
    if (word == u"1" || word == u"true" || word == u"yes" || word == u"on") {
        tls.require = true;
    } else if (word == u"0" || word == u"false" || word == u"no" || word == u"off" || word.isEmpty()) {
        tls.require = false;
    } else {
        tls.require = true;
        tls.problem = QStringLiteral("%1: \"%2\" is not one of true, false, yes, no, on, off, 1, 0").arg(source, text);
        return;
    }
    // Reached only for a recognised word, so a later source also clears an earlier complaint:
    // "ture" in the file followed by "on" in the environment ends with no problem.
    tls.problem.clear();
}

QByteArray path(const QString& text) {
    // A relative path stays as written; it is not resolved against the settings file's folder.
    return QFile::encodeName(text);
}

} // namespace

TlsSettings TlsSettings::load(const QString& settingsPath, const QProcessEnvironment& env) {
    TlsSettings tls;
    if (!settingsPath.isEmpty() && QFileInfo(settingsPath).isFile()) {
        QSettings file(settingsPath, QSettings::IniFormat);
        file.beginGroup(QStringLiteral("tls"));
        if (file.contains(QStringLiteral("require")))
            takeRequire(settingsPath + QStringLiteral(" [tls] require"), file.value(QStringLiteral("require")).toString(),
                        tls);
        const auto take = [&file](const char* key, QByteArray& into) {
            if (file.contains(QLatin1String(key)))
                into = path(file.value(QLatin1String(key)).toString());
        };
        take("ca", tls.ca);
        take("cert", tls.cert);
        take("key", tls.key);
    }
    if (env.contains(QStringLiteral("DBCONSOLE_TLS_REQUIRE")))
        takeRequire(QStringLiteral("DBCONSOLE_TLS_REQUIRE"), env.value(QStringLiteral("DBCONSOLE_TLS_REQUIRE")), tls);
    const auto fromEnv = [&env](const char* name, QByteArray& into) {
        // Presence decides, not content: a variable set to nothing replaces the file's path with
        // an empty one.
        if (env.contains(QLatin1String(name)))
            into = path(env.value(QLatin1String(name)));
    };
    fromEnv("DBCONSOLE_TLS_CA", tls.ca);
    fromEnv("DBCONSOLE_TLS_CERT", tls.cert);
    fromEnv("DBCONSOLE_TLS_KEY", tls.key);
    return tls;
}
