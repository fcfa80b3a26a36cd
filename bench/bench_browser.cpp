// Browser cycles on a big table: 10,000 rows with pictures of about 270 KB on the sandbox server. Prints the
// time of a navigation cycle at three positions beside the plain record-window query sent by a bare C client,
// and of an update that rewrites a 2 MB picture beside the same statements sent bare (the floor) plus the
// picture decode that our cycle adds. Exits non-zero when a target is missed.
#include "BenchSupport.h"
#include "Forms.h"
#include "core/BrowserState.h"
#include "core/PictureText.h"
#include "core/RecordWindow.h"
#include "core/TlsSettings.h"
#include "toolkit/Dialogs.h"
#include "unusershow.h"

#include <QApplication>
#include <QElapsedTimer>

#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

using namespace bench;

namespace {

constexpr int Rows = 10000;

// The floor: the same statements with nothing else around them.
void bareCycle(const QByteArray& first, const QByteArray& recordStatement) {
    MYSQL record;
    MYSQL* c = connectAdmin(&record, "bench_browser", true);
    mysql_select_db(c, "bench_browser");
    if (!first.isEmpty())
        exec(c, first);
    mysql_query(c, "select Count(ID) from user");
    MYSQL_RES* r = mysql_store_result(c);
    mysql_fetch_row(r);
    mysql_free_result(r);
    mysql_query(c, recordStatement.constData());
    r = mysql_store_result(c);
    if (!mysql_fetch_row(r))
        std::exit(1);
    mysql_free_result(r);
    mysql_close(c);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DBCONSOLE_BROWSER_DATABASE", BrowserDatabase);
    // Nothing is verified, so the floor skips loading the system's CA bundle: start-up as main does it.
    initTlsEnvironment();
    QApplication app(argc, argv);
    const QByteArray small = jpegOfAbout(200 * 1024);
    const QByteArray big = jpegOfAbout(2 * 1024 * 1024);
    const QByteArray smallText = small.toBase64() + "\r\n";
    const QByteArray bigText = big.toBase64() + "\r\n";
    std::printf("table: %d rows, pictures of %.0f KB (text %.0f KB); update picture %.2f MB (text %.2f MB)\n", Rows,
                small.size() / 1024.0, smallText.size() / 1024.0, big.size() / 1048576.0, bigText.size() / 1048576.0);
    QElapsedTimer setup;
    setup.start();
    setUpBrowserTable(smallText, Rows);
    std::printf("set-up: %.1f s\n", setup.nsecsElapsed() / 1e9);

    QtDialogs dialogs;
    Forms forms(dialogs);
    // The decode that showing a record adds: for the browser's view at its starting settings.
    const PictureFit view{frmUserShow->Image1->size(), true, false};
    const double decodeMs = bestMs([&] { (void)PictureFromText(smallText.constData(), view); });
    std::printf("picture decode (PictureFromText, %.0f KB JPEG): %.1f ms\n", small.size() / 1024.0, decodeMs);
    // Navigation: the cycle reaches the row by its key where the table allows it (here: InnoDB, primary key
    // ID); the reference is the plain record-window query, whose server skips and reads every row before.
    bool met = true;
    std::printf("%-28s %10s %10s %10s\n", "cycle", "ours ms", "plain ms", "target");
    for (const std::uint32_t pos : {0u, 5000u, 9999u}) {
        const QByteArray query = recordWindowQuery(pos);
        const auto [ours, plain] = bestOfAlternating([&] { frmUserShow->ConnectUser(SqlStatement::none(), query); },
                                                     [&] { bareCycle({}, query); });
        std::printf("navigate to %-16u %10.1f %10.1f %10s %s\n", pos, ours, plain, "<= 50",
                    ours <= 50 ? "met" : "MISSED");
        met = met && ours <= 50;
    }
    {
        MYSQL record;
        MYSQL* c = connectAdmin(&record, "bench_browser");
        const double shapeMs = bestMs([&] { (void)recordStatementFor(c, 9999); });
        std::printf("of which the table-shape query that decides the form: %.2f ms\n", shapeMs);
        mysql_close(c);
    }

    // Update of record 1 with a 2 MB picture, shown at position 0 afterwards.
    frmUserShow->Image1->setPicture(Picture::fromJpegData(big));
    RecordPos = 0;
    frmUserShow->ConnectUser(SqlStatement::none(), recordWindowQuery(0));
    frmUserShow->Image1->setPicture(Picture::fromJpegData(big));
    const QByteArray update = "update user set Name = 'user-1', Pass = 'pass', Foto = '" + bigText + "' where ID = '1'";
    const auto [ours, floor] =
        bestOfAlternating([&] { frmUserShow->btnUpdateClick(); }, [&] { bareCycle(update, recordWindowQuery(0)); });
    const double bigDecode = bestMs([&] { (void)PictureFromText(bigText.constData(), view); });
    const double ratio = ours / (floor + bigDecode);
    std::printf("update with 2 MB picture: ours %.1f ms, bare client %.1f ms + decode %.1f ms, ratio %.2f, target <= "
                "1.2: %s\n",
                ours, floor, bigDecode, ratio, ratio <= 1.2 ? "met" : "MISSED");
    met = met && ratio <= 1.2;
    return met ? 0 : 1;
}
