#pragma once

#include "core/table/FlatTable.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

// Orders and picks a table's rows without touching the table: the answer is a list of row numbers. Row 0
// holds the field names and takes part in neither.

struct SortKey {
    int col = 0;
    bool descending = false;
    bool operator==(const SortKey& other) const { return col == other.col && descending == other.descending; }
};

// Raised from a sort or a filter whose stop flag was set: the rows it was making are dropped.
class RowWorkStopped : public std::runtime_error {
public:
    RowWorkStopped() : std::runtime_error("stopped") {}
};

// How two values of a column compare, by its kind: negative, 0 or positive. (NULLs are the caller's: they come
// first.)
[[nodiscard]] int compareCells(ColumnKind kind, QByteArrayView a, QByteArrayView b);
// Numbers as the server writes them ("-12.50", "3"), exactly, whatever their length.
[[nodiscard]] int compareDecimals(QByteArrayView a, QByteArrayView b);

// Rows 1 and on, stably sorted by the keys in turn (the first decides, the next only among its equals); text
// columns by the collation of the default locale. Checks stop now and then and raises RowWorkStopped once it
// is set.
[[nodiscard]] std::vector<std::uint32_t> sortedRows(const FlatTable& table, const std::vector<SortKey>& keys,
                                                    const std::atomic<bool>* stop = nullptr);

// Whether any cell of a row contains a text, case-insensitively in any script. Made once per text; match() reads
// the table from any thread.
class RowMatcher {
public:
    explicit RowMatcher(const QString& needle);
    [[nodiscard]] bool empty() const { return m_needle.isEmpty(); }
    [[nodiscard]] bool cellMatches(QByteArrayView cell) const;
    [[nodiscard]] bool rowMatches(const FlatTable& table, int row) const;

private:
    QString m_needle;
    QByteArray m_ascii; // the needle in lower case when it is all ASCII, else empty
};

// The rows of `rows` (in their order; null: rows 1 and on) that match; stop as for sortedRows.
[[nodiscard]] std::vector<std::uint32_t> matchingRows(const FlatTable& table, const std::vector<std::uint32_t>* rows,
                                                      const RowMatcher& matcher,
                                                      const std::atomic<bool>* stop = nullptr);
