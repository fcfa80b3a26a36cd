#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bench {

long long statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

bool resetPeak() {
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    return reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
}

double timeMs(const std::function<void()>& once) {
    QElapsedTimer t;
    t.start();
    once();
    return t.nsecsElapsed() / 1e6;
}

double bestMs(const std::function<void()>& once, int runs) {
    double best = 1e18;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, timeMs(once));
    return best;
}

double bestMsWithin(const std::function<void()>& once, double budgetSeconds) {
    double best = 1e18;
    double total = 0;
    for (int run = 0; run < 3 || total < budgetSeconds * 1e3; ++run) {
        const double ms = timeMs(once);
        best = std::min(best, ms);
        total += ms;
    }
    return best;
}

std::pair<double, double> bestOfAlternating(const std::function<void()>& ours, const std::function<void()>& floor,
                                            int runs) {
    double bestOurs = 1e18;
    double bestFloor = 1e18;
    for (int i = 0; i < runs; ++i) {
        bestOurs = std::min(bestOurs, timeMs(ours));
        bestFloor = std::min(bestFloor, timeMs(floor));
    }
    return {bestOurs, bestFloor};
}

void fail(const char* what, MYSQL* connection) {
    std::fprintf(stderr, "%.80s: %s\n", what, mysql_error(connection));
    std::exit(1);
}

MYSQL* connectAdmin(MYSQL* record, const char* db, bool tls) {
    mysql_init(record);
    const my_bool on = 1;
    if (tls)
        mysql_optionsv(record, MYSQL_OPT_SSL_ENFORCE, &on);
    if (!mysql_real_connect(record, "localhost", "root", "", db, 0, nullptr, 0))
        fail("connect", record);
    return record;
}

void exec(MYSQL* connection, const QByteArray& sql) {
    if (mysql_real_query(connection, sql.constData(), static_cast<unsigned long>(sql.size())))
        fail(sql.constData(), connection);
    if (MYSQL_RES* r = mysql_store_result(connection))
        mysql_free_result(r);
}

long long value(MYSQL* connection, const QByteArray& sql) {
    if (mysql_real_query(connection, sql.constData(), static_cast<unsigned long>(sql.size())))
        fail(sql.constData(), connection);
    MYSQL_RES* r = mysql_store_result(connection);
    MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
    if (!row || !row[0])
        fail(sql.constData(), connection);
    const long long v = QByteArray(row[0]).toLongLong();
    mysql_free_result(r);
    return v;
}

bool Targets::atMost(const char* what, double ours, double limit, const char* unit) {
    return line(what, ours, "<=", limit, unit, ours <= limit);
}

bool Targets::below(const char* what, double ours, double limit, const char* unit) {
    return line(what, ours, "<", limit, unit, ours < limit);
}

bool Targets::line(const char* what, double ours, const char* op, double limit, const char* unit, bool ok) {
    std::printf("  %-52s %9.2f %-2s  target %s %.2f %s: %s\n", what, ours, unit, op, limit, unit,
                ok ? "met" : "MISSED");
    std::fflush(stdout);
    m_met = m_met && ok;
    return ok;
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace bench
