/*
 * Only composes the path; neither the file nor its folder need exist.
 */
#include "core/connect/SettingsFile.h"

#include <QStandardPaths>

QString settingsFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/dbconsole/browser.ini");
}
