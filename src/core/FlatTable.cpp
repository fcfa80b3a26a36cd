#include "core/FlatTable.h"

#include <algorithm>
#include <new>

#include <sys/mman.h>

namespace {

constexpr std::size_t HugePage = std::size_t(2) << 20;

} // namespace

template <typename T> FlatTable::Block<T> FlatTable::allocate(std::size_t count) {
    std::size_t bytes = std::max<std::size_t>(count * sizeof(T), 1);
    void* p = nullptr;
    if (bytes >= HugePage) {
        bytes = (bytes + HugePage - 1) / HugePage * HugePage;
        p = std::aligned_alloc(HugePage, bytes);
        if (p)
            ::madvise(p, bytes, MADV_HUGEPAGE); // advice only: without huge pages it works all the same
    } else {
        p = std::malloc(bytes);
    }
    if (!p)
        throw std::bad_alloc();
    return Block<T>(static_cast<T*>(p));
}

FlatTable::FlatTable(int cols, int rows) {
    begin(cols, rows);
    finish();
}

QByteArrayView FlatTable::cell(int col, int row) const {
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows)
        return {};
    const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(m_cols) + col;
    const qsizetype start = index == 0 ? 0 : m_ends.get()[index - 1];
    return QByteArrayView(m_arena.get() + start, m_ends.get()[index] - start);
}

void FlatTable::begin(int cols, int rows) {
    m_cols = std::max(cols, 0);
    m_rows = std::max(rows, 0);
    m_cellCount = static_cast<std::size_t>(m_cols) * static_cast<std::size_t>(m_rows);
    m_appended = 0;
    m_ends = allocate<qsizetype>(m_cellCount);
    m_arena.reset();
    m_size = 0;
    m_capacity = 0;
}

void FlatTable::finish() {
    std::fill(m_ends.get() + m_appended, m_ends.get() + m_cellCount, m_size);
    m_appended = m_cellCount;
    // Drop the growth slack; the allocator shrinks a large block in place.
    if (m_size > 0 && m_size < m_capacity) {
        if (void* shrunk = std::realloc(m_arena.get(), static_cast<std::size_t>(m_size))) {
            (void)m_arena.release();
            m_arena.reset(static_cast<char*>(shrunk));
            m_capacity = m_size;
        }
    }
}

void FlatTable::grow(qsizetype needed) {
    qsizetype capacity = std::max<qsizetype>(m_capacity, 4096);
    while (capacity < needed)
        capacity += capacity / 2;
    Block<char> grown = allocate<char>(static_cast<std::size_t>(capacity));
    if (m_size > 0)
        std::memcpy(grown.get(), m_arena.get(), static_cast<std::size_t>(m_size));
    m_arena = std::move(grown);
    m_capacity = capacity;
}
