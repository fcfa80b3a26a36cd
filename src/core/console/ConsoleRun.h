#pragma once

#include "core/connect/ConnectTimeout.h"
#include "core/connect/Credentials.h"
#include "core/connect/TlsSettings.h"
#include "core/table/FlatTable.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// What the console's edits hold when a run starts (UTF-8 bytes, unchanged).
struct RunSettings {
    Credentials credentials;
    QByteArray query;
    // Not from the edits: the TLS settings and the connect time-out that both windows share.
    TlsSettings tls;
    ConnectTimeout timeout;
};

struct RunOutcome {
    // The log lines in order; one entry may hold line breaks (the statement line).
    QList<QByteArray> log;
    // The result to show: row 0 the field names, column i field i. Absent when the statement returned no
    // result set or its rows broke off, in which case the grid keeps what it showed.
    std::optional<FlatTable> grid;
    // The run connected and selected its database: the settings work (the names may be read with them).
    bool connected = false;
};

// Whether a single run ends with a line saying that it left a transaction open, which closing the connection
// rolls back: the statement under the caret does; the whole text's run keeps exactly its own lines.
enum class OpenTransactionLine { Omitted, Logged };

// One complete run against the server: connect with the settings, report each step, select the database,
// run the statement, read its result row by row into the table, release and close. Writes the shared
// handles and counts once connected. Runs on the calling thread (an action's worker in the program).
[[nodiscard]] RunOutcome runConsoleQuery(const RunSettings& settings,
                                         OpenTransactionLine transaction = OpenTransactionLine::Omitted);

// The run's outcome when a stop gave up its connect before the library held a socket: the connect failure
// lines, with the stop as the reason.
[[nodiscard]] RunOutcome stoppedConnectOutcome();

// The log as the memo shows it: the lines joined by LF, each decoded from UTF-8 as QString::fromUtf8 would.
// Decoded straight into one string, so a megabyte statement line is converted once and copied never.
[[nodiscard]] QString logText(const QList<QByteArray>& lines);

// The column width edit's text as a signed 32-bit decimal (optional sign, digits, nothing else).
[[nodiscard]] std::optional<int> parseColumnWidth(const QString& text);
