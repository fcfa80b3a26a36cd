#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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

    // Building: start with the shape, then append cells row by row, left to right.
    void begin(int cols, int rows, qsizetype expectedBytes = 0);
    void append(const char* text, qsizetype length) {
        if (length > 0) {
            if (m_size + length > m_capacity)
                grow(m_size + length);
            std::memcpy(m_arena.get() + m_size, text, static_cast<std::size_t>(length));
            m_size += length;
        }
        m_ends.push_back(m_size);
    }
    void append(QByteArrayView text) { append(text.data(), text.size()); }
    // Cells not appended stay empty.
    void finish();

private:
    void grow(qsizetype needed);
    void shrinkToFit();

    int m_cols = 0;
    int m_rows = 0;
    // A plain malloc'd buffer: appending a million short cells through QByteArray costs twice the time,
    // and realloc of a large block moves pages instead of copying bytes.
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> m_arena;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
    // m_ends[i] is the end of cell i (row-major); cell i starts at m_ends[i - 1], or 0.
    std::vector<qsizetype> m_ends;
};
