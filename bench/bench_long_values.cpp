// Long values on screen: the console's run on 20 rows of 3 MB pictures against 20 rows of 3 KB, a 1 MB
// statement against a 1 KB one, a sample-query file of one 1 MB line, and paging the grid through the
// big result. Each time runs from the action until the window is idle again, in this process, on the
// offscreen platform; the references are the same action on short values and a bare C client's time for
// the extra bytes. Exits 1 when a target is missed.
#include "BenchSupport.h"
#include "Forms.h"
#include "core/QueryFile.h"
#include "core/TlsSettings.h"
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

// A bare client: connect, run, store, walk every byte, close. It asks for TLS as the program does when the
// server offers it, so that the reference carries the same bytes the same way.
double rawRun(const char* db, const QByteArray& sql) {
    return bestMs([&] {
        MYSQL record;
        MYSQL* c = connectAdmin(&record, db, true);
        if (mysql_real_query(c, sql.constData(), static_cast<unsigned long>(sql.size())))
            fail("query", c);
        MYSQL_RES* r = mysql_store_result(c);
        const unsigned int fields = mysql_num_fields(r);
        std::size_t touched = 0;
        while (MYSQL_ROW row = mysql_fetch_row(r)) {
            const unsigned long* lengths = mysql_fetch_lengths(r);
            for (unsigned int f = 0; f < fields; ++f)
                for (unsigned long b = 0; b < lengths[f]; b += 64)
                    touched += static_cast<unsigned char>(row[f][b]);
        }
        mysql_free_result(r);
        mysql_close(c);
        if (touched == 0)
            std::exit(1);
    });
}

double consoleRun(const char* db, const QString& sql) {
    frmMySQL5->edDB->setText(QString::fromLatin1(db));
    frmMySQL5->memSQL->setPlainText(sql);
    settle();
    return bestMs([] {
        frmMySQL5->SG1->setTable(FlatTable(5, 5));
        settle();
        frmMySQL5->btnConnectClick();
        settle();
    });
}

QByteArray selectOf(int length) {
    return "select '" + QByteArray(length, 'Q') + "'";
}

// The long case against the short one given the extra time that the server and the transfer alone need.
double beyond(double ours, double oursShort, double extra) {
    return ours / (oursShort + std::max(0.0, extra));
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
    setUp();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing is verified, so the bare client skips loading the system's CA bundle: start-up as main does it.
    initTlsEnvironment();
    QApplication app(argc, argv);
    QtDialogs dialogs;
    Forms forms(dialogs);
    frmMySQL5->edHost->setText(QStringLiteral("localhost"));
    frmMySQL5->edLog->setText(QStringLiteral("root"));
    frmMySQL5->show();
    settle();
    Targets targets;

    // 1. Pictures in the grid: the extra time beyond the bare client's extra transfer.
    const QByteArray select = "SELECT * FROM user";
    const double rawBig = rawRun("bench_long_big", select);
    const double rawSmall = rawRun("bench_long_small", select);
    const double runBig = consoleRun("bench_long_big", QString::fromLatin1(select));
    const double pageBig = pagePerPage();
    const double runSmall = consoleRun("bench_long_small", QString::fromLatin1(select));
    const double pageSmall = pagePerPage();
    std::printf("SELECT * FROM user, %d rows: bare client %.1f ms (3 MB) / %.1f ms (3 KB); console %.1f / %.1f ms\n",
                Rows, rawBig, rawSmall, runBig, runSmall);
    targets.atMost("console, 3 MB pictures / (3 KB + extra transfer)", beyond(runBig, runSmall, rawBig - rawSmall), 1.5,
                   "x");
    std::printf("paging the grid: %.1f ms a page with 3 MB pictures, %.1f ms with 3 KB\n", pageBig, pageSmall);
    targets.atMost("paging the grid, a page of 3 MB pictures", pageBig, 20, "ms");

    // 2. A huge statement: the extra time beyond the server's own.
    const double rawLong = rawRun("bench_long_small", selectOf(BigStatement));
    const double rawShort = rawRun("bench_long_small", selectOf(SmallStatement));
    const double runLong = consoleRun("bench_long_small", QString::fromLatin1(selectOf(BigStatement)));
    const double runShort = consoleRun("bench_long_small", QString::fromLatin1(selectOf(SmallStatement)));
    std::printf("select '<1 MB>' / '<1 KB>': bare client %.1f / %.1f ms; console %.1f / %.1f ms\n", rawLong, rawShort,
                runLong, runShort);
    targets.atMost("console, 1 MB statement / (1 KB + server's extra)", beyond(runLong, runShort, rawLong - rawShort),
                   1.5, "x");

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
