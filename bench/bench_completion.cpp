// Completion on a real-size schema: a database of 10,000 tables with 20 columns each and 100 other
// databases. The names cache's background load against the same information_schema statements walked through
// the bare client library in the same run, taken in turns, and the cache's memory against the bytes of the
// names it holds; then keys typed into the console's open list of tables, each timed from the key until the
// list has narrowed and painted (within a frame), and the list's own update for the same words against the
// same names scanned by a bare loop over a flat array with the same match rule (99th percentiles); the
// objects window's filter, a key until painted; the longest GUI gap while the names reload. Exits 1 when a
// target is missed.
#include "BenchSupport.h"
#include "Forms.h"
#include "ObjectsWindow.h"
#include "SqlCompleter.h"
#include "core/connect/TlsSettings.h"
#include "core/schema/NameMatch.h"
#include "core/schema/SchemaCache.h"
#include "core/schema/SchemaLoad.h"
#include "toolkit/Dialogs.h"
#include "unmain1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTest>

#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace bench;

namespace {

constexpr const char* Database = "bench_completion";
constexpr int Tables = 10000;
constexpr int Columns = 20;
constexpr int Others = 100;

constexpr double LoadTarget = 1.2; // against the bare walk of the same statements
constexpr double MemoryPerNameByte = 2;
constexpr double MemoryExtraMiB = 8;
constexpr double KeyFrameMs = 16; // a key answered within one frame, at the 99th percentile
constexpr double KeyTarget = 1.5; // against the bare scan of the same names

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

// The 99th percentile of the times, in milliseconds.
double p99(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// The words the keys below leave typed, in turn: "c", "cu", "cus", "cust", "cus", "cu", "c", …
const char* const Words[] = {"cu", "cus", "cust", "cus", "cu", "c"};
const Qt::Key Keys[] = {Qt::Key_U, Qt::Key_S, Qt::Key_T, Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace};
constexpr int Rounds = 50;

// Keys in the console's list of the database's tables (and the databases), each until narrowed and painted;
// the floor scans the same names, held in one flat array, for the same words with the same rule.
void keyFigures(Targets& targets) {
    QtDialogs dialogs;
    Forms forms(dialogs);
    TfrmMySQL5* console = frmMySQL5;
    console->edHost->setText(QStringLiteral("localhost"));
    console->edLog->setText(QStringLiteral("root"));
    console->edDB->setText(QString::fromLatin1(Database));
    console->show();
    if (!QTest::qWaitForWindowExposed(console))
        std::exit(1);
    console->memSQL->setFocus();
    console->memSQL->setPlainText(QStringLiteral("select * from c"));
    console->memSQL->setCursorPosition(15);
    QTest::keyClick(console->memSQL, Qt::Key_Space, Qt::ControlModifier);
    const bool loaded = QTest::qWaitFor(
        [&] { return console->schemaCache().snapshot()->names(QString::fromLatin1(Database)) != nullptr; }, 120000);
    SqlCompleter* completer = console->completer();
    completer->close();
    QTest::keyClick(console->memSQL, Qt::Key_Space, Qt::ControlModifier);
    QCoreApplication::processEvents();
    if (!loaded || !completer->isOpen() || completer->model()->matchCount() < Tables) {
        std::fprintf(stderr, "the list of tables did not open\n");
        std::exit(1);
    }

    std::vector<double> ours;
    QElapsedTimer clock;
    for (int round = 0; round < Rounds; ++round)
        for (const Qt::Key key : Keys) {
            clock.start();
            QTest::keyClick(console->memSQL, key);
            QCoreApplication::processEvents(); // the list's repaint
            ours.push_back(clock.nsecsElapsed() / 1e6);
        }
    if (!completer->isOpen() || console->memSQL->toPlainText() != QStringLiteral("select * from c")) {
        std::fprintf(stderr, "the keys did not reach the list\n");
        std::exit(1);
    }

    // The list's own update for the same words, with its view attached: what the floor below does, and more.
    std::vector<double> updates;
    for (int round = 0; round < Rounds; ++round)
        for (const char* word : Words) {
            const QString typed = QString::fromLatin1(word);
            clock.start();
            completer->model()->narrow(typed);
            updates.push_back(clock.nsecsElapsed() / 1e6);
        }

    // The same names in one flat array of UTF-16 units with their ends.
    const std::shared_ptr<const SchemaSnapshot> snapshot = console->schemaCache().snapshot();
    const SchemaDatabase* names = snapshot->names(QString::fromLatin1(Database));
    std::u16string flat;
    std::vector<std::size_t> ends;
    const auto add = [&](QStringView name) {
        flat.append(reinterpret_cast<const char16_t*>(name.utf16()), std::size_t(name.size()));
        ends.push_back(flat.size());
    };
    for (int t = 0; t < names->tableCount(); ++t)
        add(names->tableName(t));
    for (const SchemaSnapshot::Database& db : snapshot->databases())
        add(db.name);
    std::vector<double> floor;
    std::vector<int> prefix, contains;
    std::size_t found = 0;
    for (int round = 0; round < Rounds; ++round)
        for (const char* word : Words) {
            clock.start();
            prefix.clear();
            contains.clear();
            const std::u16string folded = namematch::foldedWord(QString::fromLatin1(word));
            std::size_t start = 0;
            for (std::size_t i = 0; i < ends.size(); ++i) {
                const QStringView name(flat.data() + start, qsizetype(ends[i] - start));
                const namematch::Match m = namematch::match(name, folded);
                if (m == namematch::Match::Prefix)
                    prefix.push_back(int(i));
                else if (m == namematch::Match::Contains)
                    contains.push_back(int(i));
                start = ends[i];
            }
            prefix.insert(prefix.end(), contains.begin(), contains.end());
            found += prefix.size();
            floor.push_back(clock.nsecsElapsed() / 1e6);
        }
    if (found == 0)
        std::exit(1);
    const double keyMs = p99(ours), updateMs = p99(updates), floorMs = p99(floor);
    std::printf("%-44s %9.2f ms\n%-44s %9.2f ms\n%-44s %9.2f ms\n", "key until the list is painted, p99", keyMs,
                "the list's update for the word, p99", updateMs, "floor: the same names scanned, p99", floorMs);
    targets.atMost("key, p99, ms", keyMs, KeyFrameMs, "ms");
    targets.atMost("list's update / floor, p99", updateMs / floorMs, KeyTarget);

    // The objects window's filter: a key until the window has painted its answer.
    console->showObjects();
    ObjectsWindow* objects = console->objectsWindow();
    if (!objects || !QTest::qWaitForWindowExposed(objects))
        std::exit(1);
    std::vector<double> filterKeys;
    for (int round = 0; round < Rounds; ++round)
        for (const Qt::Key key : Keys) {
            clock.start();
            QTest::keyClick(objects->filterEdit(), key);
            QCoreApplication::processEvents();
            filterKeys.push_back(clock.nsecsElapsed() / 1e6);
        }
    const double filterMs = p99(filterKeys);
    std::printf("%-44s %9.2f ms\n", "objects window's filter, key until painted, p99", filterMs);
    targets.atMost("filter key, p99, ms", filterMs, KeyFrameMs, "ms");

    // A reload of every name while the window waits: the GUI thread keeps painting.
    const double gapMs = longestGapMs([&] {
        console->schemaCache().reload();
        if (!QTest::qWaitFor([&] { return !console->schemaCache().loading(); }, 120000))
            std::exit(1);
    });
    std::printf("%-44s %9.1f ms\n", "longest GUI gap while the names reload", gapMs);
    targets.atMost("GUI gap during a load, ms", gapMs, 100, "ms");
}

} // namespace

int main(int argc, char** argv) {
    initTlsEnvironment(); // as main does, before any thread exists
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUp();
    Targets targets;
    loadFigures(targets);
    keyFigures(targets);
    return targets.exitCode();
}
