#pragma once

#include "core/table/GrowingBlock.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <cstring>
#include <vector>

// Arena offsets are 64-bit and become size_t (memcpy, capacities) without a check: a 64-bit target only.
static_assert(sizeof(std::size_t) >= sizeof(std::uint64_t), "FlatTable needs a 64-bit size_t");

// How a column's values compare, from the type the server reported for it.
enum class ColumnKind : std::uint8_t {
    Text,    // by the user's collation
    Decimal, // integers and fixed-point numbers, exactly as their digits read
    Float,   // floating-point numbers, as doubles
    Time,    // TIME: signed hours, minutes and seconds, compared as the number their digits make
    Bytes,   // dates, date-times and years: their text order is their order
    Binary,  // values of the binary character set and BIT: compared as Bytes, copied as bytes
};

// A rectangle of values kept in one arena plus offsets: a million cells cost one block for the bytes and one
// for the offsets, not an object per cell. A cell costs its bytes (any bytes: texts are UTF-8, binary values
// are kept whole, NULs included) and four bytes; once a cell is NULL, every cell costs one bit more for the
// NULL flags. A NULL cell holds no bytes. Cells are addressed column first, as in a grid.
class FlatTable {
public:
    FlatTable() = default;
    // cols × rows empty cells.
    FlatTable(int cols, int rows);
    FlatTable(FlatTable&& other) noexcept { *this = std::move(other); }
    // Leaves `other` an empty table.
    FlatTable& operator=(FlatTable&& other) noexcept;

    [[nodiscard]] int colCount() const { return m_cols; }
    [[nodiscard]] int rowCount() const { return m_rows; }
    [[nodiscard]] QByteArrayView cell(int col, int row) const;
    // Whether the cell was appended as SQL NULL.
    [[nodiscard]] bool isNull(int col, int row) const;
    // Text unless set; one byte a column.
    [[nodiscard]] ColumnKind columnKind(int col) const {
        return col >= 0 && static_cast<std::size_t>(col) < m_kinds.size() ? m_kinds[static_cast<std::size_t>(col)]
                                                                          : ColumnKind::Text;
    }
    void setColumnKind(int col, ColumnKind kind);
    [[nodiscard]] qsizetype byteSize() const { return static_cast<qsizetype>(m_size); }
    // One row as forEachRow gives it: its cells' bytes one after another from `bytes`, each cell's size the
    // difference of two 32-bit ends, exact since no cell reaches 4 GiB.
    struct RowView {
        const char* bytes;
        const std::uint32_t* ends; // the low 32 bits of each cell's end
        std::uint32_t begin;       // the low 32 bits of the first cell's start
        int cols;
        const unsigned char* nulls; // the table's NULL flags, one bit a cell; null when no cell is NULL
        std::size_t first;          // the index of the row's first cell
        [[nodiscard]] std::uint32_t cellSize(int col) const { return ends[col] - (col > 0 ? ends[col - 1] : begin); }
        [[nodiscard]] bool isNull(int col) const {
            const std::size_t index = first + static_cast<std::size_t>(col);
            return nulls && (nulls[index >> 3] >> (index & 7) & 1) != 0;
        }
    };
    // On a finished table: calls visit(const RowView&) for every row in order, one pass along the arena with
    // none of cell()'s look-ups.
    template <typename Visit> void forEachRow(Visit&& visit) const {
        Q_ASSERT(finished());
        const char* at = m_arena.data();
        std::uint32_t previous = 0;
        const std::uint32_t* cellEnds = ends();
        const unsigned char* nulls = m_nulls.empty() ? nullptr : m_nulls.data();
        std::size_t first = 0;
        for (int row = 0; row < m_rows && m_cols > 0; ++row, first += static_cast<std::size_t>(m_cols)) {
            const RowView view{at, cellEnds, previous, m_cols, nulls, first};
            visit(view);
            for (int col = 0; col < m_cols; ++col)
                at += view.cellSize(col);
            previous = cellEnds[m_cols - 1];
            cellEnds += m_cols;
        }
    }

    // Building: start with the shape, then append cells row by row, left to right, then finish(). With a row
    // count, cells past it are ignored and cells not appended stay empty. Without one, the table has as many
    // rows as were begun (the last one completed with empty cells), at most the largest int; cells past that
    // are ignored.
    void begin(int cols, int rows);
    void begin(int cols);
    void append(const char* text, qsizetype length) {
        // A cell's size is the difference of two 32-bit ends.
        Q_ASSERT(length < (qsizetype(1) << 32));
        if (m_appended == m_cellLimit)
            return;
        if (m_appended == m_endsCapacity)
            growEnds(m_appended + 1);
        const std::uint64_t size = m_size + static_cast<std::uint64_t>(length > 0 ? length : 0);
        if (size != m_size) {
            if (size > m_arena.capacity())
                growArena(size);
            std::memcpy(m_arena.data() + m_size, text, static_cast<std::size_t>(size - m_size));
            if ((size >> 32) != (m_size >> 32))
                noteWraps(size);
            m_size = size;
        }
        ends()[m_appended++] = static_cast<std::uint32_t>(size);
    }
    void append(QByteArrayView text) { append(text.data(), text.size()); }
    // An SQL NULL: a cell with no bytes and its NULL flag set.
    void appendNull();
    void finish();

    // Whether the layout holds, while building and once finished: each cell ends where the next starts or
    // before (the 32-bit ends with their wraps ascending, the last at the arena's size), no more cells than
    // the shape allows (all of them once finished), NULL flags only on appended cells, each holding no bytes.
    // Walks every cell: for tests, after each edit.
    [[nodiscard]] bool check() const;

    // The table the result's values come from, as the server names it, when every column comes from the same
    // one (empty otherwise): what a copy as INSERT statements names.
    void setSourceTable(QByteArray name) { m_sourceTable = std::move(name); }
    [[nodiscard]] const QByteArray& sourceTable() const { return m_sourceTable; }

private:
    [[nodiscard]] bool finished() const { return m_fixedRows && m_appended == m_cellLimit; }
    [[nodiscard]] std::uint32_t* ends() const { return reinterpret_cast<std::uint32_t*>(m_ends.data()); }
    [[nodiscard]] std::uint64_t end(std::size_t index) const;
    void growEnds(std::size_t cells);
    void growArena(std::uint64_t bytes);
    void noteWraps(std::uint64_t size);

    int m_cols = 0;
    int m_rows = 0;
    GrowingBlock m_arena;
    std::uint64_t m_size = 0;
    // The low 32 bits of each cell's end, row-major; cell i starts where cell i - 1 ends, or at 0.
    GrowingBlock m_ends;
    std::size_t m_endsCapacity = 0;
    // Index of each cell whose end passed one more multiple of 4 GiB, in order: the high bits of an end are the
    // number of entries up to its index. So four bytes a cell address any arena.
    std::vector<std::size_t> m_wraps;
    // One bit a cell, bit i % 8 of byte i / 8 for cell i; made at the first NULL, so a result without one
    // costs nothing. While building it covers the cells up to the last NULL; finish() makes it cover all. On the
    // heap, not in huge pages: at a 32nd of the offsets' size, a huge page would mostly stay empty.
    std::vector<unsigned char> m_nulls;
    std::vector<ColumnKind> m_kinds;
    std::size_t m_cellLimit = 0;
    std::size_t m_appended = 0;
    bool m_fixedRows = true;
    QByteArray m_sourceTable;
};
