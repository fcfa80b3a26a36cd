// Completion on a real-size schema: a database of 10,000 tables with 20 columns each and 100 other
// databases. The names cache's background load against the same information_schema statements walked through
// the bare client library in the same run, taken in turns, and the cache's memory against the bytes of the
// names it holds. Exits 1 when a target is missed.
#include "BenchSupport.h"
#include "core/connect/TlsSettings.h"
#include "core/schema/SchemaCache.h"
#include "core/schema/SchemaLoad.h"

#include <QApplication>
#include <QEventLoop>

#include <mysql.h>

#include <cstdio>

using namespace bench;

namespace {

constexpr const char* Database = "bench_completion";
constexpr int Tables = 10000;
constexpr int Columns = 20;
constexpr int Others = 100;

constexpr double LoadTarget = 1.2; // against the bare walk of the same statements
constexpr double MemoryPerNameByte = 2;
constexpr double MemoryExtraMiB = 8;

// Made once and kept between runs: making 10,000 tables takes a while.
void setUp() {
    MYSQL record;
    MYSQL* c = connectAdmin(&record, nullptr);
    const QByteArray othersLike = QByteArray("'") + Database + "\\_o%'";
    const bool ready =
        value(c, QByteArray("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '") + Database +
                     "'") == Tables &&
        value(c, "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE " + othersLike) == Others;
    if (!ready) {
        std::printf("setting up %d tables of %d columns and %d other databases...\n", Tables, Columns, Others);
        exec(c, QByteArray("DROP DATABASE IF EXISTS ") + Database);
        exec(c, QByteArray("CREATE DATABASE ") + Database + " CHARACTER SET utf8mb4");
        exec(c, QByteArray("USE ") + Database);
        for (int t = 0; t < Tables; ++t) {
            QByteArray sql = "CREATE TABLE customer_orders_" + QByteArray::number(t) + " (id INT PRIMARY KEY";
            for (int col = 1; col < Columns; ++col)
                sql += ", column_name_" + QByteArray::number(col) + (col % 3 ? " VARCHAR(64)" : " INT");
            exec(c, sql + ") ENGINE=Aria");
        }
        for (int d = 0; d < Others; ++d) {
            const QByteArray name = Database + QByteArray("_o") + QByteArray::number(d);
            exec(c, "DROP DATABASE IF EXISTS " + name);
            exec(c, "CREATE DATABASE " + name);
            exec(c, "CREATE TABLE " + name + ".things (id INT PRIMARY KEY, label VARCHAR(20))");
        }
    }
    mysql_close(c);
}

// The floor: the statements the cache runs, streamed and every value touched, on one connection of the bare
// library made the way the program makes it.
void bareLoad() {
    MYSQL record;
    MYSQL* c = connectAdmin(&record, nullptr, true);
    mysql_set_character_set(c, "utf8mb4");
    unsigned touched = 0;
    const auto walk = [&](const QByteArray& sql) {
        if (mysql_real_query(c, sql.constData(), static_cast<unsigned long>(sql.size())))
            fail(sql.constData(), c);
        MYSQL_RES* r = mysql_use_result(c);
        if (!r)
            fail(sql.constData(), c);
        const unsigned fields = mysql_num_fields(r);
        while (MYSQL_ROW row = mysql_fetch_row(r)) {
            const unsigned long* lengths = mysql_fetch_lengths(r);
            for (unsigned f = 0; f < fields; ++f)
                touched += lengths[f] ? static_cast<unsigned char>(row[f][0]) : 0;
        }
        if (mysql_errno(c))
            fail(sql.constData(), c);
        mysql_free_result(r);
    };
    const QString database = QString::fromLatin1(Database);
    walk(schemaStatement(SchemaStatement::Databases, c, database));
    walk(schemaStatement(SchemaStatement::Tables, c, database));
    walk(schemaStatement(SchemaStatement::Columns, c, database));
    walk(schemaStatement(SchemaStatement::Routines, c, database));
    mysql_close(c);
    static volatile unsigned sink;
    sink = sink + touched;
}

SchemaSettings cacheSettings() {
    SchemaSettings settings;
    settings.credentials = {"localhost", "root", {}, Database};
    return settings;
}

// One load by a fresh cache, as the console's first run starts it; the loaded snapshot.
std::shared_ptr<const SchemaSnapshot> cacheLoad() {
    SchemaCache cache;
    cache.setSettings(cacheSettings());
    QEventLoop loop;
    QObject::connect(&cache, &SchemaCache::changed, &loop, [&] {
        if (!cache.loading())
            loop.quit();
    });
    cache.request();
    if (cache.loading())
        loop.exec();
    return cache.snapshot();
}

// The load's time against its floor, and the memory of what it holds.
void loadFigures(Targets& targets) {
    std::shared_ptr<const SchemaSnapshot> snapshot;
    const auto [oursMs, floorMs] = bestOfAlternating([&] { snapshot = cacheLoad(); }, bareLoad, 3);
    const SchemaDatabase* names = snapshot->names(QString::fromLatin1(Database));
    if (snapshot->state() != SchemaLoadState::Loaded || !names) {
        std::fprintf(stderr, "the cache did not load: %s\n", qPrintable(snapshot->failure()));
        std::exit(1);
    }
    int columns = 0;
    for (int t = 0; t < names->tableCount(); ++t)
        columns += names->columnCount(t);
    std::printf("loaded: %zu databases, %d tables, %d columns\n", snapshot->databases().size(), names->tableCount(),
                columns);
    std::printf("%-44s %9.1f ms\n%-44s %9.1f ms\n", "cache load", oursMs, "floor: the same statements, bare", floorMs);
    targets.atMost("load time / floor", oursMs / floorMs, LoadTarget);

    const double nameMiB = snapshot->nameBytes() / 1048576.0;
    const double heldMiB = snapshot->memoryBytes() / 1048576.0;
    std::printf("%-44s %9.2f MiB\n%-44s %9.2f MiB\n", "names (UTF-8 bytes)", nameMiB, "held by the cache", heldMiB);
    targets.atMost("cache memory, MiB", heldMiB, MemoryPerNameByte * nameMiB + MemoryExtraMiB, "MiB");
}

} // namespace

int main(int argc, char** argv) {
    initTlsEnvironment(); // as main does, before any thread exists
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUp();
    Targets targets;
    loadFigures(targets);
    // The completion list's figures go here, on the same schema.
    return targets.exitCode();
}
