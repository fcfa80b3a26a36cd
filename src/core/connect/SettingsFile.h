#pragma once

#include <QString>

// The settings file both windows read: the browser's connection, and the TLS settings and connect time-out
// that the console shares with it. <config folder>/dbconsole/browser.ini.
[[nodiscard]] QString settingsFilePath();
