/*
 * Keeps a table's cell bytes in one arena and finds a cell by the ends stored for it and for the
 * cell before. begin() sets the shape and the cell limit, each append adds one end, and finish()
 * settles the row count, gives the cells not appended an end too and trims the blocks. Positions
 * are 64-bit while the stored ends are 32-bit, so reading and checking go through end(), which
 * takes the high half from m_wraps.
 */
#include "core/table/FlatTable.h"

#include <algorithm>
#include <limits>
#include <utility>

FlatTable::FlatTable(int cols, int rows) {
    begin(cols, rows);
    finish();
}

FlatTable& FlatTable::operator=(FlatTable&& other) noexcept {
    if (this != &other) {
        // The counts are reset along with the blocks, so that the source's sizes match the memory
        // it no longer has; m_fixedRows returns to true, its value in a new table.
        m_cols = std::exchange(other.m_cols, 0);
        m_rows = std::exchange(other.m_rows, 0);
        m_arena = std::move(other.m_arena);
        m_size = std::exchange(other.m_size, 0);
        m_ends = std::move(other.m_ends);
        m_endsCapacity = std::exchange(other.m_endsCapacity, 0);
        m_wraps = std::exchange(other.m_wraps, {});
        m_nulls = std::exchange(other.m_nulls, {});
        m_kinds = std::exchange(other.m_kinds, {});
        m_cellLimit = std::exchange(other.m_cellLimit, 0);
        m_appended = std::exchange(other.m_appended, 0);
        m_fixedRows = std::exchange(other.m_fixedRows, true);
        m_sourceTable = std::exchange(other.m_sourceTable, {});
    }
    return *this;
}

std::uint64_t FlatTable::end(std::size_t index) const {
    // upper_bound counts the entries at or below index, so the cell that crossed is counted
    // itself. With m_wraps {7}, cell 6 gets a high half of 0 and cell 7 gets 1.
    const std::uint64_t high =
        m_wraps.empty() ? 0 : std::upper_bound(m_wraps.cbegin(), m_wraps.cend(), index) - m_wraps.cbegin();
    return high << 32 | ends()[index];
}

QByteArrayView FlatTable::cell(int col, int row) const {
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows)
        return {};
    // Widened before multiplying: the product of two ints could overflow an int.
    const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(m_cols) + col;
    const std::uint64_t start = index == 0 ? 0 : end(index - 1);
    return QByteArrayView(m_arena.data() + start, static_cast<qsizetype>(end(index) - start));
}

bool FlatTable::isNull(int col, int row) const {
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows)
        return false;
    const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(m_cols) + col;
    // While building, the flags may stop before this cell; a cell past them is not NULL.
    return index / 8 < m_nulls.size() && (m_nulls[index / 8] >> (index % 8) & 1) != 0;
}

void FlatTable::setColumnKind(int col, ColumnKind kind) {
    if (col < 0 || col >= m_cols)
        return;
    // Made at the first call, with Text for the columns not set.
    if (m_kinds.size() < static_cast<std::size_t>(m_cols))
        m_kinds.resize(static_cast<std::size_t>(m_cols), ColumnKind::Text);
    m_kinds[static_cast<std::size_t>(col)] = kind;
}

void FlatTable::appendNull() {
    // Tested here as well as in append(): a cell that append() ignores must not leave a flag
    // behind.
    if (m_appended == m_cellLimit)
        return;
    // Taken first, because append() moves m_appended on.
    const std::size_t index = m_appended;
    append(nullptr, 0);
    if (index / 8 >= m_nulls.size())
        m_nulls.resize(index / 8 + 1); // new bytes cleared; the capacity grows geometrically
    // Cell 10 sets bit 2 of byte 1.
    m_nulls[index / 8] = static_cast<unsigned char>(m_nulls[index / 8] | 1 << (index % 8));
}

void FlatTable::begin(int cols, int rows) {
    *this = FlatTable();
    m_cols = std::max(cols, 0);
    m_rows = std::max(rows, 0);
    m_cellLimit = static_cast<std::size_t>(m_cols) * static_cast<std::size_t>(m_rows);
    growEnds(m_cellLimit);
}

void FlatTable::begin(int cols) {
    begin(cols, 0);
    // Has to follow the two-argument begin(), whose reset sets m_fixedRows to true.
    m_fixedRows = false;
    m_cellLimit = static_cast<std::size_t>(m_cols) * static_cast<std::size_t>(std::numeric_limits<int>::max());
}

void FlatTable::finish() {
    if (!m_fixedRows) {
        const std::size_t cols = static_cast<std::size_t>(m_cols);
        // Rounds up to whole rows: 7 cells in 3 columns make (7 + 2) / 3 = 3 rows, the last with
        // two empty cells.
        m_rows = cols == 0 ? 0 : static_cast<int>((m_appended + cols - 1) / cols);
        m_cellLimit = static_cast<std::size_t>(m_rows) * cols;
        m_fixedRows = true;
    }
    // Drop the growth slack: both blocks shrink in place.
    m_ends.setCapacity(m_cellLimit * sizeof(std::uint32_t));
    m_endsCapacity = m_cellLimit;
    // Equal ends make these cells empty. The resize has to come first, as completing the last row
    // can need more room than there was: 1024 cells in 3 columns become 1026.
    std::fill(ends() + m_appended, ends() + m_cellLimit, static_cast<std::uint32_t>(m_size));
    m_appended = m_cellLimit;
    m_arena.setCapacity(static_cast<std::size_t>(m_size));
    if (!m_nulls.empty()) {
        // Every cell's flag readable, without a bound check for the rows' visits.
        m_nulls.resize((m_cellLimit + 7) / 8);
        m_nulls.shrink_to_fit();
    }
}

bool FlatTable::check() const {
    const std::size_t cols = static_cast<std::size_t>(m_cols);
    const std::size_t rows = static_cast<std::size_t>(m_rows);
    if (m_cols < 0 || m_rows < 0 || m_appended > m_cellLimit || m_appended > m_endsCapacity ||
        m_size > m_arena.capacity() || (m_fixedRows && m_cellLimit != cols * rows))
        return false;
    if (m_nulls.size() > (m_cellLimit + 7) / 8)
        return false;
    if (!std::is_sorted(m_wraps.cbegin(), m_wraps.cend()) || m_wraps.size() != (m_size >> 32))
        return false;
    std::uint64_t previous = 0;
    for (std::size_t index = 0; index < m_appended; ++index) {
        const std::uint64_t at = end(index);
        const bool null = index / 8 < m_nulls.size() && (m_nulls[index / 8] >> (index % 8) & 1) != 0;
        // Ends may repeat, which is an empty cell, but not go back; a NULL cell must end where the
        // previous one does.
        if (at < previous || (null && at != previous))
            return false;
        previous = at;
    }
    if (previous != m_size)
        return false;
    // No flag set past the appended cells.
    for (std::size_t index = m_appended; index < m_nulls.size() * 8; ++index)
        if ((m_nulls[index / 8] >> (index % 8) & 1) != 0)
            return false;
    return true;
}

void FlatTable::growEnds(std::size_t cells) {
    // Exactly the shape when it is known; by half again while rows arrive.
    const std::size_t capacity =
        m_fixedRows ? cells : std::max({cells, m_endsCapacity + m_endsCapacity / 2, std::size_t(1024)});
    m_ends.setCapacity(capacity * sizeof(std::uint32_t));
    // Counted in cells as asked for, though the block itself may have rounded up to more.
    m_endsCapacity = capacity;
}

void FlatTable::growArena(std::uint64_t bytes) {
    const std::uint64_t capacity = m_arena.capacity();
    // Growing by half again keeps the number of resizes low when many small cells arrive.
    m_arena.setCapacity(static_cast<std::size_t>(std::max({bytes, capacity + capacity / 2, std::uint64_t(4096)})));
}

// Called before append() moves m_size and m_appended on, so m_appended is still the index of the
// cell that crosses.
void FlatTable::noteWraps(std::uint64_t size) {
    for (std::uint64_t high = m_size >> 32; high < size >> 32; ++high)
        m_wraps.push_back(m_appended);
}
