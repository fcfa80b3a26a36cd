#pragma once

#include "core/console/ResultFormats.h"
#include "core/table/FlatTable.h"
#include "core/table/RowOrder.h"

#include <QTableView>

class QAbstractButton;
class QLabel;
class QLineEdit;
class StringGridModel;

// A grid of texts with one fixed row and one fixed column, drawn in header style and frozen while scrolling.
// Grid row 0 and column 0 are real cells: they are shown by the view's horizontal and vertical headers (and
// the corner), the other cells by the view's body. Texts stay UTF-8 in one FlatTable and become QStrings
// only when a cell is painted, so a million-cell result costs no object per cell. A cell shows at most the
// first ShownBytes of its value followed by an ellipsis, so painting, sizing and hovering a megabyte-long value
// cost no more than a short one; a NULL shows as an empty cell. cell() and copying still give the whole value.
// Cells cannot be edited; the user selects a rectangle and drags column widths. Ctrl+C copies the selected
// rectangle's rows (the whole result when nothing is selected) with the fixed column and the field names as
// tab-separated lines. The context menu (also on the menu key and Shift+F10) offers the copy, "Копировать как"
// with the other forms of copyRows (a large copy runs on a worker with the progress window and a stop), and
// the saving of the whole result, which the window that holds the grid does (saveRequested). Enter or a double
// click on a cell asks for its value to be shown whole (valueRequested).
// A click on a field name (the corner's for column 0) sorts the rows by it, ascending, then descending, then
// back to the table's order; Shift+click adds or turns a further key. Ctrl+F opens a find bar over the body
// that shows only the rows with a cell containing its text; Enter and F3 go to the next such cell, Shift+F3 to
// the one before; Escape closes it and shows every row. Neither changes the table: the body shows a list of its
// rows. Work on a large table runs on a worker with the progress window; a stop leaves the rows as they were.
class StringGrid final : public QTableView {
    Q_OBJECT
public:
    explicit StringGrid(QWidget* parent = nullptr);
    ~StringGrid() override;

    [[nodiscard]] int colCount() const;
    [[nodiscard]] int rowCount() const;
    // More than the widest column a screen can show, even in a narrow font.
    static constexpr qsizetype ShownBytes = 2048;
    [[nodiscard]] static QString shownText(QByteArrayView utf8);

    [[nodiscard]] QString cell(int col, int row) const;
    // The rows the body shows, in the order it shows them: a sort or a filter changes these, never the table.
    // shownRow counts the body's rows from 0; the answer is the table row (1 and on) it shows.
    [[nodiscard]] int shownRowCount() const;
    [[nodiscard]] int tableRow(int shownRow) const;
    [[nodiscard]] const FlatTable& table() const;
    // Replaces size and every cell at once, shown from its first row and column. Columns keep their present
    // widths (new ones get the default).
    void setTable(FlatTable table);

    // The sort keys, the first deciding; empty: the table's order.
    [[nodiscard]] const std::vector<SortKey>& sortKeys() const { return m_sortKeys; }
    // As clicks on the field names do (adding: with Shift).
    void sortByColumn(int col, bool adding);
    void openFindBar();
    void closeFindBar();
    [[nodiscard]] QLineEdit* findEdit() const { return m_findEdit; }
    [[nodiscard]] QString findCount() const;
    // Moves the current cell to the next (or previous) cell holding the find bar's text.
    void findNext(bool backward = false);

    [[nodiscard]] int defaultColWidth() const { return m_defaultColWidth; }
    // A width different from the present default is applied to every column at once, also to columns the
    // user dragged; the same width changes nothing. Zero and negative widths are accepted (drawn as 0).
    void setDefaultColWidth(int width);
    [[nodiscard]] int colWidth(int col) const;
    void setColWidth(int col, int width);

    // Copies the selected rectangle (the whole result when nothing is selected) in the format to the clipboard:
    // as plain text, and the exact bytes under the format's own type where they may differ from it. Parts
    // above CopyInPlaceBytes are copied on a worker; a stop leaves the clipboard as it was.
    void copyAs(CopyFormat format);
    static constexpr qsizetype CopyInPlaceBytes = 1 << 20;

    // The menu's "Копировать как" entries in order, with their formats.
    [[nodiscard]] static const QList<std::pair<QString, CopyFormat>>& copyFormats();

signals:
    // The context menu's "Сохранить результат…" was chosen.
    void saveRequested();
    // Enter or a double click on a cell (a body cell or the fixed column's): the table's cell at col, row.
    void valueRequested(int col, int row);
    // The body's rows became other table rows (sorted, filtered, shown all again, or a new table).
    void shownRowsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void paintCorner();
    void showMenu(const QPoint& globalPos);
    // The selected rectangle's columns (the fixed one first) and rows, or the whole result's.
    [[nodiscard]] CopySpan selectedSpan() const;
    // Shows these keys' order, filtered by the find bar's text (empty: every row); false when a stop gave it up.
    bool showRows(const std::vector<SortKey>& keys, const QString& needle);
    void placeFindBar();
    void updateSortIndicator();

    StringGridModel* m_model;
    QAbstractButton* m_corner = nullptr;
    int m_defaultColWidth = 64;
    // Dragging the fixed column's right border (the vertical header's edge) changes column 0's width.
    int m_dragStartX = -1;
    int m_dragStartWidth = 0;
    std::vector<SortKey> m_sortKeys;
    QString m_needle;
    QWidget* m_findBar = nullptr;
    QLineEdit* m_findEdit = nullptr;
    QLabel* m_findCount = nullptr;
};
