// The SQL memo's colours cost nothing a user can feel: the memo's figures with highlighting on, beside the same
// memo without it (the floor), on the offscreen platform in this process. A 1 MB line shown, a line appended
// after it, a key at the end of a 1 MB statement, a key in the middle of 100,000 lines, and keys after an
// opening quote at the top of them; each key is timed from the key press until the memo is painted again,
// the median of a run of keys. Exits 1 when a target is missed. Needs no server.
#include "BenchSupport.h"
#include "toolkit/memo/Memo.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace bench;

namespace {

constexpr int Keys = 20;

struct Figure {
    double ours;
    double floor;
};

// A memo the size of a roomy console, with or without colours.
std::unique_ptr<Memo> memoOf(bool highlighted) {
    auto memo = std::make_unique<Memo>();
    if (highlighted)
        memo->setHighlighter(std::make_unique<MemoHighlight>());
    memo->resize(800, 600);
    memo->show();
    QApplication::processEvents();
    return memo;
}

void type(Memo& memo, QChar key) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(key));
    QApplication::sendEvent(&memo, &press);
    memo.viewport()->repaint();
}

// The best of three of `measure` after `prepare` (not timed), with and without colours.
Figure measured(const std::function<void(Memo&)>& prepare, const std::function<double(Memo&)>& measure) {
    Figure figure{1e18, 1e18};
    for (int run = 0; run < 3; ++run) {
        for (const bool highlighted : {true, false}) {
            const auto memo = memoOf(highlighted);
            prepare(*memo);
            memo->viewport()->repaint();
            const double ms = measure(*memo);
            double& best = highlighted ? figure.ours : figure.floor;
            best = std::min(best, ms);
        }
    }
    return figure;
}

// The median key of a run of keys: on shared cores the worst one mostly measures the scheduler (the floor's
// worst key varies as much as ours).
double medianKey(Memo& memo, const QString& keys) {
    std::vector<double> times;
    for (const QChar key : keys)
        times.push_back(timeMs([&] { type(memo, key); }));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(Targets& targets, const char* what, const Figure& figure, double limit) {
    std::printf("  %s: %.2f ms with colours, %.2f ms without (floor), %.2fx\n", what, figure.ours, figure.floor,
                figure.ours / std::max(0.01, figure.floor));
    targets.atMost(what, figure.ours, limit, "ms");
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Targets targets;

    const QString line = QStringLiteral("insert into t values ") +
                         QStringLiteral("(1,'some text',2.5),").repeated(1024 * 1024 / 20) + QStringLiteral("(0,'',0)");
    const QString lines = QStringLiteral("insert into t values (1, 'a', \"b\"); -- row\n").repeated(100000);
    const QString keys = QStringLiteral("abcdefghijklmnopqrst").left(Keys);

    std::printf("SQL memo, %lld-character line, 100,000 lines of %lld characters:\n",
                static_cast<long long>(line.size()), static_cast<long long>(lines.size()));
    report(targets, "a 1 MB line shown",
           measured([](Memo&) {},
                    [&](Memo& memo) {
                        return timeMs([&] {
                            memo.setPlainText(line);
                            memo.viewport()->repaint();
                        });
                    }),
           10);
    report(targets, "a line appended after a 1 MB line, shown at the end",
           measured(
               [&](Memo& memo) {
                   memo.setPlainText(line);
                   memo.moveCursor(QTextCursor::End);
               },
               [&](Memo& memo) {
                   return timeMs([&] {
                       memo.appendPlainText(QStringLiteral("select 1;"));
                       memo.viewport()->repaint();
                   });
               }),
           15);
    report(targets, "a key at the end of a 1 MB statement, median of 20",
           measured(
               [&](Memo& memo) {
                   memo.setPlainText(line);
                   memo.moveCursor(QTextCursor::End);
               },
               [&](Memo& memo) { return medianKey(memo, keys); }),
           16);
    report(targets, "a key in the middle of 100,000 lines, median of 20",
           measured(
               [&](Memo& memo) {
                   memo.setPlainText(lines);
                   memo.setCursorPosition(lines.size() / 2);
               },
               [&](Memo& memo) { return medianKey(memo, keys); }),
           16);
    report(targets, "an opening quote at the top of 100,000 lines, then 20 keys, median",
           measured([&](Memo& memo) { memo.setPlainText(lines); },
                    [&](Memo& memo) { return medianKey(memo, QStringLiteral("'") + keys); }),
           16);
    // Not a target: the first view of the end of 100,000 lines lexes all of them once; later views and keys
    // start from the states kept.
    const Figure end = measured([&](Memo& memo) { memo.setPlainText(lines); },
                                [&](Memo& memo) {
                                    return timeMs([&] {
                                        memo.moveCursor(QTextCursor::End);
                                        memo.viewport()->repaint();
                                    });
                                });
    std::printf("  the end of 100,000 lines first shown (for information): %.2f ms with colours, %.2f ms without, "
                "%.2fx\n",
                end.ours, end.floor, end.ours / std::max(0.01, end.floor));
    return targets.exitCode();
}
