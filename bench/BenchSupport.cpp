/*
 * Measures time and memory, runs statements through the C client library, decodes JPEG pictures
 * with TurboJPEG, and makes the tables and pictures to measure on. The best-of helpers take their
 * figures from timeMs, while longestGapMs watches the event loop instead. The database helpers end
 * the process through fail, so code after them runs only on success. A connection lives in a
 * record that the caller owns and closes with mysql_close. Both picture decoders share one
 * TurboJPEG handle, and random pixels come from fixed seeds, so runs can be compared.
 */
#include "BenchSupport.h"

#include "core/picture/Base64.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <turbojpeg.h>

namespace bench {

long long statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of 0, so the text is read whole and then split. The field
    // needs its colon: "VmRSS:" on "VmRSS:   1234 kB" leaves "1234 kB" and gives 1234, while
    // "VmRSS" would leave the colon in front and give 0.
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
    // Starts above any real time, so the first run replaces it; with runs at 0 it is returned as
    // it is.
    double best = 1e18;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, timeMs(once));
    return best;
}

double longestGapMs(const std::function<void()>& work) {
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    // Ticks arrive only while work lets the event loop run, so a blocking stretch shows up as one
    // long interval. With ticks at 10 and 20 ms and the next at 95 ms, longest becomes 75. An idle
    // loop gives about 10, not 0.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    timer.start();
    work();
    QCoreApplication::processEvents();
    // The stretch since the last tick has no tick to close it, so it is added here; without it,
    // work that ends before any tick would count as 0.
    return std::max(longest, clock.nsecsElapsed() - last) / 1e6;
}

double bestMsWithin(const std::function<void()>& once, double budgetSeconds) {
    double best = 1e18;
    double total = 0;
    // Both conditions must fail before it stops. With a budget of 2 s, calls of 500 ms run four
    // times, and calls of 900 ms run three times although that takes 2.7 s.
    for (int run = 0; run < 3 || total < budgetSeconds * 1e3; ++run) {
        const double ms = timeMs(once);
        best = std::min(best, ms);
        total += ms;
    }
    return best;
}

std::pair<double, double> bestOfAlternating(const std::function<void()>& ours, const std::function<void()>& floor,
                                            int runs) {
    // Each side keeps its own minimum, so the two figures may come from different rounds.
    double bestOurs = 1e18;
    double bestFloor = 1e18;
    for (int i = 0; i < runs; ++i) {
        bestOurs = std::min(bestOurs, timeMs(ours));
        bestFloor = std::min(bestFloor, timeMs(floor));
    }
    return {bestOurs, bestFloor};
}

void fail(const char* what, MYSQL* connection) {
    // The text is cut at 80 characters because callers pass whole statements, which can carry a
    // picture's text.
    std::fprintf(stderr, "%.80s: %s\n", what, mysql_error(connection));
    std::exit(1);
}

MYSQL* connectAdmin(MYSQL* record, const char* db, bool tls) {
    // The order matters: mysql_init clears the record, so options come after it, and they take
    // effect only if set before connecting.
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
    // A result set must be taken off the connection before the next statement can be sent.
    // Statements without one, such as CREATE, give null here.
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
    // The cell's text belongs to the result, so it is converted before the result is freed.
    const long long v = QByteArray(row[0]).toLongLong();
    mysql_free_result(r);
    return v;
}

unsigned long long bareStreamedRun(const char* db, const QByteArray& sql) {
    MYSQL record;
    MYSQL* c = connectAdmin(&record, db, true);
    if (mysql_real_query(c, sql.constData(), static_cast<unsigned long>(sql.size())))
        fail(sql.constData(), c);
    MYSQL_RES* r = mysql_use_result(c);
    if (!r)
        fail(sql.constData(), c);
    const unsigned int fields = mysql_num_fields(r);
    unsigned long long bytes = 0;
    unsigned touched = 0;
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
        const unsigned long* lengths = mysql_fetch_lengths(r);
        for (unsigned int f = 0; f < fields; ++f) {
            // One byte in 64 is read: a value of 130 bytes is touched at 0, 64 and 128. A NULL
            // value has length 0, so its null pointer is never followed.
            for (unsigned long b = 0; b < lengths[f]; b += 64)
                touched += static_cast<unsigned char>(row[f][b]);
            bytes += lengths[f];
        }
    }
    // mysql_fetch_row returns null both at the end and on a broken stream; only the error number
    // tells them apart.
    if (mysql_errno(c))
        fail(sql.constData(), c);
    mysql_free_result(r);
    mysql_close(c);
    // The volatile write gives the sum a visible use, so the compiler cannot drop the reads that
    // the run is meant to include.
    static volatile unsigned sink;
    sink = sink + touched;
    return bytes;
}

bool Targets::atMost(const char* what, double ours, double limit, const char* unit) {
    return line(what, ours, "<=", limit, unit, ours <= limit);
}

bool Targets::below(const char* what, double ours, double limit, const char* unit) {
    return line(what, ours, "<", limit, unit, ours < limit);
}

bool Targets::atLeast(const char* what, double ours, double limit, const char* unit) {
    return line(what, ours, ">=", limit, unit, ours >= limit);
}

// The verdict comes from the unrounded figures, so 1.304 against a limit of 1.3 prints as 1.30 and
// still says MISSED. A NaN fails every comparison and counts as a miss too.
bool Targets::line(const char* what, double ours, const char* op, double limit, const char* unit, bool ok) {
    std::printf("  %-52s %9.2f %-2s  target %s %.2f %s: %s\n", what, ours, unit, op, limit, unit,
                ok ? "met" : "MISSED");
    std::fflush(stdout);
    // Once false it stays false, whatever later lines say.
    m_met = m_met && ok;
    return ok;
}

namespace {

tjhandle decompressor() {
    // One handle for the whole run, as a program that decodes many pictures would keep it.
    static const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    return handle.get();
}

} // namespace

QImage turboJpegDecode(QByteArrayView jpeg, QSize drawn) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
    const auto size = static_cast<unsigned long>(jpeg.size());
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colours = 0;
    if (!decompressor() ||
        tjDecompressHeader3(decompressor(), bytes, size, &width, &height, &subsampling, &colours) != 0)
        return {};
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    // The smallest scale whose size still covers drawn; the full size when none is smaller.
    QSize at(width, height);
    // For a 4000 x 3000 picture drawn at 900 x 600, 2/8 gives 1000 x 750 and is taken, while 1/8
    // gives 500 x 375 and is too small. Enlarging factors never win, since a candidate must have
    // fewer pixels than the best so far. The products are 64-bit so that large pictures do not
    // overflow int.
    for (int i = 0; i < count; ++i) {
        const QSize scaled(TJSCALED(width, factors[i]), TJSCALED(height, factors[i]));
        if (scaled.width() >= drawn.width() && scaled.height() >= drawn.height() &&
            qint64(scaled.width()) * scaled.height() < qint64(at.width()) * at.height())
            at = scaled;
    }
    QImage image(at, QImage::Format_RGB32);
    // TJPF_BGRX is the byte order of Format_RGB32 on a little-endian machine, so the pixels are
    // written straight into the image without a conversion.
    if (tjDecompress2(decompressor(), bytes, size, image.bits(), at.width(), int(image.bytesPerLine()), at.height(),
                      TJPF_BGRX, 0) != 0)
        return {};
    return image;
}

QImage floorPictureFromText(QByteArrayView text, const PictureFit& fit) {
    const QByteArray jpeg = Base64::decodeTolerant(text);
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colours = 0;
    if (!decompressor() ||
        tjDecompressHeader3(decompressor(), reinterpret_cast<const unsigned char*>(jpeg.data()),
                            static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling, &colours) != 0)
        return {};
    // The fit needs the picture's full size, so the header is read here before turboJpegDecode
    // reads it again for its scale.
    const QSize drawn = fit.pixels(QSize(width, height)).drawn; // the screen's pixels, as the program decodes
    const QImage decoded = turboJpegDecode(jpeg, drawn);
    if (decoded.isNull() || decoded.size() == drawn)
        return decoded;
    // The fit has already settled the proportions; keeping the aspect ratio again could miss drawn
    // by a pixel through rounding.
    return decoded.scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void settle() {
    // Handling an event can post others, as a layout leads to a repaint, so one pass may not be
    // enough.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void setUpConsoleTable(int rows) {
    MYSQL record;
    MYSQL* c = connectAdmin(&record, nullptr);
    exec(c, "CREATE DATABASE IF NOT EXISTS bench_console");
    exec(c, "USE bench_console");
    exec(c, "DROP TABLE IF EXISTS big");
    exec(c, "CREATE TABLE big (id INT PRIMARY KEY, c1 VARCHAR(20), c2 VARCHAR(20), c3 VARCHAR(20), "
            "c4 VARCHAR(20), c5 VARCHAR(20), c6 VARCHAR(20), c7 VARCHAR(20), c8 VARCHAR(20), c9 VARCHAR(20))");
    // The rows come from MariaDB's sequence tables, here seq_1_to_ followed by the row count. c3
    // is NULL where the id ends in 0 and c6 where it ends in 5, so no row has both.
    exec(c, "INSERT INTO big SELECT seq, CONCAT('alpha-row-', seq), CONCAT('beta-row-', seq * 7), "
            "IF(seq % 10 = 0, NULL, CONCAT('gamma-row-', seq % 977)), CONCAT('delta-row-', seq * 13), "
            "CONCAT('eps-row-', seq), "
            "IF(seq % 10 = 5, NULL, CONCAT('zeta-row-', seq * 3)), CONCAT('eta-row-', seq % 4099), "
            "CONCAT('theta-row-', seq), "
            "CONCAT('iota-row-', seq * 11) FROM seq_1_to_" +
                QByteArray::number(rows));
    mysql_close(c);
}

QByteArray consoleQuery(int rows) {
    return "SELECT * FROM big WHERE id <= " + QByteArray::number(rows);
}

QImage photo(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(1);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // One noise value serves all three channels, so it changes brightness more than
            // colour. The mask wraps: 250 + 10 becomes 4.
            const int noise = int(random.bounded(24));
            line[x] = qRgb((x * 255 / w + noise) & 255, (y * 255 / h + noise) & 255, ((x ^ y) + noise) & 255);
        }
    }
    return image;
}

QByteArray jpegOf(const QImage& image) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(75);
    writer.write(image);
    return jpeg;
}

QByteArray jpegOfAbout(qsizetype bytes) {
    int side = 200;
    for (;;) {
        QImage image(side, side * 3 / 4, QImage::Format_RGB32);
        // Seeded afresh for each size, so the same request gives the same picture in every run.
        // Unlike photo, each channel gets its own noise, which makes the JPEG larger.
        QRandomGenerator random(42);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb((x + random.bounded(64)) & 255, (y + random.bounded(64)) & 255, random.bounded(256));
        }
        const QByteArray jpeg = jpegOf(image);
        if (jpeg.size() >= bytes)
            return jpeg;
        // The side goes 200, 250, 312, 390 and so on. Each step adds about 56% more pixels, so the
        // result is never below the wanted size but can be well above it.
        side = side * 5 / 4;
    }
}

void setUpBrowserTable(const QByteArray& pictureText, int rows) {
    MYSQL record;
    MYSQL* c = connectAdmin(&record, nullptr);
    // A global value is taken up by connections opened afterwards, not by this one.
    exec(c, "SET GLOBAL max_allowed_packet = 64 * 1024 * 1024");
    exec(c, "DROP DATABASE IF EXISTS bench_browser");
    exec(c, "CREATE DATABASE bench_browser CHARACTER SET utf8mb4");
    exec(c, "USE bench_browser");
    exec(c, "CREATE TABLE user (ID INT AUTO_INCREMENT PRIMARY KEY, Name VARCHAR(100), Pass VARCHAR(100), "
            "Foto LONGTEXT) CHARACTER SET utf8mb4");
    // The text is sent once and kept in a session variable, so the inserts must use this same
    // connection. It goes in unescaped and so must hold no quote or backslash; Base64 has neither.
    exec(c, "SET @pic = '" + pictureText + "'");
    // Inserts in blocks of at most 1000 rows: 2500 rows become 1 to 1000, 1001 to 2000 and 2001 to
    // 2500.
    for (int from = 1; from <= rows; from += 1000)
        exec(c, "INSERT INTO user (Name, Pass, Foto) SELECT CONCAT('user-', seq), 'pass', @pic FROM seq_" +
                    QByteArray::number(from) + "_to_" + QByteArray::number(std::min(from + 999, rows)));
    mysql_close(c);
}

} // namespace bench
