// Responsiveness of the real windows while a server action runs: a 10 ms timer on the GUI thread notes the
// longest interval between its firings from the click until the result is painted (a window that paints and
// answers keeps it near 10 ms), beside the action's total time, each the best of three runs, for a
// 1,000,000-row console run, an update with a 2 MB picture and "->>" on 10,000 pictured rows, all over TCP
// with TLS as the program asks for it. The floor is the same timer in an idle event loop. The work the
// program does on the GUI thread itself (handing a million rows to the grid, decoding a picture for the
// view) is timed on its own. Exits non-zero when a target is missed.
#include "BenchSupport.h"
#include "Forms.h"
#include "core/Base64.h"
#include "core/BrowserProfile.h"
#include "core/BrowserState.h"
#include "core/PictureText.h"
#include "core/RunQuery.h"
#include "toolkit/Dialogs.h"
#include "unmain1.h"
#include "unusershow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace bench;

namespace {

constexpr int ConsoleRows = 1000000;
constexpr int BrowserRows = 10000;
constexpr int Repeats = 3;
constexpr double GapTargetMs = 100;
// Through the network stack, as a remote server is reached; the sandbox server offers TLS.
const char* const Host = "127.0.0.1";

// A message box would wait for a click that never comes: any message ends the benchmark with its text.
class NoDialogs final : public Dialogs {
public:
    void showMessage(QWidget*, const QString& text) override { fail(text); }
    void messageDlg(QWidget*, const QString&, const QString& text, MessageIcon) override { fail(text); }
    std::optional<QString> openFileName(QWidget*, const FileRequest&) override { fail(QStringLiteral("file prompt")); }
    std::optional<QString> saveFileName(QWidget*, const FileRequest&) override { fail(QStringLiteral("file prompt")); }

private:
    [[noreturn]] static void fail(const QString& text) {
        std::fprintf(stderr, "the action failed: %s\n", qPrintable(text));
        std::exit(1);
    }
};

struct Figures {
    double longestGapMs = 1e18;
    double totalMs = 1e18;
};

// One run of the action with the 10 ms timer on the GUI thread, until its result is painted. The handler
// returns when the action has ended, whether it waited on the server or kept the event loop running.
Figures watch(const std::function<void()>& action) {
    settle();
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    timer.start();
    action();
    settle();
    const qint64 end = clock.nsecsElapsed();
    return {std::max(longest, end - last) / 1e6, end / 1e6};
}

// The best gap and the best total of three runs; prepare runs before each, outside the watched part, and
// check after it.
Figures bestOfRuns(const std::function<void()>& prepare, const std::function<void()>& action,
                   const std::function<bool()>& check) {
    Figures best;
    for (int i = 0; i < Repeats; ++i) {
        prepare();
        const Figures f = watch(action);
        if (!check()) {
            std::fprintf(stderr, "the action did not give its result\n");
            std::exit(1);
        }
        best.longestGapMs = std::min(best.longestGapMs, f.longestGapMs);
        best.totalMs = std::min(best.totalMs, f.totalMs);
    }
    return best;
}

void printAction(const char* what, const Figures& f) {
    std::printf("%-44s %12.1f %12.1f\n", what, f.longestGapMs, f.totalMs);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DBCONSOLE_BROWSER_HOST", Host);
    qputenv("DBCONSOLE_BROWSER_DATABASE", BrowserDatabase);
    QApplication app(argc, argv);

    const BrowserPictures pictures;
    const QByteArray &small = pictures.small, &big = pictures.big;
    const QByteArray &smallText = pictures.smallText, &bigText = pictures.bigText;
    QElapsedTimer setup;
    setup.start();
    setUpConsoleTable(ConsoleRows);
    setUpBrowserTable(smallText, BrowserRows);
    std::printf("set-up: %d rows x 10 columns; %d rows with pictures of %.0f KB; update picture %.2f MB: %.1f s\n",
                ConsoleRows, BrowserRows, small.size() / 1024.0, big.size() / 1048576.0, setup.nsecsElapsed() / 1e9);

    NoDialogs dialogs;
    Forms forms(dialogs);
    TfrmMySQL5* console = frmMySQL5;
    TfrmUserShow* browser = frmUserShow;
    console->edHost->setText(QString::fromLatin1(Host));
    console->edDB->setText(QString::fromLatin1(ConsoleDatabase));
    console->memSQL->setPlainText(QString::fromLatin1(consoleQuery(ConsoleRows)));
    console->show();
    browser->show();
    settle();

    std::printf("\n%-44s %12s %12s\n", "", "longest gap", "total");
    const Figures idle = watch([] {
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
    });
    printAction("floor: idle event loop, 1 s", idle);

    // The grid keeps its previous result until the next one replaces it; each run starts from the 5 × 5 grid.
    const auto smallGrid = [console] { console->SG1->setTable(FlatTable(5, 5)); };
    const Figures run = bestOfRuns(
        smallGrid, [console] { console->btnConnect->click(); },
        [console] { return console->SG1->rowCount() == ConsoleRows + 1; });
    printAction("console run, 1,000,000 rows", run);

    const auto showFirst = [browser] {
        RecordPos = 0;
        browser->ConnectUser(SqlStatement::none(), recordWindowQuery(0));
    };
    showFirst();
    MYSQL record;
    MYSQL* admin = connectAdmin(&record, BrowserDatabase);
    const Figures update = bestOfRuns(
        [&] {
            exec(admin, "UPDATE user SET Foto = '" + smallText + "' WHERE ID = 1");
            showFirst();
            browser->Image1->setPicture(Picture::fromJpegData(big));
        },
        [browser] { browser->btnUpdate->click(); },
        [&] { return value(admin, "SELECT LENGTH(Foto) FROM user WHERE ID = 1") == bigText.size(); });
    printAction("browser update with a 2 MB picture, TLS", update);

    const Figures last = bestOfRuns(
        showFirst, [browser] { browser->btnMax->click(); }, [] { return RecordPos == BrowserRows - 1; });
    printAction("browser \"->>\" on 10,000 pictured rows, TLS", last);
    mysql_close(admin);

    std::printf("\nwork on the GUI thread, each on its own (best of %d)\n", Repeats);
    {
        RunSettings settings{{console->edHost->text().toUtf8(), console->edLog->text().toUtf8(),
                              console->edPass->text().toUtf8(), console->edDB->text().toUtf8()},
                             consoleQuery(ConsoleRows),
                             TlsSettings::load(BrowserProfile::defaultSettingsPath()),
                             ConnectTimeout::load(BrowserProfile::defaultSettingsPath())};
        double handMs = 1e18;
        for (int i = 0; i < Repeats; ++i) {
            smallGrid();
            settle();
            RunOutcome outcome = runConsoleQuery(settings);
            if (!outcome.grid)
                return 1;
            handMs = std::min(handMs, timeMs([&] {
                                  console->SG1->setTable(std::move(*outcome.grid));
                                  settle();
                              }));
        }
        std::printf("  %-52s %9.1f ms\n", "handing 1,000,000 rows to the grid, painted", handMs);
    }
    const PictureFit view = browser->Image1->fit();
    auto decodeLine = [&](const char* what, const QByteArray& text) {
        std::printf("  %-52s %9.1f ms\n", what, bestMs([&] { (void)PictureFromText(text.constData(), view); }));
    };
    decodeLine("decoding the 270 KB picture for the view", smallText);
    decodeLine("decoding the 2 MB picture for the view", bigText);
    {
        const QByteArray photoText = Base64::encode(jpegOf(photo(12000, 9000))) + "\r\n";
        decodeLine("decoding a 108 MP photo for the view", photoText);
    }

    std::printf("\ntargets (the floor's longest gap: %.1f ms)\n", idle.longestGapMs);
    Targets targets;
    targets.atMost("console run: longest gap", run.longestGapMs, GapTargetMs, "ms");
    targets.atMost("browser update: longest gap", update.longestGapMs, GapTargetMs, "ms");
    targets.atMost("browser \"->>\": longest gap", last.longestGapMs, GapTargetMs, "ms");
    return targets.exitCode();
}
