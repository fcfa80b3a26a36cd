// Browser cycles on a big table: 10,000 rows with pictures of about 270 KB on the sandbox server. Prints the
// time of a navigation cycle at three positions and of an update that rewrites a 2 MB picture, each beside its
// floor: a bare C client sending the same statements over the same TLS and showing the picture the most direct
// way. The plain record-window statement's time is printed for information. Exits non-zero when a target is
// missed.
#include "BenchSupport.h"
#include "Forms.h"
#include "core/browser/BrowserState.h"
#include "core/browser/RecordWindow.h"
#include "core/connect/TlsSettings.h"
#include "core/picture/PictureText.h"
#include "toolkit/Dialogs.h"
#include "unusershow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

using namespace bench;

namespace {

constexpr int Rows = 10000;

void query(MYSQL* c, const QByteArray& sql) {
    if (mysql_real_query(c, sql.constData(), static_cast<unsigned long>(sql.size())))
        fail(sql.constData(), c);
}

// The floor of one browser cycle: a bare client over the same TLS sends what the cycle sends (the first
// statement if any, the count, the table-shape query with the record statement it decides on), then shows the
// row's picture the most direct way (floorPictureFromText). `statement` builds the first statement once
// connected, since escaping needs the connection.
void floorCycle(const std::function<QByteArray(MYSQL*)>& statement, std::uint32_t position, const PictureFit& fit) {
    MYSQL record;
    MYSQL* c = connectAdmin(&record, "bench_browser", true);
    if (mysql_select_db(c, "bench_browser"))
        fail("select db", c);
    if (statement)
        query(c, statement(c));
    query(c, "select Count(ID) from user");
    MYSQL_RES* r = mysql_store_result(c);
    if (!r || !mysql_fetch_row(r))
        fail("count", c);
    mysql_free_result(r);
    query(c, recordStatementFor(c, position));
    r = mysql_store_result(c);
    MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
    if (!row || !row[3])
        fail("record", c);
    const unsigned long* lengths = mysql_fetch_lengths(r);
    if (floorPictureFromText(QByteArrayView(row[3], qsizetype(lengths[3])), fit).isNull())
        std::exit(1);
    mysql_free_result(r);
    mysql_close(c);
}

// The plain record-window statement alone, for information: the server skips and reads every row before.
// A picture this large is decoded after the step: ours ends when it is there, as the floor's does.
void waitForSharpPicture() {
    while (!frmUserShow->Image1->hasPicture() || frmUserShow->Image1->showsPreview())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

double plainStatementMs(std::uint32_t position) {
    MYSQL record;
    MYSQL* c = connectAdmin(&record, "bench_browser", true);
    const double ms = timeMs([&] {
        query(c, recordWindowQuery(position));
        if (MYSQL_RES* r = mysql_store_result(c))
            mysql_free_result(r);
    });
    mysql_close(c);
    return ms;
}

// The update statement the program sends for record 1, built the most direct way: the picture's Base64 text
// into one buffer, then each value escaped by the library.
QByteArray floorUpdate(MYSQL* c, const QByteArray& jpeg) {
    const QByteArray text = JpegToText(jpeg);
    QByteArray sql;
    sql.reserve(2 * text.size() + 128);
    const auto append = [&](const QByteArray& value) {
        const qsizetype at = sql.size();
        sql.resize(at + 2 * value.size() + 1);
        const unsigned long n =
            mysql_real_escape_string(c, sql.data() + at, value.constData(), static_cast<unsigned long>(value.size()));
        sql.resize(at + qsizetype(n));
    };
    sql += "update user set Name = '";
    append("user-1");
    sql += "', Pass = '";
    append("pass");
    sql += "', Foto = '";
    append(text);
    sql += "' where ID = '";
    append("1");
    sql += "'";
    return sql;
}

} // namespace

int main(int argc, char** argv) {
    initTlsEnvironment(); // start-up as main does it, before any thread exists
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DBCONSOLE_BROWSER_DATABASE", BrowserDatabase);
    QApplication app(argc, argv);
    const BrowserPictures pictures;
    const QByteArray &small = pictures.small, &big = pictures.big;
    const QByteArray &smallText = pictures.smallText, &bigText = pictures.bigText;
    std::printf("table: %d rows, pictures of %.0f KB (text %.0f KB); update picture %.2f MB (text %.2f MB)\n", Rows,
                small.size() / 1024.0, smallText.size() / 1024.0, big.size() / 1048576.0, bigText.size() / 1048576.0);
    QElapsedTimer setup;
    setup.start();
    setUpBrowserTable(smallText, Rows);
    std::printf("set-up: %.1f s\n", setup.nsecsElapsed() / 1e9);

    QtDialogs dialogs;
    Forms forms(dialogs);
    // The browser's view at its starting settings.
    const PictureFit view = frmUserShow->Image1->fit();
    std::printf("Floor of a cycle: a bare client over the same TLS sending the statements the cycle sends (count, "
                "table-shape query, record statement), then the picture's Base64 decode and TurboJPEG's scaled "
                "decode; ours and the floor in turns, best of runs.\n");
    const double connectMs = bestMs(
        [] {
            MYSQL record;
            mysql_close(connectAdmin(&record, "bench_browser", true));
        },
        5);
    std::printf("of which a bare connect over TLS and its close: %.1f ms\n", connectMs);
    Targets targets;
    for (const std::uint32_t pos : {0u, 5000u, 9999u}) {
        const QByteArray plain = recordWindowQuery(pos);
        const auto [ours, floor] = bestOfAlternating([&] { frmUserShow->ConnectUser(SqlStatement::none(), plain); },
                                                     [&] { floorCycle({}, pos, view); }, 5);
        std::printf("navigate to %-5u ours %7.1f ms, floor %7.1f ms; the plain '%s' alone %.1f ms (once, for "
                    "information)\n",
                    pos, ours, floor, plain.constData(), plainStatementMs(pos));
        targets.atMost(QByteArray("navigation to " + QByteArray::number(pos) + ": ours / floor").constData(),
                       ours / floor, 1.3);
    }

    // Update of record 1 with a 2 MB picture, shown at position 0 afterwards.
    RecordPos = 0;
    frmUserShow->ConnectUser(SqlStatement::none(), recordWindowQuery(0));
    frmUserShow->Image1->setPicture(Picture::fromJpegData(big));
    const auto [ours, floor] = bestOfAlternating(
        [&] {
            frmUserShow->btnUpdateClick();
            waitForSharpPicture();
        },
        [&] { floorCycle([&](MYSQL* c) { return floorUpdate(c, big); }, 0, view); }, 5);
    if (frmUserShow->Image1->picture().jpegData() != big) {
        std::fprintf(stderr, "the update did not show the picture it stored\n");
        return 1;
    }
    std::printf("update with a 2 MB picture: ours %.1f ms, floor %.1f ms (Base64 of the picture, escaping, the "
                "update, then the cycle's statements and the picture shown as above)\n",
                ours, floor);
    targets.atMost("update with a 2 MB picture: ours / floor", ours / floor, 1.3);
    return targets.exitCode();
}
