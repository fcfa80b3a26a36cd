#pragma once

#include "core/connect/Credentials.h"

#include <QByteArray>

#include <mysql.h>

#include <cstdint>

// Program-wide connection state shared by the console's run and the browser's cycle. One action runs at a
// time, and no connection stays open between actions. The GUI thread writes the connection texts before an
// action's worker starts; the worker writes the handles and counts once it is connected, and the GUI thread
// reads them after the worker has ended. A worker whose connect was given up stops before it writes any.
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

// The running action's connection while it is connected (its record lives on the heap, owned by the action's
// worker); null when the latest connect failed, and after the action has closed it.
extern MYSQL* Connection;
// The console's result of its current run; only valid inside that run. The run reads its own owner, not this
// copy: it stays so that the shared state names every handle an action holds, as the other handles do.
extern MYSQL_RES* ResultSet;
extern MYSQL_ROW CurrentRow;
extern std::uint32_t RowCount;
extern std::uint32_t FieldCount;

// On the GUI thread before an action starts: writes DbHost, DbUser, DbPassword and DbName, and clears
// Connection.
void rememberCredentials(const Credentials& credentials);
