#pragma once

#include "core/console/RunSettings.h"
#include "core/console/SqlFile.h"

#include <QByteArray>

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
