#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <mysql.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

// The test command's sandbox server, reached through MYSQL_UNIX_PORT / MYSQL_TCP_PORT like the program
// itself. A missing server fails the test: nothing here skips.
namespace TestServer {

// Empty when the server can be reached as root with an empty password, otherwise why not.
[[nodiscard]] QString unavailableReason();

// Runs scripts/sandbox-server with the command, the sandbox folder and any further arguments (args = the
// command first); false, with the script's output, when it failed or the test command did not set it up.
bool runSandboxScript(const QStringList& args, QString& output);

using Row = QList<std::optional<QByteArray>>; // nullopt: SQL NULL

// A connection of the test's own, for setting up tables and checking what the program did.
class Admin {
public:
    // LocalFiles lets LOAD DATA LOCAL INFILE send files from this machine (the server allows it by default).
    enum class Files { None, LocalFiles };
    explicit Admin(Files files = Files::None);
    ~Admin();
    Admin(const Admin&) = delete;
    Admin& operator=(const Admin&) = delete;

    [[nodiscard]] bool ok() const { return m_connection != nullptr; }
    [[nodiscard]] QString error() const;
    [[nodiscard]] unsigned long threadId() const;
    // Runs one statement; false (and error()) when the server refused it.
    bool exec(const QByteArray& sql);
    // Runs a query and returns its rows; empty on failure.
    [[nodiscard]] QList<Row> rows(const QByteArray& sql);
    // The first column of the first row as text, or an empty text.
    [[nodiscard]] QByteArray value(const QByteArray& sql);
    // Drops and recreates the database and makes it the default.
    bool freshDatabase(const QByteArray& name);

    // Connections other than this one and the server's own threads. Waits for ones that are closing, since
    // the server ends a thread shortly after the client's quit arrives (later on a busy machine).
    [[nodiscard]] int otherConnections(int waitMs = 15000);
    // Connections other than this one whose process-list row meets the condition (SQL over its columns:
    // ID, USER, HOST, DB, COMMAND, STATE, INFO), e.g. to see that a statement has reached the server.
    [[nodiscard]] int others(const QByteArray& condition);

private:
    MYSQL* m_connection = nullptr;
    MYSQL m_record;
    QString m_error;
};

// From a thread and a connection of its own, kills the connection whose statement the PROCESSLIST condition
// matches (a server-side SLEEP holds it there), looking every 10 ms for as long as the statement may still
// come: until killed() says the test's own call has returned. The kill is "KILL CONNECTION " or
// "KILL QUERY ", followed by the ID.
class ConnectionKiller {
public:
    explicit ConnectionKiller(QByteArray processWhere, QByteArray kill = "KILL CONNECTION ");
    ~ConnectionKiller();
    ConnectionKiller(const ConnectionKiller&) = delete;
    ConnectionKiller& operator=(const ConnectionKiller&) = delete;

    // Stops looking; whether it killed one.
    [[nodiscard]] bool killed();

private:
    std::atomic<bool> m_killed{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace TestServer
