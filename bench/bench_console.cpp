// Console run on big results: 100,000 and 1,000,000 rows × 10 columns on the sandbox server, fetched by a bare
// store-and-walk over TLS as the program asks for it (the floor), by a full RunQuery on an offscreen console
// and by the command-line client in batch mode.
// Each measurement runs in a child process of its own so that heap reuse between them does not hide memory
// growth. Exits non-zero when a target is missed.
#include "BenchSupport.h"
#include "Forms.h"
#include "core/connect/TlsSettings.h"
#include "toolkit/Dialogs.h"
#include "unmain1.h"

#include <QApplication>
#include <QElapsedTimer>

#include <mysql.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace bench;

namespace {

constexpr int Sizes[] = {100000, 1000000};
// Targets: time against the bare client; peak and retained memory against the cell text. Retained
// memory is the anonymous memory the run leaves held, after a small result has been shown first: a fresh
// process's first run also pages in library code and fonts (about 3.5 MiB of file-backed pages, shared and
// reclaimable) and builds its one-time state (about 1 MiB), which is not memory the result keeps.
constexpr double TimeTarget = 1.3;
constexpr double PeakTarget = 2.0;
constexpr double RetainedTarget = 1.4;

long long textBytes(int rows) {
    MYSQL record;
    MYSQL* c = connectAdmin(&record, "bench_console");
    const long long bytes =
        value(c, "SELECT SUM(LENGTH(id) + LENGTH(c1) + LENGTH(c2) + IFNULL(LENGTH(c3), 0) + LENGTH(c4) + "
                 "LENGTH(c5) + IFNULL(LENGTH(c6), 0) + LENGTH(c7) + LENGTH(c8) + LENGTH(c9)) FROM big "
                 "WHERE id <= " +
                     QByteArray::number(rows));
    mysql_close(c);
    return bytes;
}

struct Figures {
    double bestMs = 1e18;
    long long peakGrowthKiB = 0;
    long long retainedKiB = 0;         // anonymous
    long long retainedResidentKiB = 0; // all resident, file-backed pages included
};

// `prepare` runs before each baseline is taken, outside the timed part.
Figures measure(
    const std::function<void()>& once, const std::function<void()>& prepare = [] {}) {
    Figures f;
    for (int i = 0; i < 3; ++i) {
        prepare();
        const long long before = statusKiB("VmRSS:");
        const long long anonymousBefore = statusKiB("RssAnon:");
        resetPeak();
        QElapsedTimer t;
        t.start();
        once();
        f.bestMs = std::min(f.bestMs, t.nsecsElapsed() / 1e6);
        f.peakGrowthKiB = std::max(f.peakGrowthKiB, statusKiB("VmHWM:") - before);
        if (i == 0) {
            f.retainedKiB = statusKiB("RssAnon:") - anonymousBefore;
            f.retainedResidentKiB = statusKiB("VmRSS:") - before;
        }
    }
    return f;
}

// The floor: a bare client over TLS as the program asks for it stores the whole result, as the grid holds it,
// and walks every cell.
Figures rawStoreAndWalk(const QByteArray& sql) {
    return measure([&] {
        MYSQL record;
        MYSQL* c = connectAdmin(&record, "bench_console", true);
        mysql_query(c, sql.constData());
        MYSQL_RES* r = mysql_store_result(c);
        const unsigned int fields = mysql_num_fields(r);
        std::size_t touched = 0;
        while (MYSQL_ROW row = mysql_fetch_row(r))
            for (unsigned int i = 0; i < fields; ++i)
                touched += row[i] ? std::strlen(row[i]) : 0;
        mysql_free_result(r);
        mysql_close(c);
        if (touched == 0)
            std::exit(1);
    });
}

Figures consoleRun(int argc, char** argv, const QByteArray& sql, int rows) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QtDialogs dialogs;
    Forms forms(dialogs);
    frmMySQL5->edHost->setText(QStringLiteral("localhost"));
    frmMySQL5->edDB->setText(QStringLiteral("bench_console"));
    frmMySQL5->show();
    // One small result first, through the same window: what a fresh process builds once (the first connect's
    // state, the fonts' glyphs, Qt's threads) is then not counted as what a result keeps.
    frmMySQL5->memSQL->setPlainText(QString::fromLatin1(consoleQuery(10)));
    frmMySQL5->RunQuery();
    QCoreApplication::processEvents();
    frmMySQL5->memSQL->setPlainText(QString::fromLatin1(sql));
    QCoreApplication::processEvents();
    // The grid keeps its previous result until the next one replaces it; start each run from the 5 × 5 grid.
    return measure(
        [rows] {
            frmMySQL5->RunQuery();
            QCoreApplication::processEvents(); // paint the visible cells
            if (frmMySQL5->SG1->rowCount() != rows + 1)
                std::exit(1);
        },
        [] {
            frmMySQL5->SG1->setTable(FlatTable(5, 5));
            QCoreApplication::processEvents();
        });
}

// Runs one measurement in a child process and returns its figures.
Figures inChild(const std::function<Figures()>& work) {
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const Figures f = work();
        if (write(fds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f))
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Figures f;
    const bool ok = read(fds[0], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "measurement failed\n");
        std::exit(1);
    }
    return f;
}

// The command-line client in batch mode, output to /dev/null: its time and its peak resident size (KiB).
Figures commandLineClient(const QByteArray& sql) {
    QElapsedTimer t;
    t.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0)
            _exit(127);
        execlp("mariadb", "mariadb", "--no-defaults", "-uroot", "-B", "bench_console", "-e", sql.constData(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "command-line client failed\n");
        std::exit(1);
    }
    Figures f;
    f.bestMs = t.nsecsElapsed() / 1e6;
    f.peakGrowthKiB = usage.ru_maxrss;
    return f;
}

} // namespace

int main(int argc, char** argv) {
    initTlsEnvironment(); // as main does, before any thread or child exists
    setUpConsoleTable(*std::max_element(std::begin(Sizes), std::end(Sizes)));
    // What the client needs to start and run a statement of one cell: subtracted from its peaks below.
    const long cliStartKiB = commandLineClient("SELECT 1").peakGrowthKiB;
    Targets targets;
    for (const int rows : Sizes) {
        const QByteArray sql = consoleQuery(rows);
        const double mib = textBytes(rows) / 1048576.0;
        // The floor and ours in turns, twice: the best time of each, the memory of the first turn.
        Figures raw = inChild([&] { return rawStoreAndWalk(sql); });
        Figures run = inChild([&] { return consoleRun(argc, argv, sql, rows); });
        raw.bestMs = std::min(raw.bestMs, inChild([&] { return rawStoreAndWalk(sql); }).bestMs);
        run.bestMs = std::min(run.bestMs, inChild([&] { return consoleRun(argc, argv, sql, rows); }).bestMs);
        const Figures cli = commandLineClient(sql);
        const double cliPeakMiB = (cli.peakGrowthKiB - cliStartKiB) / 1024.0;

        std::printf("\nresult: %d rows x 10 columns, %.1f MiB of cell text\n", rows, mib);
        auto line = [&](const char* what, const Figures& f, bool retained) {
            std::printf("%-34s %8.1f ms   peak +%7.1f MiB (%.2fx the text)", what, f.bestMs, f.peakGrowthKiB / 1024.0,
                        f.peakGrowthKiB / 1024.0 / mib);
            if (retained)
                std::printf("   retained: anonymous +%6.1f MiB (%.2fx), resident +%6.1f MiB", f.retainedKiB / 1024.0,
                            f.retainedKiB / 1024.0 / mib, f.retainedResidentKiB / 1024.0);
            std::printf("\n");
        };
        line("floor: bare store + walk, TLS", raw, true);
        line("RunQuery on offscreen console", run, true);
        std::printf("%-34s %8.1f ms   peak +%7.1f MiB (%.2fx the text; %.1f MiB in all)\n",
                    "command-line client -B, /dev/null", cli.bestMs, cliPeakMiB, cliPeakMiB / mib,
                    cli.peakGrowthKiB / 1024.0);

        const double time = run.bestMs / raw.bestMs;
        const double peak = run.peakGrowthKiB / 1024.0 / mib;
        const double retained = run.retainedKiB / 1024.0 / mib;
        targets.atMost("RunQuery / raw time", time, TimeTarget);
        targets.atMost("RunQuery peak / text", peak, PeakTarget);
        targets.below("RunQuery peak / client's peak", peak * mib / cliPeakMiB, 1.0);
        targets.atMost("RunQuery retained (anonymous) / text", retained, RetainedTarget);
    }
    return targets.exitCode();
}
