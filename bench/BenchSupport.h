#pragma once

// What every benchmark shares: reading the process's memory figures, best-of timing, the administrator's
// connection to the sandbox server, the floors that more than one benchmark measures against, the target
// lines, letting a window settle, and the data the benchmarks work on (the console's big table, pictures, the
// browser's table).
#include "core/picture/PictureFit.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>

#include <mysql.h>

#include <functional>
#include <utility>

namespace bench {

// A field of /proc/self/status ("VmRSS:", "RssAnon:", "VmHWM:", ...) in KiB; -1 when it cannot be read.
long long statusKiB(const char* field);

// Resets the peak resident size (VmHWM) to the current one; false where the kernel does not allow it.
bool resetPeak();

// The time of one call, in milliseconds.
double timeMs(const std::function<void()>& once);

// The best time of `runs` calls, in milliseconds.
double bestMs(const std::function<void()>& once, int runs = 3);

// The best time of calls repeated until about `budgetSeconds` have passed (at least three), in milliseconds.
double bestMsWithin(const std::function<void()>& once, double budgetSeconds);
// The longest interval between firings of a 10 ms timer on the GUI thread while work runs, until it has ended
// and what it posted has run.
double longestGapMs(const std::function<void()>& work);

// Ours and the floor taken in turns, so that neither profits from the server's caches warmed by the other:
// the best time of each, in milliseconds.
std::pair<double, double> bestOfAlternating(const std::function<void()>& ours, const std::function<void()>& floor,
                                            int runs = 3);

// Prints what failed with the connection's error and ends the benchmark.
[[noreturn]] void fail(const char* what, MYSQL* connection);

// The sandbox server's administrator (root, no password) on record, to database db (may be null). With tls
// it asks for TLS the way the program does when nothing is configured: whenever the server offers it.
MYSQL* connectAdmin(MYSQL* record, const char* db, bool tls = false);

// Runs a statement and drops its result; ends the benchmark on an error.
void exec(MYSQL* connection, const QByteArray& sql);

// The first cell of a statement's first row as a number.
long long value(MYSQL* connection, const QByteArray& sql);

// A bare client's run of a statement: connect over TLS as the program asks for it, send the statement, stream
// the result as the program does (mysql_use_result), touch every cache line of every value, close. Returns the
// bytes of the values read.
unsigned long long bareStreamedRun(const char* db, const QByteArray& sql);

// Target lines: each prints its figure, the target and "met" or "MISSED", and remembers a miss.
class Targets {
public:
    // ours <= limit
    bool atMost(const char* what, double ours, double limit, const char* unit = "x");
    // ours < limit
    bool below(const char* what, double ours, double limit, const char* unit = "x");
    // ours >= limit (a rate)
    bool atLeast(const char* what, double ours, double limit, const char* unit);
    [[nodiscard]] bool met() const { return m_met; }
    // The benchmark's exit status.
    [[nodiscard]] int exitCode() const { return m_met ? 0 : 1; }

private:
    bool line(const char* what, double ours, const char* op, double limit, const char* unit, bool ok);
    bool m_met = true;
};

// The floor for showing a Foto text in a view: the program's own Base64 decode, then libjpeg-turbo's
// TurboJPEG decode of the bytes at the smallest of its n/8 scales that covers the size the fit draws, then the
// same smooth scaling to that size that the program ends with. A null image when the bytes are no JPEG picture.
QImage floorPictureFromText(QByteArrayView text, const PictureFit& fit);

// TurboJPEG's decode alone of JPEG bytes at the smallest of its n/8 scales that covers drawn.
QImage turboJpegDecode(QByteArrayView jpeg, QSize drawn);

// Until nothing is left to lay out or paint.
void settle();

// The console's big result: table big in database bench_console, ids 1 to rows and nine short text columns, two of
// them NULL in one row of ten each, so that the NULL flags are part of the figures.
inline constexpr const char* ConsoleDatabase = "bench_console";
void setUpConsoleTable(int rows);
// The console's statement for the first rows of that table.
QByteArray consoleQuery(int rows);

// A photo-like picture: smooth shading with fine noise, so that its JPEG is of a camera's size.
QImage photo(int w, int h);
// The picture as a JPEG of quality 75.
QByteArray jpegOf(const QImage& image);
// A noisy picture compresses badly, so its JPEG reaches about the wanted size.
QByteArray jpegOfAbout(qsizetype bytes);

// The browser's table: user in database bench_browser, rows records each with this picture text.
inline constexpr const char* BrowserDatabase = "bench_browser";
void setUpBrowserTable(const QByteArray& pictureText, int rows);
// The browser benchmarks' pictures, JPEG bytes and Foto text: about 200 KB for every row of the table (which
// is how a kept table is recognised) and 2 MB for an update.
struct BrowserPictures {
    QByteArray small = jpegOfAbout(200 * 1024);
    QByteArray big = jpegOfAbout(2 * 1024 * 1024);
    QByteArray smallText = small.toBase64() + "\r\n";
    QByteArray bigText = big.toBase64() + "\r\n";
};

} // namespace bench
