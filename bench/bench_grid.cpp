// Sorting and filtering the result grid's rows: 1,000,000 rows × 10 columns, sorted by a text and by an integer
// column and filtered by a fragment, each against its floor in the same run (std::stable_sort of the row
// numbers with the same comparison over the same cells; the same match as a bare loop over the table's bytes);
// the memory the order and the filter take a row; a key in the find bar on a 10,000-row result, painted; the
// longest the GUI thread goes without painting while the grid sorts and finds its million rows.
// Exits non-zero when a target is missed.
#include "BenchSupport.h"
#include "core/table/FlatTable.h"
#include "core/table/RowOrder.h"
#include "toolkit/StringGrid.h"

#include <QApplication>
#include <QCollator>
#include <QCollatorSortKey>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>

using namespace bench;

namespace {

constexpr int Cols = 10;
constexpr int IntCol = 1, TextCol = 2;

FlatTable makeTable(int rows) {
    static const char* const words[] = {"Петров", "Иванов", "Émile", "zeta", "Андреев", "alpha", "ёлка", "Ñandú"};
    FlatTable table;
    table.begin(Cols, rows + 1);
    for (int c = 0; c < Cols; ++c)
        table.append(QByteArray("c") + QByteArray::number(c));
    std::uint64_t seed = 12345;
    auto next = [&seed] { return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL, seed >> 33; };
    for (int r = 1; r <= rows; ++r) {
        table.append(QByteArray::number(r));
        table.append(QByteArray::number(static_cast<qint64>(next() % 2000000) - 1000000));
        table.append(QByteArray(words[next() % 8]) + ' ' + QByteArray::number(next() % 100000));
        for (int c = 3; c < Cols; ++c)
            table.append(QByteArray::number(next() % 1000000000, 16));
    }
    table.finish();
    table.setColumnKind(0, ColumnKind::Decimal);
    table.setColumnKind(IntCol, ColumnKind::Decimal);
    return table;
}

std::vector<QByteArrayView> columnCells(const FlatTable& table, int col) {
    std::vector<QByteArrayView> cells;
    cells.reserve(static_cast<std::size_t>(table.rowCount()));
    table.forEachRow([&](const FlatTable::RowView& view) {
        const std::uint32_t start = col > 0 ? view.ends[col - 1] : view.begin;
        cells.emplace_back(view.bytes + (start - view.begin), view.cellSize(col));
    });
    return cells;
}

std::vector<std::uint32_t> rowNumbers(const FlatTable& table) {
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(table.rowCount() - 1));
    std::iota(rows.begin(), rows.end(), 1u);
    return rows;
}

bool report(const char* what, double ours, double floor, double limit) {
    const bool met = ours <= floor * limit;
    std::printf("%-28s ours %8.1f ms  floor %8.1f ms  ratio %.2f (≤ %.1f) %s\n", what, ours, floor, ours / floor, limit,
                met ? "ok" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool met = true;
    const FlatTable table = makeTable(1'000'000);

    std::size_t sink = 0;
    auto [intOurs, intFloor] = bestOfAlternating(
        [&] {
            sink += sortedRows(table, {SortKey{IntCol, false}}).front();
        },
        [&] {
            const std::vector<QByteArrayView> cells = columnCells(table, IntCol);
            std::vector<std::uint32_t> rows = rowNumbers(table);
            std::stable_sort(rows.begin(), rows.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return compareDecimals(cells[a], cells[b]) < 0; });
            sink += rows.front();
        });
    met &= report("sort by an integer column", intOurs, intFloor, 1.3);

    auto [textOurs, textFloor] = bestOfAlternating(
        [&] {
            sink += sortedRows(table, {SortKey{TextCol, false}}).front();
        },
        [&] {
            QCollator collator;
            std::vector<QCollatorSortKey> keys;
            keys.reserve(static_cast<std::size_t>(table.rowCount()));
            for (const QByteArrayView cell : columnCells(table, TextCol))
                keys.push_back(collator.sortKey(QString::fromUtf8(cell)));
            std::vector<std::uint32_t> rows = rowNumbers(table);
            std::stable_sort(rows.begin(), rows.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return keys[a].compare(keys[b]) < 0; });
            sink += rows.front();
        },
        2);
    met &= report("sort by a text column", textOurs, textFloor, 1.3);

    for (const QString& needle : {QStringLiteral("ab1"), QStringLiteral("ПЕТ")}) {
        const RowMatcher matcher(needle);
        auto [ours, floor] = bestOfAlternating([&] { sink += matchingRows(table, nullptr, matcher).size(); },
                                               [&] {
                                                   std::size_t found = 0;
                                                   std::uint32_t row = 0;
                                                   table.forEachRow([&](const FlatTable::RowView& view) {
                                                       const char* at = view.bytes;
                                                       bool hit = false;
                                                       for (int c = 0; c < view.cols; ++c) {
                                                           const std::uint32_t size = view.cellSize(c);
                                                           hit = hit || matcher.cellMatches({at, size});
                                                           at += size;
                                                       }
                                                       found += row++ > 0 && hit;
                                                   });
                                                   sink += found;
                                               });
        met &= report(qPrintable(QStringLiteral("filter by \"%1\"").arg(needle)), ours, floor, 1.3);
    }

    // The grid's own lists after a sort and a filter that keeps every row: the most they take.
    {
        std::vector<std::uint32_t> order = sortedRows(table, {SortKey{IntCol, false}});
        const std::vector<std::uint32_t> shown = matchingRows(table, &order, RowMatcher(QStringLiteral("c")));
        const double perRow =
            double((order.capacity() + shown.capacity()) * sizeof(std::uint32_t)) / double(table.rowCount() - 1);
        const bool ok = perRow <= 8.0;
        std::printf("%-28s %.2f bytes a row (≤ 8) %s\n", "order and filter memory", perRow, ok ? "ok" : "MISSED");
        met &= ok;
    }

    // A key in the find bar on 10,000 rows, until the grid has painted the answer.
    {
        StringGrid grid;
        grid.resize(1000, 700);
        grid.setTable(makeTable(10'000));
        grid.show();
        if (!QTest::qWaitForWindowExposed(&grid))
            return 1;
        grid.openFindBar();
        QLineEdit* edit = grid.findEdit();
        const double ms = bestMsWithin(
                              [&] {
                                  QTest::keyClick(edit, Qt::Key_A);
                                  grid.viewport()->repaint();
                                  QTest::keyClick(edit, Qt::Key_Backspace);
                                  grid.viewport()->repaint();
                              },
                              2.0) /
                          2;
        const bool ok = ms <= 16.0;
        std::printf("%-28s %.2f ms (≤ 16) %s\n", "find bar key, 10,000 rows", ms, ok ? "ok" : "MISSED");
        met &= ok;
    }
    // A click on a header and a find over the million rows in the real grid: the window keeps painting.
    {
        StringGrid grid;
        grid.resize(1000, 700);
        grid.setTable(makeTable(1'000'000));
        grid.show();
        if (!QTest::qWaitForWindowExposed(&grid))
            return 1;
        const double sortGap = longestGapMs([&] { grid.sortByColumn(TextCol, false); });
        grid.openFindBar();
        const double findGap = longestGapMs([&] { QTest::keyClicks(grid.findEdit(), QStringLiteral("ab1")); });
        if (grid.sortKeys().empty() || grid.shownRowCount() >= 1'000'000)
            return 1;
        for (const auto& [what, gap] :
             {std::pair{"sort, longest GUI gap", sortGap}, {"find, longest GUI gap", findGap}}) {
            const bool ok = gap <= 100.0;
            std::printf("%-28s %.1f ms (≤ 100) %s\n", what, gap, ok ? "ok" : "MISSED");
            met &= ok;
        }
    }
    std::printf("(%zu)\n", sink % 10);
    return met ? 0 : 1;
}
