/*
 * Keeps the names of a server's databases, tables, columns and routines in a snapshot that is
 * filled by a worker thread. request() and reload() note what is wanted, startPending() hands it
 * to startLoad(), and the thread posts loadEnded() back to the cache, which merges the results.
 * Each change is made on a copy that publish() then puts in place, so a snapshot already handed
 * out is not altered. Requests made while a load runs are collected and started from loadEnded().
 * changesSchema() stands apart: it tells from SQL text whether a statement begins with a word that
 * alters the schema.
 */
#include "core/schema/SchemaCache.h"

#include "core/WorkerAction.h"
#include "core/schema/SchemaLoad.h"
#include "core/sql/SqlScanner.h"

#include <QMetaObject>

#include <algorithm>

// Compared field by field: a setting added to any of these structures must be added here too, or
// setSettings() takes a changed connection for the same one and keeps the old names.
bool SchemaSettings::sameAs(const SchemaSettings& other) const {
    const Credentials& a = credentials;
    const Credentials& b = other.credentials;
    const TlsSettings& t = tls;
    const TlsSettings& u = other.tls;
    return a.host == b.host && a.user == b.user && a.password == b.password && a.database == b.database &&
           t.require == u.require && t.ca == u.ca && t.cert == u.cert && t.key == u.key && t.disable == u.disable &&
           t.problem == u.problem && timeout.seconds == other.timeout.seconds &&
           timeout.problem == other.timeout.problem;
}

// ---- one database's names

QStringView SchemaDatabase::name() const {
    return m_name;
}

int SchemaDatabase::tableCount() const {
    return int(m_tables.size());
}

// Names lie end to end in m_text; an entry holds an offset and a length in UTF-16 units. The view
// points into this object and is valid as long as it lives. The index is not checked and must be
// within 0 and tableCount() - 1.
QStringView SchemaDatabase::tableName(int table) const {
    const TableEntry& entry = m_tables[size_t(table)];
    return {m_text.data() + entry.name, qsizetype(entry.nameLength)};
}

bool SchemaDatabase::isView(int table) const {
    return m_tables[size_t(table)].view;
}

int SchemaDatabase::columnCount(int table) const {
    return int(m_tables[size_t(table)].columnCount);
}

// The columns of all tables share one array, each table's as one run: with firstColumn 5, column 2
// is entry 7. The type is an index into m_types, so equal types can share one string.
SchemaDatabase::Column SchemaDatabase::column(int table, int column) const {
    const ColumnEntry& entry = m_columns[m_tables[size_t(table)].firstColumn + size_t(column)];
    return {QStringView(m_text.data() + entry.name, qsizetype(entry.nameLength)), m_types[entry.type], entry.key};
}

// Returns an exact match, else the one name that differs only in case, else -1. With Orders and
// orders both present, "ORDERS" is ambiguous and gives -1, while "orders" finds its own table.
int SchemaDatabase::tableIndex(QStringView name) const {
    // m_byName is sorted without regard to case: the matches stand together, an exact one among them.
    const auto less = [this](quint32 table, QStringView key) {
        return tableName(int(table)).compare(key, Qt::CaseInsensitive) < 0;
    };
    auto it = std::lower_bound(m_byName.begin(), m_byName.end(), name, less);
    int found = -1;
    int matches = 0;
    // The whole run of equal names has to be walked, since the exact one may come after others.
    for (; it != m_byName.end() && tableName(int(*it)).compare(name, Qt::CaseInsensitive) == 0; ++it) {
        if (tableName(int(*it)) == name)
            return int(*it);
        found = int(*it);
        ++matches;
    }
    return matches == 1 ? found : -1;
}

int SchemaDatabase::routineCount() const {
    return int(m_routines.size());
}

QStringView SchemaDatabase::routineName(int routine) const {
    const RoutineEntry& entry = m_routines[size_t(routine)];
    return {m_text.data() + entry.name, qsizetype(entry.nameLength)};
}

RoutineKind SchemaDatabase::routineKind(int routine) const {
    return m_routines[size_t(routine)].kind;
}

qsizetype SchemaDatabase::nameBytes() const {
    return m_nameBytes;
}

// An estimate built on capacities, so space reserved but unused is counted too.
qsizetype SchemaDatabase::memoryBytes() const {
    qsizetype types = 0;
    for (const QString& type : m_types)
        types += qsizetype(sizeof(QString)) + type.capacity() * 2 + 24;
    return qsizetype(sizeof(*this)) + m_name.capacity() * 2 + qsizetype(m_text.capacity() * sizeof(char16_t)) +
           qsizetype(m_tables.capacity() * sizeof(TableEntry)) + qsizetype(m_columns.capacity() * sizeof(ColumnEntry)) +
           qsizetype(m_routines.capacity() * sizeof(RoutineEntry)) + types +
           qsizetype(m_byName.capacity() * sizeof(quint32));
}

// ---- the snapshot

const SchemaSnapshot::Database* SchemaSnapshot::database(QStringView name) const {
    // The same rule as for tables: exact, else a single match without regard to case, else null.
    // The pointer leads into m_databases and does not outlive the snapshot or a change to that
    // list.
    const Database* folded = nullptr;
    int matches = 0;
    for (const Database& entry : m_databases) {
        if (entry.name == name)
            return &entry;
        if (entry.name.compare(name, Qt::CaseInsensitive) == 0) {
            folded = &entry;
            ++matches;
        }
    }
    return matches == 1 ? folded : nullptr;
}

// Null both for an unknown database and for one whose names are not loaded; database() tells the
// two apart.
const SchemaDatabase* SchemaSnapshot::names(QStringView database) const {
    const Database* entry = this->database(database);
    return entry ? entry->names.get() : nullptr;
}

qsizetype SchemaSnapshot::nameBytes() const {
    qsizetype bytes = 0;
    for (const Database& entry : m_databases)
        bytes += entry.name.toUtf8().size() + (entry.names ? entry.names->nameBytes() : 0);
    return bytes;
}

// Names are shared between snapshots that were copied from each other, and each snapshot counts
// them in full.
qsizetype SchemaSnapshot::memoryBytes() const {
    qsizetype bytes = qsizetype(sizeof(*this) + m_databases.capacity() * sizeof(Database));
    for (const Database& entry : m_databases)
        bytes +=
            entry.name.capacity() * 2 + entry.failure.capacity() * 2 + (entry.names ? entry.names->memoryBytes() : 0);
    return bytes;
}

// ---- the cache

SchemaCache::SchemaCache(QObject* parent) : QObject(parent), m_snapshot(std::make_shared<SchemaSnapshot>()) {}

// Detaches a running load, so the worker posts nothing more to this object. The Load itself lives
// on through the thread's own pointer.
SchemaCache::~SchemaCache() {
    stop();
}

// Equal settings keep the snapshot and any load under way. Otherwise the load of the old
// connection is stopped before the settings change, and an empty snapshot replaces the old names.
void SchemaCache::setSettings(const SchemaSettings& settings) {
    if (m_hasSettings && m_settings.sameAs(settings))
        return;
    stop();
    m_settings = settings;
    m_hasSettings = true;
    m_stale = false;
    m_pending.clear();
    m_pendingList = false;
    auto next = std::make_shared<SchemaSnapshot>();
    next->m_current = QString::fromUtf8(settings.credentials.database);
    publish(std::move(next));
}

// Asks only for what is NotLoaded; an empty name means the current database. Something that Failed
// is not tried again here, but by reload(), which this calls when the names are marked stale.
void SchemaCache::request(const QString& database) {
    if (!m_hasSettings)
        return;
    if (m_stale) {
        // The names are old: read all of them again, and this one with them.
        if (!database.isEmpty() && !m_pending.contains(database))
            m_pending.push_back(database);
        reload();
        return;
    }
    const SchemaSnapshot& now = *m_snapshot;
    const QString name = database.isEmpty() ? now.m_current : database;
    const bool list = now.m_state == SchemaLoadState::NotLoaded;
    bool names = false;
    if (!name.isEmpty()) {
        const SchemaSnapshot::Database* entry = now.database(name);
        if (entry)
            names = entry->state == SchemaLoadState::NotLoaded;
        else
            // Not in the list: read it unless the list says the server has no such database.
            names = now.m_state != SchemaLoadState::Loaded;
    }
    if (!list && !names)
        return;
    if (names && !m_pending.contains(name))
        m_pending.push_back(name);
    m_pendingList = m_pendingList || list;
    // With a load under way the request stays pending until loadEnded() picks it up.
    if (!m_load)
        startPending();
}

// Sets only a flag. The old names stay readable, and several changes in a row cost one reload at
// the next request().
void SchemaCache::markStale() {
    if (m_hasSettings)
        m_stale = true;
}

void SchemaCache::reload() {
    if (!m_hasSettings)
        return;
    m_stale = false;
    m_pendingList = true;
    // Takes the databases that were asked for before, failed ones included; those never opened are
    // not read.
    for (const SchemaSnapshot::Database& entry : m_snapshot->m_databases) {
        if ((entry.names || entry.state != SchemaLoadState::NotLoaded) && !m_pending.contains(entry.name))
            m_pending.push_back(entry.name);
    }
    if (!m_snapshot->m_current.isEmpty() && !m_pending.contains(m_snapshot->m_current))
        m_pending.push_back(m_snapshot->m_current);
    // A load under way may have read the old names already: the new one starts when it ends.
    if (!m_load)
        startPending();
}

void SchemaCache::stop() {
    if (!m_load)
        return;
    {
        // The worker holds the same mutex while it checks the owner and posts, so after this block
        // it can post nothing. A call posted earlier is turned away by loadEnded(), which compares
        // its load with m_load.
        const std::lock_guard lock(m_load->ownerMutex);
        m_load->owner = nullptr;
    }
    m_load->stop();
    m_load.reset();
    m_pending.clear();
    m_pendingList = false;
    // What was loading is as it was before: the earlier names, or none.
    auto next = std::make_shared<SchemaSnapshot>(*m_snapshot);
    if (next->m_state == SchemaLoadState::Loading)
        next->m_state = next->m_databases.empty() && next->m_failure.isEmpty() ? SchemaLoadState::NotLoaded
                                                                               : SchemaLoadState::Loaded;
    for (SchemaSnapshot::Database& entry : next->m_databases) {
        if (entry.state == SchemaLoadState::Loading)
            entry.state = entry.names ? SchemaLoadState::Loaded : SchemaLoadState::NotLoaded;
    }
    publish(std::move(next));
}

bool SchemaCache::loading() const {
    return m_load != nullptr;
}

void SchemaCache::startPending() {
    if (!m_pendingList && m_pending.isEmpty())
        return;
    const bool list = m_pendingList;
    const QStringList databases = m_pending;
    // Emptied before the load starts, so what is requested during it collects for the next one.
    m_pendingList = false;
    m_pending.clear();
    startLoad(list, databases);
}

void SchemaCache::startLoad(bool list, const QStringList& databases) {
    auto load = std::make_shared<Load>();
    load->settings = m_settings;
    load->list = list;
    load->databases = databases;
    load->owner = this;
    // Set before publish(): a slot on changed() that calls request() then finds a load under way
    // and only adds to the pending names.
    m_load = load;
    ++m_loadsStarted;

    auto next = std::make_shared<SchemaSnapshot>(*m_snapshot);
    if (list)
        next->m_state = SchemaLoadState::Loading;
    for (const QString& name : databases) {
        const SchemaSnapshot::Database* found = next->database(name);
        if (found) {
            // The cast is sound because the entry belongs to next, a copy nobody else has seen
            // yet.
            const_cast<SchemaSnapshot::Database*>(found)->state = SchemaLoadState::Loading;
        } else {
            SchemaSnapshot::Database entry;
            entry.name = name;
            entry.state = SchemaLoadState::Loading;
            next->m_databases.push_back(std::move(entry));
        }
    }
    publish(std::move(next));

    // The thread works on its Load, not on the cache. The lock is taken only after the reading is
    // done, and the queued call runs loadEnded() in the owner's thread, with the captured pointer
    // keeping the Load alive.
    WorkerAction::startThread([load] {
        runSchemaLoad(*load);
        const std::lock_guard lock(load->ownerMutex);
        if (load->owner)
            QMetaObject::invokeMethod(
                load->owner, [owner = load->owner, load] { owner->loadEnded(load); }, Qt::QueuedConnection);
    });
}

void SchemaCache::loadEnded(const std::shared_ptr<Load>& load) {
    // A load that was stopped or replaced after its call was posted must not touch the current
    // snapshot.
    if (load != m_load)
        return;
    m_load.reset();
    auto next = std::make_shared<SchemaSnapshot>(*m_snapshot);
    if (load->list) {
        if (load->listLoaded) {
            // The server's list in its order; what was known of each database carries over.
            std::vector<SchemaSnapshot::Database> databases;
            databases.reserve(size_t(load->databaseNames.size()));
            // Say a has names, b was never opened, and the server now lists c and a: the result is
            // c and a, with a's names kept and b gone. Names are compared exactly here, case
            // included.
            for (const QString& name : load->databaseNames) {
                SchemaSnapshot::Database entry;
                entry.name = name;
                for (const SchemaSnapshot::Database& old : next->m_databases) {
                    if (old.name == name) {
                        entry = old;
                        break;
                    }
                }
                databases.push_back(std::move(entry));
            }
            // A database read by name that the list does not show (the account sees no more of it) stays.
            for (const SchemaSnapshot::Database& old : next->m_databases) {
                if (!load->databaseNames.contains(old.name) && (old.names || old.state == SchemaLoadState::Loading))
                    databases.push_back(old);
            }
            next->m_databases = std::move(databases);
            next->m_state = SchemaLoadState::Loaded;
            next->m_failure.clear();
        } else {
            // The databases known so far stay in the snapshot when the list cannot be read.
            next->m_state = SchemaLoadState::Failed;
            next->m_failure = load->listFailure;
        }
    }
    // Applied after the list is merged, because the merge replaces the vector these entries are
    // looked up in.
    for (const Load::Result& result : load->results) {
        auto it = std::find_if(next->m_databases.begin(), next->m_databases.end(),
                               [&](const SchemaSnapshot::Database& entry) { return entry.name == result.database; });
        if (it == next->m_databases.end())
            continue;
        if (result.names) {
            it->names = result.names;
            it->state = SchemaLoadState::Loaded;
            it->failure.clear();
        } else {
            // Names from an earlier load are left in place, so a failed refresh does not take them
            // away.
            it->state = SchemaLoadState::Failed;
            it->failure = result.failure;
        }
    }
    // A database read by name that turned out not to exist (no names, no failure) is dropped again.
    for (SchemaSnapshot::Database& entry : next->m_databases) {
        if (entry.state == SchemaLoadState::Loading)
            entry.state = entry.names ? SchemaLoadState::Loaded : SchemaLoadState::NotLoaded;
    }
    publish(std::move(next));
    startPending();
}

void SchemaCache::publish(std::shared_ptr<SchemaSnapshot> next) {
    // Replaced before the signal, so slots already see the new snapshot; whoever still holds the
    // old one keeps it unchanged.
    m_snapshot = std::move(next);
    emit changed();
}

// ---- what a run changes

bool changesSchema(QByteArrayView sqlText) {
    // Only the first word of each statement is compared. In "SELECT 1; DROP TABLE t" the delimiter
    // sets atStart again and DROP matches, while a later word such as the drop in "SELECT drop"
    // does not count.
    static constexpr const char* Words[] = {"create", "alter", "drop", "rename"};
    SqlScanner scanner;
    scanner.setInput(sqlText.data(), sqlText.size(), true);
    SqlToken token;
    bool atStart = true;
    while (scanner.next(token)) {
        switch (token.kind) {
        case SqlTokenKind::Blank:
        case SqlTokenKind::LineComment:
        case SqlTokenKind::BlockComment:
        case SqlTokenKind::ExecOpen:
        case SqlTokenKind::ExecClose:
        case SqlTokenKind::DelimiterCommand:
        case SqlTokenKind::ClientCommand:
            // These kinds leave atStart as it is, so a keyword that follows a comment or an
            // ExecOpen is still seen as the statement's first word.
            break;
        case SqlTokenKind::Delimiter:
            atStart = true;
            break;
        case SqlTokenKind::Word:
            if (atStart) {
                const QByteArrayView word = sqlText.sliced(token.begin, token.end - token.begin);
                for (const char* keyword : Words) {
                    if (word.compare(QByteArrayView(keyword), Qt::CaseInsensitive) == 0)
                        return true;
                }
            }
            atStart = false;
            break;
        default:
            atStart = false;
            break;
        }
    }
    return false;
}
