#pragma once

#include "core/console/ConsoleRun.h"

#include <QByteArray>
#include <QString>

#include <memory>

// A SQL file opened for a run: read in pieces, never whole, its bytes as they are.
class SqlFile {
public:
    // Opens the file for reading without waiting on it; errorText() says why it cannot be read (missing, no
    // permission, a folder, not a regular file: a named pipe, a device).
    explicit SqlFile(const QString& path);
    ~SqlFile();
    SqlFile(const SqlFile&) = delete;
    SqlFile& operator=(const SqlFile&) = delete;

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    [[nodiscard]] QString path() const { return m_path; }
    [[nodiscard]] qint64 size() const { return m_size; }
    [[nodiscard]] QByteArray errorText() const { return m_error; }
    [[nodiscard]] int descriptor() const { return m_fd; }
    // Reads up to max bytes; 0 at the end, -1 on a read error (errorText()).
    qint64 read(char* into, qint64 max);

private:
    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
    QByteArray m_error;
};

// The whole text as a script, as the command-line client runs its input: one connection, the connection and
// database lines once, then each statement with the statement lines of a single run; every result a statement
// returns is read (the several results of a CALL too). The first statement that fails ends the script; a
// line says how many statements ran, and after it, lines for a statement the connection broke off in (its
// outcome unknown) or for a transaction left open. The grid gets the last result that had fields.
// Both runs read through a stack of inputs: `source` pushes a file (relative to the running file's folder;
// one already on the stack, by device and inode, is refused) that starts with the caller's delimiter and
// quoting and hands its delimiter back at its end; `quit` leaves the top one.
[[nodiscard]] RunOutcome runConsoleScript(const RunSettings& settings);

// A SQL file run statement by statement on one connection, read and split piece by piece as it runs, its
// bytes sent as they are. The log has the connection lines, the file's name and size, and at the end how many
// statements ran in what time; the first failure ends the run with the statement's line in the file and its
// start before the failure lines; the last lines are the script's. settings.query is not used.
[[nodiscard]] RunOutcome runConsoleFile(const RunSettings& settings, SqlFile& file);

// The log of a file that cannot be read, before anything is sent.
[[nodiscard]] RunOutcome unreadableFileOutcome(const SqlFile& file);
