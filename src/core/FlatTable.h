#pragma once

#include <QByteArrayView>

#include <cstdlib>
#include <cstring>
#include <memory>

// A rectangle of UTF-8 texts kept in one arena plus offsets: a million cells cost one allocation for the
// bytes and one for the offsets, not an object per cell. Cells are addressed column first, as in a grid.
class FlatTable {
public:
    FlatTable() = default;
    // cols × rows empty cells.
    FlatTable(int cols, int rows);

    [[nodiscard]] int colCount() const { return m_cols; }
    [[nodiscard]] int rowCount() const { return m_rows; }
    [[nodiscard]] QByteArrayView cell(int col, int row) const;
    [[nodiscard]] qsizetype byteSize() const { return m_size; }

    // Building: start with the shape, then append cells row by row, left to right. Cells past the shape
    // are ignored.
    void begin(int cols, int rows);
    void append(const char* text, qsizetype length) {
        if (m_appended == m_cellCount)
            return;
        if (length > 0) {
            if (m_size + length > m_capacity)
                grow(m_size + length);
            std::memcpy(m_arena.get() + m_size, text, static_cast<std::size_t>(length));
            m_size += length;
        }
        m_ends.get()[m_appended++] = m_size;
    }
    void append(QByteArrayView text) { append(text.data(), text.size()); }
    // Cells not appended stay empty.
    void finish();

private:
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    // Plain malloc'd blocks: appending a million short cells through QByteArray costs twice the time. Large
    // blocks are asked for in huge pages, since on a virtual machine faulting in megabytes page by page
    // costs more than copying them.
    template <typename T> using Block = std::unique_ptr<T, Free>;
    template <typename T> static Block<T> allocate(std::size_t count);
    void grow(qsizetype needed);

    int m_cols = 0;
    int m_rows = 0;
    Block<char> m_arena;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
    // m_ends[i] is the end of cell i (row-major); cell i starts at m_ends[i - 1], or 0.
    Block<qsizetype> m_ends;
    std::size_t m_cellCount = 0;
    std::size_t m_appended = 0;
};
