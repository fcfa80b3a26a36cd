// Console run on a big result: a 100,000-row × 10-column table on the sandbox server, fetched by a bare
// store-and-walk and by a full RunQuery on an offscreen console. Each measurement runs in a child process
// of its own so that heap reuse between them does not hide memory growth.
#include "Forms.h"
#include "toolkit/Dialogs.h"
#include "unmain1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <mysql.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int Rows = 100000;
constexpr int Repeats = 3;
const char* const Query = "SELECT * FROM big";

long statusKiB(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLong();
    return -1;
}

// Resets the peak resident size to the current one.
void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

MYSQL* connectAdmin(MYSQL* record, const char* db) {
    mysql_init(record);
    if (!mysql_real_connect(record, "localhost", "root", "", db, 0, nullptr, 0)) {
        std::fprintf(stderr, "connect failed: %s\n", mysql_error(record));
        std::exit(1);
    }
    return record;
}

void exec(MYSQL* c, const char* sql) {
    if (mysql_query(c, sql)) {
        std::fprintf(stderr, "%s: %s\n", sql, mysql_error(c));
        std::exit(1);
    }
    if (MYSQL_RES* r = mysql_store_result(c))
        mysql_free_result(r);
}

long long setUpTable() {
    MYSQL record;
    MYSQL* c = connectAdmin(&record, nullptr);
    exec(c, "CREATE DATABASE IF NOT EXISTS bench_console");
    exec(c, "USE bench_console");
    exec(c, "DROP TABLE IF EXISTS big");
    exec(c, "CREATE TABLE big (id INT PRIMARY KEY, c1 VARCHAR(20), c2 VARCHAR(20), c3 VARCHAR(20), "
            "c4 VARCHAR(20), c5 VARCHAR(20), c6 VARCHAR(20), c7 VARCHAR(20), c8 VARCHAR(20), c9 VARCHAR(20))");
    exec(c, "INSERT INTO big SELECT seq, CONCAT('alpha-row-', seq), CONCAT('beta-row-', seq * 7), "
            "CONCAT('gamma-row-', seq % 977), CONCAT('delta-row-', seq * 13), CONCAT('eps-row-', seq), "
            "CONCAT('zeta-row-', seq * 3), CONCAT('eta-row-', seq % 4099), CONCAT('theta-row-', seq), "
            "CONCAT('iota-row-', seq * 11) FROM seq_1_to_100000");
    exec(c, "SELECT 1");
    mysql_query(c, "SELECT SUM(LENGTH(id) + LENGTH(c1) + LENGTH(c2) + LENGTH(c3) + LENGTH(c4) + LENGTH(c5) + "
                   "LENGTH(c6) + LENGTH(c7) + LENGTH(c8) + LENGTH(c9)) FROM big");
    MYSQL_RES* r = mysql_store_result(c);
    const long long bytes = QByteArray(mysql_fetch_row(r)[0]).toLongLong();
    mysql_free_result(r);
    mysql_close(c);
    return bytes;
}

struct Figures {
    double bestMs = 1e18;
    long peakGrowthKiB = 0;
    long retainedKiB = 0;
};

Figures measure(const std::function<void()>& once) {
    Figures f;
    for (int i = 0; i < Repeats; ++i) {
        const long before = statusKiB("VmRSS:");
        resetPeak();
        QElapsedTimer t;
        t.start();
        once();
        f.bestMs = std::min(f.bestMs, t.nsecsElapsed() / 1e6);
        f.peakGrowthKiB = std::max(f.peakGrowthKiB, statusKiB("VmHWM:") - before);
        if (i == 0)
            f.retainedKiB = statusKiB("VmRSS:") - before;
    }
    return f;
}

Figures rawStoreAndWalk() {
    return measure([] {
        MYSQL record;
        MYSQL* c = connectAdmin(&record, "bench_console");
        mysql_query(c, Query);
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

Figures consoleRun(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QtDialogs dialogs;
    Forms forms(dialogs);
    frmMySQL5->edHost->setText(QStringLiteral("localhost"));
    frmMySQL5->edDB->setText(QStringLiteral("bench_console"));
    frmMySQL5->memSQL->setPlainText(QString::fromLatin1(Query));
    frmMySQL5->show();
    QCoreApplication::processEvents();
    // The grid keeps its previous result until the next one replaces it; start each run from the 5 × 5 grid.
    return measure([] {
        frmMySQL5->SG1->setTable(FlatTable(5, 5));
        frmMySQL5->RunQuery();
        QCoreApplication::processEvents(); // paint the visible cells
        if (frmMySQL5->SG1->rowCount() != Rows + 1)
            std::exit(1);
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

} // namespace

int main(int argc, char** argv) {
    const long long bytes = setUpTable();
    const double mib = bytes / 1048576.0;
    std::printf("result: %d rows x 10 columns, %.1f MiB of cell text\n", Rows, mib);

    const Figures raw = inChild(rawStoreAndWalk);
    const Figures run = inChild([&] { return consoleRun(argc, argv); });

    QElapsedTimer cli;
    cli.start();
    QProcess client;
    client.setStandardOutputFile(QProcess::nullDevice());
    client.start(QStringLiteral("mariadb"),
                 {"--no-defaults", "-uroot", "bench_console", "-e", QString::fromLatin1(Query)});
    client.waitForFinished(-1);
    const double cliMs = cli.nsecsElapsed() / 1e6;

    auto line = [&](const char* what, const Figures& f) {
        std::printf("%-34s %8.1f ms   peak +%7.1f MiB (%.2fx the text)   retained after the first run +%5.1f MiB\n",
                    what, f.bestMs, f.peakGrowthKiB / 1024.0, f.peakGrowthKiB / 1024.0 / mib, f.retainedKiB / 1024.0);
    };
    line("raw store + walk (C API)", raw);
    line("RunQuery on offscreen console", run);
    std::printf("%-34s %8.1f ms\n", "command-line client to /dev/null", cliMs);
    std::printf("RunQuery / raw time: %.2fx (target <= 1.3x)\n", run.bestMs / raw.bestMs);
    return 0;
}
