// Long values on screen: the console's run on 20 rows of 3 MB pictures against 20 rows of 3 KB, a 1 MB
// statement against a 1 KB one, a sample-query file of one 1 MB line, and paging the grid through the
// big result. Each time runs from the action until the window is idle again, in this process, on the
// offscreen platform. The floor is a bare C client streaming the same result over the same TLS: the
// program's extra cost for long values (long run minus short run) is set against the bare client's. Exits 1
// when a target is missed.
#include "BenchSupport.h"
#include "Forms.h"
#include "core/connect/TlsSettings.h"
#include "core/console/QueryFile.h"
#include "toolkit/Dialogs.h"
#include "toolkit/StringGrid.h"
#include "unmain1.h"
#include "unzapros.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace bench;

namespace {

constexpr int Rows = 20;
constexpr int BigPicture = 3 * 1024 * 1024;
constexpr int SmallPicture = 3 * 1024;
constexpr int BigStatement = 1024 * 1024;
constexpr int SmallStatement = 1024;

// One database per picture size, each with its table user of Rows rows.
void setUp() {
    MYSQL record;
    MYSQL* c = connectAdmin(&record, nullptr);
    for (const auto& [db, size] : {std::pair{"bench_long_big", BigPicture}, {"bench_long_small", SmallPicture}}) {
        exec(c, QByteArray("CREATE DATABASE IF NOT EXISTS ") + db);
        exec(c, QByteArray("USE ") + db);
        exec(c, "DROP TABLE IF EXISTS user");
        exec(c, "CREATE TABLE user (ID INT AUTO_INCREMENT PRIMARY KEY, Name VARCHAR(100), Pass VARCHAR(100), "
                "Foto LONGTEXT) CHARACTER SET utf8mb4");
        for (int i = 0; i < Rows; ++i)
            exec(c, QByteArray("INSERT INTO user (Name, Pass, Foto) VALUES (CONCAT('user ', ") + QByteArray::number(i) +
                        "), 'pass', CONCAT(REPEAT('QUJD', " + QByteArray::number(size / 4) + "), '\\r\\n'))");
    }
    mysql_close(c);
}

// The console's run of the statement on the database, from the click until the window is idle again,
// alternated with the bare client's run of it: the best of each of `runs`, in milliseconds.
std::pair<double, double> consoleAndBare(const char* db, const QByteArray& sql, int runs) {
    frmMySQL5->edDB->setText(QString::fromLatin1(db));
    frmMySQL5->memSQL->setPlainText(QString::fromLatin1(sql));
    settle();
    return bestOfAlternating(
        [] {
            frmMySQL5->SG1->setTable(FlatTable(5, 5));
            settle();
            frmMySQL5->btnConnectClick();
            settle();
        },
        [&] {
            if (bareStreamedRun(db, sql) == 0)
                std::exit(1);
        },
        runs);
}

QByteArray selectOf(int length) {
    return "select '" + QByteArray(length, 'Q') + "'";
}

// The program's extra cost for the long values over the short, against the bare client's: within half again
// the network's and library's own, plus 5 ms.
void extraCost(Targets& targets, const char* what, double ours, double oursShort, double bare, double bareShort) {
    const double limit = 1.5 * (bare - bareShort) + 5;
    std::printf("  %s: ours %.1f - %.1f = %.1f ms; bare client %.1f - %.1f = %.1f ms\n", what, ours, oursShort,
                ours - oursShort, bare, bareShort, bare - bareShort);
    targets.atMost(QByteArray(QByteArray(what) + ": ours long - short, ms").constData(), ours - oursShort, limit, "ms");
}

// Pages the grid from top to bottom; the time of one page, best of three passes.
double pagePerPage() {
    StringGrid* grid = frmMySQL5->SG1;
    QScrollBar* bar = grid->verticalScrollBar();
    int pages = 0;
    const double all = bestMs([&] {
        bar->setValue(0);
        settle();
        pages = 0;
        while (bar->value() < bar->maximum()) {
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            grid->viewport()->repaint();
            settle();
            ++pages;
        }
    });
    return all / std::max(1, pages);
}

} // namespace

int main(int argc, char** argv) {
    initTlsEnvironment(); // start-up as main does it, before any thread exists
    setUp();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QtDialogs dialogs;
    Forms forms(dialogs);
    frmMySQL5->edHost->setText(QStringLiteral("localhost"));
    frmMySQL5->edLog->setText(QStringLiteral("root"));
    frmMySQL5->show();
    settle();
    Targets targets;

    // 1. Pictures in the grid: the extra time beyond the bare client's extra.
    const QByteArray select = "SELECT * FROM user";
    const auto [runBig, rawBig] = consoleAndBare("bench_long_big", select, 3);
    const double pageBig = pagePerPage();
    const auto [runSmall, rawSmall] = consoleAndBare("bench_long_small", select, 3);
    const double pageSmall = pagePerPage();
    std::printf("SELECT * FROM user, %d rows: bare client %.1f ms (3 MB) / %.1f ms (3 KB); console %.1f / %.1f ms\n",
                Rows, rawBig, rawSmall, runBig, runSmall);
    extraCost(targets, "3 MB pictures against 3 KB", runBig, runSmall, rawBig, rawSmall);
    std::printf("paging the grid: %.1f ms a page with 3 MB pictures, %.1f ms with 3 KB\n", pageBig, pageSmall);
    targets.atMost("paging the grid, a page of 3 MB pictures", pageBig, 20, "ms");

    // 2. A huge statement: the extra time beyond the bare client's sending the same statement.
    const auto [runLong, rawLong] = consoleAndBare("bench_long_small", selectOf(BigStatement), 7);
    const auto [runShort, rawShort] = consoleAndBare("bench_long_small", selectOf(SmallStatement), 7);
    std::printf("select '<1 MB>' / '<1 KB>': bare client %.1f / %.1f ms; console %.1f / %.1f ms\n", rawLong, rawShort,
                runLong, runShort);
    extraCost(targets, "1 MB statement against 1 KB", runLong, runShort, rawLong, rawShort);

    // 3. The sample-query file: one 1 MB line, from the click until the window is painted.
    QTemporaryDir folder;
    const QString start = QDir::currentPath();
    QDir::setCurrent(folder.path());
    QFile file(QStringLiteral("zaprosi.txt"));
    if (!file.open(QIODevice::WriteOnly) || file.write(selectOf(BigStatement)) < 0)
        return 1;
    file.close();
    double shown = 1e18;
    for (int i = 0; i < 3; ++i) {
        QueryFileLoaded = false;
        frmZapros->hide();
        frmZapros->memZapros->clear();
        settle();
        QElapsedTimer t;
        t.start();
        frmMySQL5->btnZaprosClick();
        frmZapros->repaint();
        settle();
        shown = std::min(shown, t.nsecsElapsed() / 1e6);
    }
    if (frmZapros->memZapros->toPlainText().size() != BigStatement + 9)
        return 1;
    QElapsedTimer read;
    read.start();
    const QueryFileText loaded = readQueryFile(QStringLiteral("zaprosi.txt"));
    const qsizetype bytes = loaded.text ? loaded.text->size() : 0;
    std::printf("zaprosi.txt of one 1 MB line: reading it alone %.1f ms (%lld characters), shown in %.1f ms\n",
                read.nsecsElapsed() / 1e6, static_cast<long long>(bytes), shown);
    QDir::setCurrent(start);
    targets.atMost("zaprosi.txt of one 1 MB line, shown", shown, 100, "ms");
    return targets.exitCode();
}
