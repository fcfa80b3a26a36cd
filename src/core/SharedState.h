#pragma once

#include "core/Credentials.h"

#include <QByteArray>

#include <mysql.h>

#include <cstdint>

// Program-wide connection state shared by the console's run and the browser's cycle. Everything runs on the
// GUI thread, one action at a time, and no connection stays open between actions.
//
// The texts are UTF-8 bytes handed to the client library as NUL-terminated strings; QByteArray::constData()
// of an empty array is "" (never null), which is what the library must get for an empty setting.
// The connection texts of the latest action. Only rememberCredentials writes them, and the actions pass their
// credentials explicitly, so nothing reads a value another action left here.
extern QByteArray DbHost;
extern QByteArray DbUser;
extern QByteArray DbPassword;
extern QByteArray DbName;
extern QByteArray QueryText;

// Set up afresh by mysql_init before every connect.
extern MYSQL ClientRecord;
// Result of the latest connect: &ClientRecord, or null when it failed. Null before the first action.
extern MYSQL* Connection;
// The console's result of its current run; only valid inside that run. The run reads its own owner, not this
// copy: it stays so that the shared state names every handle an action holds, as the other handles do.
extern MYSQL_RES* ResultSet;
extern MYSQL_ROW CurrentRow;
extern std::uint32_t RowCount;
extern std::uint32_t FieldCount;

// Writes DbHost, DbUser, DbPassword and DbName: each action calls it (through ClientSession) before it connects.
void rememberCredentials(const Credentials& credentials);
