#pragma once

#include <QString>

#include <optional>

// The sample-query file is named relatively on purpose: it is looked up in the process's current folder at the
// moment of each use, and that folder may move while the program runs.

// True only for an existing entry that is not a folder; a symbolic link counts as what it points to.
[[nodiscard]] bool queryFileExists(const QString& name);

struct QueryFileText {
    // The whole file: its bytes taken as UTF-8 as they are, line breaks included; a leading byte-order mark
    // stays as U+FEFF. Absent when the file could not be opened or read.
    std::optional<QString> text;
    // The system's reason when text is absent.
    QString error;
};

// Reads the whole file once and closes it; never writes it. Only a regular file is read: anything else (a named
// pipe, a device) is refused at once, never waited on.
[[nodiscard]] QueryFileText readQueryFile(const QString& name);
