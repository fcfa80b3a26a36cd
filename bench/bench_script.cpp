// SQL files: the splitter's rate on a 100 MB dump made by the server's own dump tool, and the console's run of
// that dump (read in pieces, split as it is read, statement by statement on one connection) against the
// command-line client loading the same file (`mariadb db < file`, which asks for TLS as the console does) on
// the same server in the same run, taken in turns; peak memory of the console's run against the dump's largest
// statement. Exits 1 when a target is missed.
#include "BenchSupport.h"
#include "Forms.h"
#include "core/connect/TlsSettings.h"
#include "core/sql/SqlSplitter.h"
#include "toolkit/Dialogs.h"
#include "unmain1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <mysql.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace bench;

namespace {

constexpr double SplitTarget = 200; // MB/s
constexpr double TimeTarget = 1.1;  // against the command-line client
constexpr double PeakPerStatement = 3;
constexpr double PeakExtraMiB = 50;
constexpr int Runs = 3;

constexpr const char* Source = "bench_script";
constexpr const char* Target = "bench_script_load";

// About 100 MB of dump: rows of text with quotes, semicolons and Cyrillic, binary hashes, and a few blobs
// of 8 MB, each a statement of its own.
void setUpSource() {
    MYSQL record;
    MYSQL* c = connectAdmin(&record, nullptr);
    exec(c, "SET GLOBAL max_allowed_packet = 64 * 1024 * 1024");
    exec(c, QByteArray("DROP DATABASE IF EXISTS ") + Source);
    exec(c, QByteArray("CREATE DATABASE ") + Source + " CHARACTER SET utf8mb4");
    exec(c, QByteArray("USE ") + Source);
    exec(c, "CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(64), note TEXT, hash BINARY(16), "
            "amount DECIMAL(12,2), at DATETIME) CHARACTER SET utf8mb4");
    exec(c, "INSERT INTO items SELECT seq, CONCAT('item-', seq, ' ''q'' ;'), REPEAT(CONCAT('текст ', seq, '; '), 8), "
            "UNHEX(MD5(seq)), seq / 100, '2024-01-01' + INTERVAL seq SECOND FROM seq_1_to_280000");
    exec(c, "CREATE TABLE blobs (id INT PRIMARY KEY, data LONGBLOB)");
    for (int i = 1; i <= 4; ++i)
        exec(c, "INSERT INTO blobs VALUES (" + QByteArray::number(i) + ", REPEAT(RANDOM_BYTES(1024), 8192))");
    mysql_close(c);
}

void freshTarget() {
    MYSQL record;
    MYSQL* c = connectAdmin(&record, nullptr);
    exec(c, QByteArray("DROP DATABASE IF EXISTS ") + Target);
    exec(c, QByteArray("CREATE DATABASE ") + Target);
    mysql_close(c);
}

// Runs a command-line tool with stdin and stdout on files; its peak resident size in KiB, or -1 on failure.
long runTool(const char* tool, const char* db, const char* in, const char* out) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int input = open(in, O_RDONLY);
        const int output = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (input < 0 || output < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0)
            _exit(127);
        execlp(tool, tool, "--no-defaults", "-uroot", db, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::exit(1);
    return file.readAll();
}

// The splitter over the whole dump in pieces of 1 MB, as a file run feeds it: statements and the largest.
std::pair<qsizetype, qsizetype> split(const QByteArray& dump) {
    constexpr qsizetype Piece = qsizetype(1) << 20;
    SqlSplitter splitter;
    qsizetype statements = 0;
    qsizetype largest = 0;
    for (qsizetype at = 0; at < dump.size(); at += Piece) {
        splitter.append(QByteArrayView(dump).sliced(at, std::min(Piece, dump.size() - at)));
        while (const auto statement = splitter.next()) {
            ++statements;
            largest = std::max(largest, statement->text.size());
        }
    }
    splitter.finish();
    while (const auto statement = splitter.next()) {
        ++statements;
        largest = std::max(largest, statement->text.size());
    }
    return {statements, largest};
}

// The most direct look at every byte: counting the semicolons, quotes and comments not told apart.
qsizetype countSemicolons(const QByteArray& dump) {
    qsizetype count = 0;
    const char* at = dump.constData();
    const char* const end = at + dump.size();
    while ((at = static_cast<const char*>(std::memchr(at, ';', size_t(end - at))))) {
        ++count;
        ++at;
    }
    return count;
}

QByteArray checksums(const char* db) {
    MYSQL record;
    MYSQL* c = connectAdmin(&record, db);
    QByteArray out;
    for (const char* table : {"items", "blobs"}) {
        if (mysql_query(c, (QByteArray("CHECKSUM TABLE ") + table).constData()))
            fail("checksum", c);
        MYSQL_RES* r = mysql_store_result(c);
        MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
        out += row && row[1] ? row[1] : "?";
        out += ' ';
        if (r)
            mysql_free_result(r);
    }
    mysql_close(c);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    initTlsEnvironment(); // as main does, before any thread or child exists
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString dumpPath = dir.filePath(QStringLiteral("dump.sql"));
    const QByteArray dumpFile = QFile::encodeName(dumpPath);
    const QByteArray discard = QFile::encodeName(dir.filePath(QStringLiteral("out")));

    setUpSource();
    if (runTool("mariadb-dump", Source, "/dev/null", dumpFile.constData()) < 0) {
        std::fprintf(stderr, "mariadb-dump failed\n");
        return 1;
    }
    Targets targets;

    // The splitter alone, on the dump in memory.
    qsizetype statements = 0;
    qsizetype largest = 0;
    double mib = 0;
    {
        const QByteArray dump = readAll(dumpPath);
        mib = dump.size() / 1048576.0;
        double splitMs = 1e18;
        for (int i = 0; i < 3; ++i)
            splitMs = std::min(splitMs, timeMs([&] { std::tie(statements, largest) = split(dump); }));
        qsizetype semicolons = 0;
        const double floorMs = bestMs([&] { semicolons = countSemicolons(dump); });
        std::printf("dump: %.1f MiB, %lld statements, the largest %.1f MiB (%lld semicolons)\n", mib,
                    static_cast<long long>(statements), largest / 1048576.0, static_cast<long long>(semicolons));
        std::printf("%-40s %8.1f ms  %8.0f MB/s\n", "splitter, pieces of 1 MB", splitMs,
                    mib * 1.048576 / splitMs * 1e3);
        std::printf("%-40s %8.1f ms  %8.0f MB/s\n", "floor: memchr for ';'", floorMs, mib * 1.048576 / floorMs * 1e3);
        targets.atLeast("splitter rate", mib * 1.048576 / splitMs * 1e3, SplitTarget, "MB/s");
    }

    // The console's run of the file against the command-line client's, in turns.
    QtDialogs dialogs;
    Forms forms(dialogs);
    frmMySQL5->edHost->setText(QStringLiteral("localhost"));
    frmMySQL5->edLog->setText(QStringLiteral("root"));
    frmMySQL5->edDB->setText(QString::fromLatin1(Target));
    frmMySQL5->show();
    settle();

    double ours = 1e18;
    double floor = 1e18;
    long long peakGrowthKiB = 0;
    long cliPeakKiB = 0;
    QByteArray oursSums;
    QByteArray cliSums;
    for (int run = 0; run < Runs; ++run) {
        freshTarget();
        settle();
        const long long before = statusKiB("VmRSS:");
        resetPeak();
        ours = std::min(ours, timeMs([&] { frmMySQL5->RunFile(dumpPath); }));
        peakGrowthKiB = std::max(peakGrowthKiB, statusKiB("VmHWM:") - before);
        const QString log = frmMySQL5->memLog->toPlainText();
        if (!log.section(u'\n', -1).startsWith(QStringLiteral("Выполнено запросов: ")) ||
            log.contains(QStringLiteral("<<--"))) {
            std::fprintf(stderr, "the console's run failed:\n%s\n", qPrintable(log.right(2000)));
            return 1;
        }
        if (run == 0)
            oursSums = checksums(Target);

        freshTarget();
        long peak = 0;
        floor = std::min(floor,
                         timeMs([&] { peak = runTool("mariadb", Target, dumpFile.constData(), discard.constData()); }));
        if (peak < 0) {
            std::fprintf(stderr, "the command-line client failed\n");
            return 1;
        }
        cliPeakKiB = std::max(cliPeakKiB, peak);
        if (run == 0)
            cliSums = checksums(Target);
    }
    if (oursSums != cliSums) {
        std::fprintf(stderr, "the loads differ: %s against %s\n", oursSums.constData(), cliSums.constData());
        return 1;
    }
    std::printf("\n%-40s %8.1f ms   peak +%6.1f MiB\n", "console: the file, statement by statement", ours,
                peakGrowthKiB / 1024.0);
    std::printf("%-40s %8.1f ms   peak  %6.1f MiB in all\n", "floor: mariadb db < file", floor, cliPeakKiB / 1024.0);
    targets.atMost("file run / command-line client time", ours / floor, TimeTarget);
    const double peakLimitMiB = PeakPerStatement * largest / 1048576.0 + PeakExtraMiB;
    targets.atMost("file run peak memory", peakGrowthKiB / 1024.0, peakLimitMiB, "MiB");
    {
        MYSQL record;
        MYSQL* c = connectAdmin(&record, nullptr);
        exec(c, QByteArray("DROP DATABASE IF EXISTS ") + Target);
        mysql_close(c);
    }
    return targets.exitCode();
}
