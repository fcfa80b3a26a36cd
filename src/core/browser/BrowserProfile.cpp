/*
 * Fills the profile in layers, where a later source replaces only the keys it actually holds, so a
 * file or environment that sets one key leaves the rest standing. The password alone takes a
 * separate path, because a file's copy counts only after a permission check. TLS and time-out
 * settings come from their own loaders, given the same path and environment.
 */
#include "core/browser/BrowserProfile.h"

#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>

namespace {

// Like ssh and libpq with their private files: a secret in a file that others can read is not trusted.
bool readableByOthers(const QString& path) {
    struct stat st {};
    // A file whose mode cannot be read counts as readable by others, so its password stays unused.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return true;
    // Any group or other bit counts, not just read: 0640 leaves 0040 and is refused, 0600 leaves 0
    // and passes.
    return (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

} // namespace

BrowserProfile BrowserProfile::load(const QString& settingsPath, const QProcessEnvironment& env) {
    BrowserProfile profile;
    if (!settingsPath.isEmpty() && QFileInfo(settingsPath).isFile()) {
        QSettings file(settingsPath, QSettings::IniFormat);
        file.beginGroup(QStringLiteral("browser"));
        const auto take = [&file](const char* key, QByteArray& into) {
            if (file.contains(QLatin1String(key)))
                into = file.value(QLatin1String(key)).toString().toUtf8();
        };
        take("host", profile.credentials.host);
        take("user", profile.credentials.user);
        take("database", profile.credentials.database);
        if (file.contains(QStringLiteral("password"))) {
            // Asked only when the file holds a password, so a shared file without one raises no
            // warning.
            if (readableByOthers(settingsPath))
                profile.warning = QStringLiteral("Файл настроек %1 могут читать другие пользователи, поэтому "
                                                 "пароль из него не используется. Закройте доступ к нему: "
                                                 "chmod 600 %1")
                                      .arg(settingsPath);
            else
                take("password", profile.credentials.password);
        }
    }
    const auto fromEnv = [&env](const char* name, QByteArray& into) {
        // A variable that is set but empty still replaces the earlier value; only an unset one
        // leaves it.
        if (env.contains(QLatin1String(name)))
            into = env.value(QLatin1String(name)).toUtf8();
    };
    fromEnv("DBCONSOLE_BROWSER_HOST", profile.credentials.host);
    fromEnv("DBCONSOLE_BROWSER_USER", profile.credentials.user);
    fromEnv("DBCONSOLE_BROWSER_DATABASE", profile.credentials.database);
    if (env.contains(QStringLiteral("DBCONSOLE_BROWSER_PASSWORD"))) {
        profile.credentials.password = env.value(QStringLiteral("DBCONSOLE_BROWSER_PASSWORD")).toUtf8();
        profile.warning.clear(); // the file's password is not needed
    }
    profile.tls = TlsSettings::load(settingsPath, env);
    profile.timeout = ConnectTimeout::load(settingsPath, env);
    return profile;
}
