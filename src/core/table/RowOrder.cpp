/*
 * Sorts and searches a table's rows, giving the result as a list of row indexes and leaving the
 * table as it is. sortedRows() first walks the table once to collect the key cells, then sorts
 * indexes by comparing what it collected; matchingRows() asks a RowMatcher about the cells of each
 * candidate row. Row 0 is left out of a sort and of a search over the whole table. Both read an
 * optional stop flag at intervals and end by throwing RowWorkStopped once it is set. The collected
 * cells are views into the table, which must stay unchanged until the sort returns.
 */
#include "core/table/RowOrder.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

namespace {

int compareBytes(QByteArrayView a, QByteArrayView b) {
    const qsizetype common = std::min(a.size(), b.size());
    // memcmp compares unsigned bytes. It is skipped for a length of 0, where an empty view's
    // pointer may be null.
    const int c = common > 0 ? std::memcmp(a.data(), b.data(), static_cast<std::size_t>(common)) : 0;
    if (c != 0)
        return c;
    // When one is the start of the other, the shorter comes first.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A number's digits: sign, the whole part without its leading zeros and the fraction without its trailing ones.
struct Digits {
    bool negative = false;
    QByteArrayView whole;
    QByteArrayView fraction;
    // Also true for "-0.00", whose zeros are all dropped, so the sign of a zero has no say.
    [[nodiscard]] bool zero() const { return whole.isEmpty() && fraction.isEmpty(); }
};

// Gives views into the text, so no digit is lost to rounding however long the number is. "
// -007.50" becomes negative, whole "7", fraction "5". Reading ends at the first character that
// does not fit, and a text without digits counts as zero.
Digits digitsOf(QByteArrayView text) {
    Digits d;
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        d.negative = text[i++] == '-';
    // Without leading zeros, a longer whole part is a larger number, which compareMagnitudes()
    // relies on.
    while (i < text.size() && text[i] == '0')
        ++i;
    const qsizetype wholeStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    d.whole = text.sliced(wholeStart, i - wholeStart);
    if (i < text.size() && text[i] == '.') {
        const qsizetype start = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        qsizetype end = i;
        // Makes "1.50" and "1.5" equal.
        while (end > start && text[end - 1] == '0')
            --end;
        d.fraction = text.sliced(start, end - start);
    }
    return d;
}

int compareMagnitudes(const Digits& a, const Digits& b) {
    // "100" is above "99" by its length alone; only equal lengths need their digits compared.
    if (a.whole.size() != b.whole.size())
        return a.whole.size() < b.whole.size() ? -1 : 1;
    const int c = compareBytes(a.whole, b.whole);
    // Fractions compare from the left, whatever their lengths: "25" is below "3", as .25 is below
    // .3, and "2" is below "25".
    return c != 0 ? c : compareBytes(a.fraction, b.fraction);
}

double doubleOf(QByteArrayView text) {
    double value = 0;
    // from_chars does not depend on the locale. A text that does not start with a number leaves
    // value at 0.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// "-838:59:59.5" as the number "-8385959.5": minutes and seconds always take two digits, so the numbers' order is
// the times' order.
int compareTimes(QByteArrayView a, QByteArrayView b) {
    // One buffer a side, since both stripped views are in use at once. "00:59:59" becomes "005959"
    // and "01:00:00" becomes "010000", compared as 5959 and 10000.
    char left[64], right[64];
    auto strip = [](QByteArrayView text, char* out) {
        qsizetype n = 0;
        for (const char c : text)
            if (c != ':' && n < 63)
                out[n++] = c;
        return QByteArrayView(out, n);
    };
    return compareDecimals(strip(a, left), strip(b, right));
}

// Throwing is the way out of std::stable_sort and forEachRow(), which have no early end; the
// unfinished list goes with the unwinding. A null stop means the work cannot be stopped.
void checkStop(const std::atomic<bool>* stop) {
    if (stop && stop->load(std::memory_order_relaxed))
        throw RowWorkStopped();
}

// Rows in the order one comparison gives, stable; the stop is read every 65,536 comparisons.
template <typename Compare>
void sortBy(std::vector<std::uint32_t>& order, bool descending, const std::atomic<bool>* stop, const Compare& compare) {
    // Outside the lambda and captured by reference, because the algorithm may copy the comparison
    // and the copies must share one count.
    std::size_t compared = 0;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        if ((++compared & 0xFFFF) == 0)
            checkStop(stop);
        const int c = compare(a, b);
        // Descending turns the test round instead of reversing the result, so equal rows keep the
        // table's order in both directions.
        return descending ? c > 0 : c < 0;
    });
}

// A sort key's cells read once: a view of each row's value and, for text, its collation key.
struct KeyColumn {
    SortKey key;
    ColumnKind kind;
    // Filled for kinds other than Text; the bytes stay in the table's arena.
    std::vector<QByteArrayView> cells;
    std::vector<unsigned char> nulls; // empty when the column holds no NULL
    // Filled for Text only, one entry for each table row including row 0.
    std::vector<QCollatorSortKey> collated;
};

} // namespace

int compareDecimals(QByteArrayView a, QByteArrayView b) {
    const Digits x = digitsOf(a), y = digitsOf(b);
    // A sign of 0 for zero makes "-0" equal to "0" and puts both between the negative and the
    // positive numbers.
    const int signX = x.zero() ? 0 : x.negative ? -1 : 1;
    const int signY = y.zero() ? 0 : y.negative ? -1 : 1;
    if (signX != signY)
        return signX < signY ? -1 : 1;
    const int magnitude = compareMagnitudes(x, y);
    // Of two negative numbers the larger magnitude comes first: -12 against -3 compares as 1 and
    // is returned as -1.
    return signX < 0 ? -magnitude : magnitude;
}

int compareCells(ColumnKind kind, QByteArrayView a, QByteArrayView b) {
    switch (kind) {
    case ColumnKind::Decimal:
        return compareDecimals(a, b);
    case ColumnKind::Float: {
        const double x = doubleOf(a), y = doubleOf(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case ColumnKind::Time:
        return compareTimes(a, b);
    case ColumnKind::Bytes:
    case ColumnKind::Binary:
        return compareBytes(a, b);
    case ColumnKind::Text:
        break;
    }
    // Makes a collator and two strings for one comparison; sortedRows() compares prepared
    // collation keys for Text instead.
    QCollator collator;
    return collator.compare(QString::fromUtf8(a), QString::fromUtf8(b));
}

std::vector<std::uint32_t> sortedRows(const FlatTable& table, const std::vector<SortKey>& keys,
                                      const std::atomic<bool>* stop) {
    // A table of four rows gives the indexes 1, 2, 3; max() covers a table without rows.
    const int rows = std::max(0, table.rowCount() - 1);
    std::vector<std::uint32_t> order(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r)
        order[static_cast<std::size_t>(r)] = static_cast<std::uint32_t>(r + 1);
    if (keys.empty() || rows < 2)
        return order;

    // Indexed by table row, so the comparison reads no look-up; row 0's entry stays unused.
    std::vector<KeyColumn> columns;
    std::optional<QCollator> collator;
    for (const SortKey& key : keys) {
        // A key for a column the table does not have is skipped. If no key is left, the comparison
        // finds all rows equal and the table's order stays.
        if (key.col < 0 || key.col >= table.colCount())
            continue;
        KeyColumn& column = columns.emplace_back();
        column.key = key;
        column.kind = table.columnKind(key.col);
        if (table.columnKind(key.col) != ColumnKind::Text)
            column.cells.resize(static_cast<std::size_t>(rows) + 1);
        if (column.kind == ColumnKind::Text) {
            if (!collator)
                collator.emplace(); // the default locale's
            column.collated.reserve(static_cast<std::size_t>(rows) + 1);
            // Stands in for row 0. The keys are added by push_back, so without it each row's key
            // would be one place too low.
            column.collated.push_back(collator->sortKey(QString()));
        }
    }
    std::size_t row = 0;
    table.forEachRow([&](const FlatTable::RowView& view) {
        if (row > 0) {
            if ((row & 0xFFF) == 0)
                checkStop(stop);
            for (KeyColumn& column : columns) {
                const int col = column.key.col;
                // The ends are low halves, and the unsigned difference stays right across a
                // multiple of 4 GiB: a begin of 0xFFFFFFF0 and an end of 0x10 are 32 bytes apart.
                // This holds while the row's cells before this one total less than 4 GiB.
                const std::uint32_t start = col > 0 ? view.ends[col - 1] : view.begin;
                const char* bytes = view.bytes + (start - view.begin);
                const QByteArrayView cell(bytes, view.cellSize(col));
                if (view.isNull(col)) {
                    // Made at the column's first NULL, with the other rows cleared. A NULL cell
                    // still gets its entry below, which keeps collated in step with the rows.
                    if (column.nulls.empty())
                        column.nulls.resize(static_cast<std::size_t>(rows) + 1);
                    column.nulls[row] = 1;
                }
                if (column.kind == ColumnKind::Text)
                    column.collated.push_back(collator->sortKey(QString::fromUtf8(cell)));
                else
                    column.cells[row] = cell;
            }
        }
        ++row;
    });
    // A table below 4096 rows has not read the flag yet, and a short sort may not read it either.
    checkStop(stop);

    // One key without NULLs, the usual click: its comparison alone, without the walk over keys and flags.
    if (columns.size() == 1 && columns.front().nulls.empty()) {
        const KeyColumn& column = columns.front();
        if (column.kind == ColumnKind::Text)
            sortBy(order, column.key.descending, stop,
                   [&](std::uint32_t a, std::uint32_t b) { return column.collated[a].compare(column.collated[b]); });
        else if (column.kind == ColumnKind::Decimal)
            sortBy(order, column.key.descending, stop,
                   [&](std::uint32_t a, std::uint32_t b) { return compareDecimals(column.cells[a], column.cells[b]); });
        else
            sortBy(order, column.key.descending, stop, [&](std::uint32_t a, std::uint32_t b) {
                return compareCells(column.kind, column.cells[a], column.cells[b]);
            });
        return order;
    }

    std::size_t compared = 0;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        if ((++compared & 0xFFFF) == 0)
            checkStop(stop);
        // The first key that tells the rows apart decides; later keys only break ties.
        for (const KeyColumn& column : columns) {
            int c;
            const bool nullA = !column.nulls.empty() && column.nulls[a] != 0;
            const bool nullB = !column.nulls.empty() && column.nulls[b] != 0;
            // NULL comes before any value and equals another NULL. The direction is applied
            // afterwards, so a descending key puts NULLs last.
            if (nullA || nullB)
                c = nullA == nullB ? 0 : nullA ? -1 : 1;
            else if (column.kind == ColumnKind::Text)
                c = column.collated[a].compare(column.collated[b]);
            else
                c = compareCells(column.kind, column.cells[a], column.cells[b]);
            if (c != 0)
                return column.key.descending ? c > 0 : c < 0;
        }
        // Equal in every key: neither comes first, and the stable sort keeps them in table order.
        return false;
    });
    return order;
}

RowMatcher::RowMatcher(const QString& needle) : m_needle(needle.toCaseFolded()) {
    bool ascii = true;
    for (const QChar c : m_needle)
        ascii = ascii && c.unicode() < 0x80;
    // m_ascii stays empty for any other needle, and cellMatches() chooses its path by that.
    if (ascii)
        m_ascii = m_needle.toLatin1();
}

namespace {

inline unsigned char lowerAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// The needle must be lower case already and not empty, since p[0] is read at once. Only the cell
// is folded. Bytes of longer UTF-8 characters are 0x80 or above, so they cannot match an ASCII
// needle by accident.
bool asciiContains(QByteArrayView hay, const QByteArray& needle) {
    const qsizetype n = needle.size();
    if (n > hay.size())
        return false;
    const auto* h = reinterpret_cast<const unsigned char*>(hay.data());
    const auto* p = reinterpret_cast<const unsigned char*>(needle.constData());
    const unsigned char first = p[0];
    // last is included: a needle as long as the cell is tried once, at 0.
    for (qsizetype i = 0, last = hay.size() - n; i <= last; ++i) {
        if (lowerAscii(h[i]) != first)
            continue;
        qsizetype k = 1;
        while (k < n && lowerAscii(h[i + k]) == p[k])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

// The only characters outside ASCII whose case folding is an ASCII letter: LONG S (s) and KELVIN SIGN (k).
bool mayFoldToAscii(QByteArrayView cell) {
    return cell.contains(QByteArrayView("\xC5\xBF")) || cell.contains(QByteArrayView("\xE2\x84\xAA"));
}

} // namespace

// Tries the cheap tests first and decodes the cell to UTF-16 only when they cannot settle the
// answer.
bool RowMatcher::cellMatches(QByteArrayView cell) const {
    if (m_needle.isEmpty())
        return true;
    if (!m_ascii.isEmpty()) {
        if (asciiContains(cell, m_ascii))
            return true;
        // The byte search has failed, so only a character that folds into ASCII could still make a
        // match.
        if (!mayFoldToAscii(cell))
            return false;
    } else if (cell.size() < m_needle.size()) {
        return false; // a UTF-16 unit takes at least one byte
    }
    // Kept between calls, so that most cells need no allocation, and one for each thread, so that
    // searches running side by side do not share it.
    thread_local QString buffer;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const qsizetype space = decoder.requiredSpace(cell.size());
    if (buffer.size() < space)
        buffer.resize(space);
    QChar* end = decoder.appendToBuffer(buffer.data(), cell);
    // The view ends where the decoder stopped; behind that the buffer may hold text of an earlier,
    // longer cell.
    return QStringView(buffer.data(), end).contains(m_needle, Qt::CaseInsensitive);
}

bool RowMatcher::rowMatches(const FlatTable& table, int row) const {
    // Looks each cell up on its own, which suits rows picked in any order. A NULL cell has no
    // bytes and matches only an empty needle.
    for (int col = 0; col < table.colCount(); ++col)
        if (cellMatches(table.cell(col, row)))
            return true;
    return false;
}

std::vector<std::uint32_t> matchingRows(const FlatTable& table, const std::vector<std::uint32_t>* rows,
                                        const RowMatcher& matcher, const std::atomic<bool>* stop) {
    std::vector<std::uint32_t> found;
    // A given list is searched in its own order, so a sorted list stays sorted in the result, and
    // row 0 is searched if the list names it.
    if (rows) {
        std::size_t seen = 0;
        for (const std::uint32_t row : *rows) {
            if ((++seen & 0xFFF) == 0)
                checkStop(stop);
            if (matcher.rowMatches(table, static_cast<int>(row)))
                found.push_back(row);
        }
    } else {
        std::uint32_t row = 0;
        table.forEachRow([&](const FlatTable::RowView& view) {
            if (row > 0) {
                if ((row & 0xFFF) == 0)
                    checkStop(stop);
                const char* at = view.bytes;
                for (int col = 0; col < view.cols; ++col) {
                    const std::uint32_t size = view.cellSize(col);
                    if (matcher.cellMatches(QByteArrayView(at, size))) {
                        found.push_back(row);
                        // One matching cell is enough, and the row must be listed only once.
                        // forEachRow() keeps its own position, so leaving the cells early does not
                        // disturb the next row.
                        break;
                    }
                    at += size;
                }
            }
            ++row;
        });
    }
    // A stop set since the last reading still ends in the exception, not in a result.
    checkStop(stop);
    found.shrink_to_fit();
    return found;
}
