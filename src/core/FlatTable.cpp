#include "core/FlatTable.h"

#include <algorithm>
#include <new>

FlatTable::FlatTable(int cols, int rows) {
    begin(cols, rows);
    finish();
}

QByteArrayView FlatTable::cell(int col, int row) const {
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows)
        return {};
    const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(m_cols) + col;
    const qsizetype start = index == 0 ? 0 : m_ends[index - 1];
    return QByteArrayView(m_arena.get() + start, m_ends[index] - start);
}

void FlatTable::begin(int cols, int rows, qsizetype expectedBytes) {
    m_cols = cols < 0 ? 0 : cols;
    m_rows = rows < 0 ? 0 : rows;
    m_arena.reset();
    m_size = 0;
    m_capacity = 0;
    if (expectedBytes > 0)
        grow(expectedBytes);
    m_ends.clear();
    m_ends.reserve(static_cast<std::size_t>(m_cols) * static_cast<std::size_t>(m_rows));
}

void FlatTable::finish() {
    m_ends.resize(static_cast<std::size_t>(m_cols) * static_cast<std::size_t>(m_rows), m_size);
    shrinkToFit();
}

void FlatTable::grow(qsizetype needed) {
    qsizetype capacity = std::max<qsizetype>(m_capacity, 4096);
    while (capacity < needed)
        capacity += capacity / 2;
    char* grown = static_cast<char*>(std::realloc(m_arena.get(), static_cast<std::size_t>(capacity)));
    if (!grown)
        throw std::bad_alloc();
    m_arena.release();
    m_arena.reset(grown);
    m_capacity = capacity;
}

// Drops the growth slack; for a large block the allocator shrinks it in place.
void FlatTable::shrinkToFit() {
    if (m_capacity == m_size || m_size == 0)
        return;
    if (char* shrunk = static_cast<char*>(std::realloc(m_arena.get(), static_cast<std::size_t>(m_size)))) {
        m_arena.release();
        m_arena.reset(shrunk);
        m_capacity = m_size;
    }
}
