#pragma once

#include "core/connect/ConnectTimeout.h"
#include "core/connect/Credentials.h"
#include "core/connect/TlsSettings.h"

#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

// The names the server holds, for the console's completion and its objects window: the databases, and for
// each database asked for its tables and views with their columns, and its procedures and functions.
//
// Filled by a load on a thread of its own with a connection of its own, opened and closed per load, so it
// never holds or waits for a user's action and never shows the progress window. The GUI reads an immutable
// snapshot: a load in progress builds the next one aside and replaces the old one when it is done, so a key
// reads names without a lock and a failed load keeps the names it had.

// Where the names come from: the console's connection settings as a run uses them. The password only goes
// to the load's connect; it is never shown or written anywhere.
struct SchemaSettings {
    Credentials credentials; // host, user, password; database is the current one (may be empty)
    TlsSettings tls;
    ConnectTimeout timeout;

    // The same server, account and current database, connected the same way (password included: a load that
    // failed on a wrong password is tried again with the right one).
    [[nodiscard]] bool sameAs(const SchemaSettings& other) const;
};

enum class SchemaLoadState : quint8 {
    NotLoaded, // never asked for (or forgotten with new settings)
    Loading,   // a load that reads it runs now (the earlier names, if any, still show)
    Loaded,
    Failed // the latest load failed: failure() says why in one line; earlier names, if any, stay
};

enum class ColumnKey : quint8 { None, Primary, Unique, Multiple }; // COLUMN_KEY: '', PRI, UNI, MUL
enum class RoutineKind : quint8 { Procedure, Function };

// One database's names, in the server's order (tables by name, columns by position). Names are kept in one
// UTF-16 arena with offsets, not a string object per name; every view below points into it and lives as
// long as the object. Immutable once built.
class SchemaDatabase {
public:
    struct Column {
        QStringView name;
        QStringView type; // COLUMN_TYPE as the server writes it: "int(11)", "varchar(64)"
        ColumnKey key = ColumnKey::None;
    };

    [[nodiscard]] QStringView name() const;

    [[nodiscard]] int tableCount() const;
    // Tables and views together; isView tells them apart.
    [[nodiscard]] QStringView tableName(int table) const;
    [[nodiscard]] bool isView(int table) const;
    [[nodiscard]] int columnCount(int table) const;
    [[nodiscard]] Column column(int table, int column) const;
    // The table of that name: exact first, else the only one that matches without regard to case; -1 when none.
    [[nodiscard]] int tableIndex(QStringView name) const;

    [[nodiscard]] int routineCount() const;
    [[nodiscard]] QStringView routineName(int routine) const;
    [[nodiscard]] RoutineKind routineKind(int routine) const;

    // The bytes the names would take as UTF-8 (names, types), and the bytes this object holds in all.
    [[nodiscard]] qsizetype nameBytes() const;
    [[nodiscard]] qsizetype memoryBytes() const;

    // Built by the load (SchemaLoad.cpp).
    struct Builder;

private:
    friend struct Builder;
    struct TableEntry {
        quint32 name;        // offset into m_text
        quint32 nameLength;  // in UTF-16 units
        quint32 firstColumn; // index into m_columns
        quint32 columnCount;
        bool view;
    };
    struct ColumnEntry {
        quint32 name;
        quint16 nameLength;
        quint16 type; // index into m_types
        ColumnKey key;
    };
    struct RoutineEntry {
        quint32 name;
        quint32 nameLength;
        RoutineKind kind;
    };
    QString m_name;
    std::vector<char16_t> m_text;
    std::vector<TableEntry> m_tables;
    std::vector<ColumnEntry> m_columns;
    std::vector<RoutineEntry> m_routines;
    // The distinct column types (few), each once.
    QList<QString> m_types;
    // Tables sorted by name without regard to case, for tableIndex.
    std::vector<quint32> m_byName;
    qsizetype m_nameBytes = 0;
};

// What the GUI reads: the databases, and for each the state of its names and, once loaded, the names.
// Immutable; a new load makes a new snapshot that shares the databases it did not reload.
class SchemaSnapshot {
public:
    struct Database {
        QString name;
        SchemaLoadState state = SchemaLoadState::NotLoaded;
        QString failure; // one line, when state is Failed
        // The names, null until loaded once (kept through a later load and a failed one).
        std::shared_ptr<const SchemaDatabase> names;
    };

    // The state of the databases list itself, and why it failed.
    [[nodiscard]] SchemaLoadState state() const { return m_state; }
    [[nodiscard]] const QString& failure() const { return m_failure; }
    // The database the console's settings name (may be empty).
    [[nodiscard]] const QString& currentDatabase() const { return m_current; }

    // In the server's order (by name).
    [[nodiscard]] const std::vector<Database>& databases() const { return m_databases; }
    // The entry of that name (exact first, else without regard to case); null when the server has none or
    // the list is not loaded yet.
    [[nodiscard]] const Database* database(QStringView name) const;
    // Its names, null when not loaded (yet).
    [[nodiscard]] const SchemaDatabase* names(QStringView database) const;

    // All names held, as UTF-8 bytes, and the bytes the snapshot holds in all.
    [[nodiscard]] qsizetype nameBytes() const;
    [[nodiscard]] qsizetype memoryBytes() const;

private:
    friend class SchemaCache;
    SchemaLoadState m_state = SchemaLoadState::NotLoaded;
    QString m_failure;
    QString m_current;
    std::vector<Database> m_databases;
};

// The GUI thread's holder of the names for the console's current settings. All calls on the GUI thread.
class SchemaCache : public QObject {
    Q_OBJECT
public:
    explicit SchemaCache(QObject* parent = nullptr);
    // Stops a load that runs (its outcome is dropped); does not wait for its thread.
    ~SchemaCache() override;

    // The settings the names are for. Other settings than the held ones forget every name (they belong to
    // another server or account) and stop a load that runs; nothing is loaded until asked. The same ones
    // change nothing.
    void setSettings(const SchemaSettings& settings);
    [[nodiscard]] bool hasSettings() const { return m_hasSettings; }

    // Loads what is not loaded: with no database, the databases list and the current database's names;
    // with one, that database's names (and the list, when not loaded). A Loaded or Loading database, and one
    // whose latest load Failed and is not stale, starts nothing: a key never sends a query. Without settings
    // it does nothing.
    void request(const QString& database = QString());
    // The names may be out of date (a statement changed the schema): the next request or reload reads them
    // again. The names stay readable meanwhile.
    void markStale();
    // Reads again the list and every database loaded or asked for so far (F5, and after a run that changed
    // the schema). The names show until the new ones replace them; a failed reload keeps them.
    void reload();
    // Stops a load that runs (the window closes): its outcome is dropped, its connection shut down.
    void stop();

    // The names as they stand now; never null.
    [[nodiscard]] std::shared_ptr<const SchemaSnapshot> snapshot() const { return m_snapshot; }
    [[nodiscard]] bool loading() const;
    // How many loads were started (each opens one connection), for tests.
    [[nodiscard]] int loadsStarted() const { return m_loadsStarted; }

    // Test seam: the load waits at WorkerAction::TestGate::holdHere once connected, before its first
    // statement, while a gate lives (and until its stop).

    // One load's work, its stop and its outcome (SchemaLoad.h).
    struct Load;

signals:
    // The snapshot was replaced (a load began, ended, failed, or the settings changed).
    void changed();

private:
    void startLoad(bool list, const QStringList& databases);
    void startPending();
    void loadEnded(const std::shared_ptr<Load>& load);
    void publish(std::shared_ptr<SchemaSnapshot> next);

    SchemaSettings m_settings;
    bool m_hasSettings = false;
    bool m_stale = false;
    // Asked for while a load ran: loaded once it ends.
    QStringList m_pending;
    bool m_pendingList = false;
    std::shared_ptr<const SchemaSnapshot> m_snapshot;
    std::shared_ptr<Load> m_load;
    int m_loadsStarted = 0;
};

// Whether an SQL text (a statement, a script, a file's contents) holds a statement that changes the schema:
// one whose first word is CREATE, ALTER, DROP or RENAME (any case), outside strings and comments.
[[nodiscard]] bool changesSchema(QByteArrayView sqlText);
