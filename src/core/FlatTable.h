#pragma once

#include "core/GrowingBlock.h"

#include <QByteArrayView>

#include <cstdint>
#include <cstring>
#include <vector>

// Arena offsets are 64-bit and become size_t (memcpy, capacities) without a check: a 64-bit target only.
static_assert(sizeof(std::size_t) >= sizeof(std::uint64_t), "FlatTable needs a 64-bit size_t");

// A rectangle of UTF-8 texts kept in one arena plus offsets: a million cells cost one block for the bytes and
// one for the offsets, not an object per cell. A cell costs its text and four bytes. Cells are addressed
// column first, as in a grid.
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
    [[nodiscard]] qsizetype byteSize() const { return static_cast<qsizetype>(m_size); }
    // One row as forEachRow gives it: its cells' bytes one after another from `bytes`, each cell's size the
    // difference of two 32-bit ends, exact since no cell reaches 4 GiB.
    struct RowView {
        const char* bytes;
        const std::uint32_t* ends; // the low 32 bits of each cell's end
        std::uint32_t begin;       // the low 32 bits of the first cell's start
        int cols;
        [[nodiscard]] std::uint32_t cellSize(int col) const { return ends[col] - (col > 0 ? ends[col - 1] : begin); }
    };
    // On a finished table: calls visit(const RowView&) for every row in order, one pass along the arena with
    // none of cell()'s look-ups.
    template <typename Visit> void forEachRow(Visit&& visit) const {
        const char* at = m_arena.data();
        std::uint32_t previous = 0;
        const std::uint32_t* cellEnds = ends();
        for (int row = 0; row < m_rows && m_cols > 0; ++row) {
            const RowView view{at, cellEnds, previous, m_cols};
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
    void finish();

private:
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
    std::size_t m_cellLimit = 0;
    std::size_t m_appended = 0;
    bool m_fixedRows = true;
};
