#include "core/FlatTable.h"

FlatTable::FlatTable(int cols, int rows) {
    begin(cols, rows);
    finish();
}

QByteArrayView FlatTable::cell(int col, int row) const {
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows)
        return {};
    const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(m_cols) + col;
    const qsizetype start = index == 0 ? 0 : m_ends[index - 1];
    return QByteArrayView(m_arena.constData() + start, m_ends[index] - start);
}

void FlatTable::begin(int cols, int rows, qsizetype expectedBytes) {
    m_cols = cols < 0 ? 0 : cols;
    m_rows = rows < 0 ? 0 : rows;
    m_arena.clear();
    m_arena.reserve(expectedBytes);
    m_ends.clear();
    m_ends.reserve(static_cast<std::size_t>(m_cols) * static_cast<std::size_t>(m_rows));
}

void FlatTable::append(const char* text, qsizetype length) {
    if (length > 0)
        m_arena.append(text, length);
    m_ends.push_back(m_arena.size());
}

void FlatTable::finish() {
    m_ends.resize(static_cast<std::size_t>(m_cols) * static_cast<std::size_t>(m_rows), m_arena.size());
}
