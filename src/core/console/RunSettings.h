#pragma once

#include "core/connect/ConnectTimeout.h"
#include "core/connect/Credentials.h"
#include "core/connect/TlsSettings.h"
#include "core/table/FlatTable.h"

#include <QByteArray>
#include <QList>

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
