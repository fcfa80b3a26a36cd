#pragma once

#include <QByteArray>
#include <QByteArrayView>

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
    [[nodiscard]] qsizetype byteSize() const { return m_arena.size(); }

    // Building: start with the shape, then append cells row by row, left to right.
    void begin(int cols, int rows, qsizetype expectedBytes = 0);
    void append(const char* text, qsizetype length);
    void append(QByteArrayView text) { append(text.data(), text.size()); }
    // Cells not appended stay empty.
    void finish();

private:
    int m_cols = 0;
    int m_rows = 0;
    QByteArray m_arena;
    // m_ends[i] is the end of cell i (row-major); cell i starts at m_ends[i - 1], or 0.
    std::vector<qsizetype> m_ends;
};
