#pragma once

#include "core/schema/SchemaCache.h"

#include <QByteArray>
#include <QStringList>

#include <atomic>
#include <mutex>

struct st_mysql;

// One load of the cache as its thread runs it: what it reads, how it is stopped, and what it found.
struct SchemaCache::Load {
    SchemaSettings settings;
    bool list = false;     // read the databases list
    QStringList databases; // the databases whose names to read

    // GUI: stop() sets the flag and shuts the connection's socket down, so a read that waits ends at once.
    std::atomic<bool> stopped{false};
    std::mutex socketMutex;
    int socket = -1;
    void stop();

    // The outcome, written by the thread, read by the GUI once it ended.
    bool listLoaded = false;
    QString listFailure;
    QStringList databaseNames;
    struct Result {
        QString database;
        std::shared_ptr<const SchemaDatabase> names; // null when it failed
        QString failure;
    };
    std::vector<Result> results;

    // The cache to tell when it ends, null once it was stopped or destroyed.
    std::mutex ownerMutex;
    SchemaCache* owner = nullptr;
};

// Runs the load on the calling thread: one connection, opened and closed here, the rows streamed.
void runSchemaLoad(SchemaCache::Load& load);

// The statements a load runs, each streamed: the databases, and for one database its tables, columns and
// routines (shared with the benchmark's floor, so both walk the same rows).
enum class SchemaStatement { Databases, Tables, Columns, Routines };
[[nodiscard]] QByteArray schemaStatement(SchemaStatement statement, st_mysql* connection, const QString& database);
