/*
 * Keeps the shared state in plain globals without a lock, so the credentials may change only while
 * no worker runs.
 */
#include "core/connect/SharedState.h"

#include "core/ThreadCheck.h"

QByteArray DbHost;
QByteArray DbUser;
QByteArray DbPassword;
QByteArray DbName;
QByteArray QueryText;

MYSQL* Connection = nullptr;
MYSQL_RES* ResultSet = nullptr;
MYSQL_ROW CurrentRow = nullptr;
std::uint32_t RowCount = 0;
std::uint32_t FieldCount = 0;

void rememberCredentials(const Credentials& credentials) {
    // A worker may be reading them.
    Q_ASSERT(inGuiThread() && !WorkerAction::running());
    DbHost = credentials.host;
    DbUser = credentials.user;
    DbPassword = credentials.password;
    DbName = credentials.database;
    // Only the pointer is cleared, nothing is closed; ResultSet, CurrentRow and both counts keep
    // their values.
    Connection = nullptr;
}
