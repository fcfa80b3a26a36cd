/*
 * Shows a flat table of UTF-8 cells as a read-only grid, with sorting by several keys, a filtering
 * find bar, and copying in several formats. Row 0 of the table holds the field names and column 0
 * is drawn in the side header, so body cell (r, c) stands for table column c + 1 and a table row
 * looked up through the sort and the filter. The table itself is never reordered: header clicks
 * and find text both go through showRows, which computes lists of row numbers, on a worker when
 * the work is large, and hands them to the model only once they are complete. Copying reads the
 * same row mapping, so it follows what is on screen.
 */
#include "toolkit/StringGrid.h"

#include "core/console/ResultFile.h"
#include "toolkit/ActionProgress.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleOptionHeader>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <algorithm>
#include <optional>

// Maps the view's rows and columns to the table's. It neither sorts nor filters: the grid gives it
// finished lists of table row numbers through setRows, and each change of the table or the lists
// is a model reset, which drops the view's selection and current cell.
class StringGridModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    const FlatTable& table() const { return m_table; }
    // Drops both row lists with the old table, since their numbers index its rows. The sort keys
    // are left alone here, so the caller has to clear them through setKeys.
    void setTable(FlatTable table) {
        beginResetModel();
        m_table = std::move(table);
        m_order.clear();
        m_shown.clear();
        m_sorted = m_filtered = false;
        endResetModel();
    }
    // The rows in the sort's order (null: the table's) and those of them shown (null: all).
    void setRows(std::vector<std::uint32_t>* order, std::vector<std::uint32_t>* shown) {
        // Vectors passed in are moved from. A null shown means no filter, while an empty one means
        // a filter that no row passed, so m_filtered has to be kept apart from the vector's
        // emptiness; m_sorted does the same for the order.
        beginResetModel();
        m_sorted = order != nullptr;
        m_order = order ? std::move(*order) : std::vector<std::uint32_t>();
        m_filtered = shown != nullptr;
        m_shown = shown ? std::move(*shown) : std::vector<std::uint32_t>();
        endResetModel();
    }
    const std::vector<std::uint32_t>* order() const { return m_sorted ? &m_order : nullptr; }
    const std::vector<std::uint32_t>* shownRows() const { return m_filtered ? &m_shown : nullptr; }
    // Row 0 holds the field names: a table of 5 rows has 4 body rows, and an empty table has 0,
    // not -1.
    int allRowCount() const { return std::max(0, m_table.rowCount() - 1); }
    int shownRowCount() const { return m_filtered ? static_cast<int>(m_shown.size()) : allRowCount(); }
    // The table row shown by body row `row`.
    int tableRow(int row) const {
        // The row must be below shownRowCount(), as nothing is checked here. The filtered list is
        // already in the sort's order, so it is looked at first. With m_shown = {9, 4}, body row 1
        // is table row 4; with neither list, it is table row 2.
        const auto at = static_cast<std::size_t>(row);
        return m_filtered ? static_cast<int>(m_shown[at]) : m_sorted ? static_cast<int>(m_order[at]) : row + 1;
    }
    QString text(int col, int row) const { return QString::fromUtf8(m_table.cell(col, row)); }
    QString shown(int col, int row) const { return StringGrid::shownText(m_table.cell(col, row)); }

    // The body shows grid cells from row 1 and column 1 on.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : shownRowCount(); }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : std::max(0, m_table.colCount() - 1);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        // The view gets the shortened text, so a very long value is never converted whole just to
        // be painted; cell() gives the full one.
        return shown(index.column() + 1, tableRow(index.row()));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Vertical)
            return shown(0, tableRow(section));
        return shown(section + 1, 0) + keyMark(section + 1);
    }
    // With more than one key, each keyed field name says its place and way; the style's arrow shows the first.
    QString keyMark(int col) const {
        // With keys on column 3 ascending and then column 1 descending, column 1's name gets " ▼2"
        // and column 3's gets " ▲1". A single key needs no number, as the header's arrow is
        // enough.
        if (m_keys.size() < 2)
            return {};
        for (std::size_t i = 0; i < m_keys.size(); ++i)
            if (m_keys[i].col == col)
                return QStringLiteral(" %1%2").arg(m_keys[i].descending ? u'▼' : u'▲').arg(i + 1);
        return {};
    }
    // Emits no signal, so the header shows the new marks only after the reset or the repaint that
    // the callers do next.
    void setKeys(const std::vector<SortKey>& keys) { m_keys = keys; }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    FlatTable m_table;
    // The grid's keys, copied here only to make the marks in the header text; the order of rows
    // comes from m_order.
    std::vector<SortKey> m_keys;
    // Four bytes a row for the sorted order and four for the rows the filter keeps, each only while in use.
    std::vector<std::uint32_t> m_order;
    // Table row numbers, like those in m_order, in the order in which they are shown.
    std::vector<std::uint32_t> m_shown;
    bool m_sorted = false;
    bool m_filtered = false;
};

// Cuts a cell's text to what its width can show before the style measures it for elision, so that the cost of
// painting a cell follows its width, not the length of its value.
class StringGridDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->rect.width() <= 0)
            return; // measuring for a size: the model's bounded text is what counts
        const QFontMetrics& metrics = option->fontMetrics;
        int narrowest = metrics.horizontalAdvance(u' ');
        for (const char16_t c : {u'i', u'l', u'.', u'|', u'\''})
            narrowest = std::min(narrowest, metrics.horizontalAdvance(QChar(c)));
        // The number of characters that overfill the cell even if each were the narrowest one
        // measured. At width 100 with a narrowest advance of 3 it is 33 + 2 = 35, or 105 pixels,
        // so the style still finds the text too long and elides it itself.
        qsizetype fits = option->rect.width() / std::max(1, narrowest) + 2;
        if (option->text.size() > fits) {
            if (option->text.at(fits - 1).isHighSurrogate())
                --fits; // keep a character outside the basic plane whole
            option->text.truncate(fits);
            option->text += QChar(0x2026);
        }
    }
};

namespace {

// Sorting or filtering a large result on a worker. The loops read a flag of their own between steps, so a stop
// waits for them to drop what they made.
class GridRowsAction final : public WorkerAction {
public:
    explicit GridRowsAction(bool sorting) : m_sorting(sorting) {}
    [[nodiscard]] QString doing() const override {
        return m_sorting ? QStringLiteral("Сортировка строк…") : QStringLiteral("Отбор строк…");
    }
    [[nodiscard]] QString title() const override { return QStringLiteral("Работа с результатом"); }
    // Atomic because the loops poll it on the worker while a stop sets it from outside. It is
    // public so that showRows can pass its address to the sorting and matching functions.
    std::atomic<bool> stopFlag{false};

protected:
    // Only raises the flag. The loops notice it at their next check and leave by RowWorkStopped,
    // which showRows catches.
    bool beginStop() override {
        stopFlag.store(true);
        return false;
    }

private:
    bool m_sorting;
};

// Up to this many cells a filter runs on the GUI thread at once, well within a frame: typing in the find bar
// on a result of this size needs no worker nor input held back.
constexpr qint64 InlineFilterCells = 400'000;

} // namespace

StringGrid::StringGrid(QWidget* parent) : QTableView(parent), m_model(new StringGridModel(this)) {
    // Until a result arrives the grid shows an empty table, whose 5 by 5 cells make a body of 4 by
    // 4 beside the two headers.
    m_model->setTable(FlatTable(5, 5));
    setModel(m_model);
    setItemDelegate(new StringGridDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setShowGrid(true);
    setWordWrap(false);

    const int rowHeight = fontMetrics().height() + 8;
    QHeaderView* top = horizontalHeader();
    QHeaderView* side = verticalHeader();
    for (QHeaderView* header : {top, side}) {
        // Only the top header answers clicks, as they sort. The side header is column 0's data,
        // and a double click there asks for the value.
        header->setSectionsClickable(header == top);
        header->setHighlightSections(false);
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Without this the style's minimum would keep setColWidth from making a column as narrow
        // as 0.
        header->setMinimumSectionSize(0);
    }
    top->setSectionResizeMode(QHeaderView::Interactive);
    top->setDefaultSectionSize(m_defaultColWidth);
    top->setFixedHeight(rowHeight);
    side->setSectionResizeMode(QHeaderView::Fixed);
    side->setDefaultSectionSize(rowHeight);
    side->setFixedWidth(m_defaultColWidth);
    side->setMouseTracking(true);
    side->viewport()->setMouseTracking(true);
    // Mouse events of a header arrive at its viewport, so the filter is put there. It lets the
    // user drag the right edge of column 0, which the header cannot do itself because its width is
    // fixed.
    side->viewport()->installEventFilter(this);

    top->setSortIndicatorShown(false);
    connect(top, &QHeaderView::sectionClicked, this, [this](int section) {
        sortByColumn(section + 1, QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
    });

    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit valueRequested(index.column() + 1, tableRow(index.row())); });
    connect(side, &QHeaderView::sectionDoubleClicked, this,
            [this](int section) { emit valueRequested(0, tableRow(section)); });

    // The table view's own corner button has no public accessor, so it is looked up among the
    // children. This comes before the find bar is built, whose close button is also a
    // QAbstractButton and could be found instead.
    m_corner = findChild<QAbstractButton*>();
    if (m_corner)
        m_corner->installEventFilter(this);

    m_findBar = new QFrame(this);
    static_cast<QFrame*>(m_findBar)->setFrameShape(QFrame::StyledPanel);
    m_findBar->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(m_findBar);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(new QLabel(QStringLiteral("Найти:"), m_findBar));
    m_findEdit = new QLineEdit(m_findBar);
    m_findEdit->setMinimumWidth(160);
    layout->addWidget(m_findEdit);
    m_findCount = new QLabel(m_findBar);
    layout->addWidget(m_findCount);
    auto* close = new QToolButton(m_findBar);
    close->setText(QStringLiteral("✕"));
    close->setToolTip(QStringLiteral("Закрыть (Esc)"));
    close->setAutoRaise(true);
    layout->addWidget(close);
    m_findBar->hide();
    m_findEdit->installEventFilter(this);
    connect(close, &QToolButton::clicked, this, &StringGrid::closeFindBar);
    // Follows the user's typing only: textEdited is not emitted for setText or clear, so putting
    // the old text back does not start another filter.
    connect(m_findEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!showRows(m_sortKeys, text)) {
            const QSignalBlocker still(m_findEdit);
            m_findEdit->setText(m_needle); // stopped: the rows and the text they match stay
        }
    });
    connect(m_findEdit, &QLineEdit::returnPressed, this, [this] { findNext(); });
    // The grid and its children are the scope of the three shortcuts: F3 works while the focus is
    // in the find field, and two grids in one window do not compete for the same keys.
    auto* find = new QShortcut(QKeySequence::Find, this, this, &StringGrid::openFindBar);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    auto* next = new QShortcut(QKeySequence(Qt::Key_F3), this, this, [this] { findNext(); });
    next->setContext(Qt::WidgetWithChildrenShortcut);
    auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this, this, [this] { findNext(true); });
    previous->setContext(Qt::WidgetWithChildrenShortcut);
}

StringGrid::~StringGrid() = default;

QString StringGrid::shownText(QByteArrayView utf8) {
    if (utf8.size() <= ShownBytes)
        return QString::fromUtf8(utf8);
    // Cut before a character's first byte, never inside it.
    qsizetype end = ShownBytes;
    // UTF-8 continuation bytes have the form 10xxxxxx. If the limit falls between the bytes D0 and
    // B0 of one letter, utf8[end] is B0, so end steps back to D0 and the letter is left out whole.
    // Reading utf8[end] is in range because the text is longer than ShownBytes.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    return QString::fromUtf8(utf8.first(end)) + QChar(0x2026);
}

int StringGrid::colCount() const {
    return m_model->table().colCount();
}
int StringGrid::rowCount() const {
    return m_model->table().rowCount();
}
// The whole value, addressed by table row and not by body row; tableRow() converts a body row
// first.
QString StringGrid::cell(int col, int row) const {
    return m_model->text(col, row);
}
int StringGrid::shownRowCount() const {
    return m_model->shownRowCount();
}
int StringGrid::tableRow(int shownRow) const {
    return m_model->tableRow(shownRow);
}
const FlatTable& StringGrid::table() const {
    return m_model->table();
}

void StringGrid::setTable(FlatTable table) {
    QHeaderView* top = horizontalHeader();
    // Column widths outlive the change of result, matched by position, so they are read before the
    // model's reset. Going from 5 body columns to 3 puts back the first 3; going from 3 to 5
    // leaves the last 2 as the header made them.
    std::vector<int> widths(static_cast<std::size_t>(top->count()));
    for (int s = 0; s < top->count(); ++s)
        widths[static_cast<std::size_t>(s)] = top->sectionSize(s);
    m_model->setTable(std::move(table));
    m_sortKeys.clear();
    m_model->setKeys(m_sortKeys);
    updateSortIndicator();
    // The find bar's text goes on picking rows of the new result.
    if (!m_needle.isEmpty()) {
        // The copy is needed because showRows takes its text by reference and m_needle is cleared
        // next. Clearing it matches the model, which has no filter after the reset, and makes
        // showRows look at the whole new table.
        const QString needle = m_needle;
        m_needle.clear();
        showRows({}, needle);
    } else if (m_findBar->isVisible()) {
        m_findCount->setText(findCount());
    }
    const int kept = std::min(top->count(), static_cast<int>(widths.size()));
    for (int s = 0; s < kept; ++s)
        top->resizeSection(s, widths[static_cast<std::size_t>(s)]);
    if (m_corner)
        m_corner->update();
    // A new result starts at its first row and column, wherever the last one was scrolled to.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    emit shownRowsChanged();
}

void StringGrid::setDefaultColWidth(int width) {
    // Asking for the same default again changes nothing, so columns the user has resized keep
    // their widths. Another value sets every column to it, column 0 included.
    if (width == m_defaultColWidth)
        return;
    // The width is kept as asked, even when negative, so that the comparison above recognises the
    // same request; only the drawn width is held at 0 or more.
    m_defaultColWidth = width;
    const int drawn = std::max(0, width);
    QHeaderView* top = horizontalHeader();
    top->setDefaultSectionSize(drawn);
    for (int s = 0; s < top->count(); ++s)
        top->resizeSection(s, drawn);
    verticalHeader()->setFixedWidth(drawn);
}

int StringGrid::colWidth(int col) const {
    if (col == 0)
        return verticalHeader()->width();
    return horizontalHeader()->sectionSize(col - 1);
}

// A negative width becomes 0, and a column outside the table is ignored. A drag of the side
// header's edge relies on the former when the mouse goes far to the left.
void StringGrid::setColWidth(int col, int width) {
    width = std::max(0, width);
    if (col == 0)
        verticalHeader()->setFixedWidth(width);
    else if (col > 0 && col < colCount())
        horizontalHeader()->resizeSection(col - 1, width);
}

// Serves three watched objects: the corner button, the find field and the side header's viewport.
// Returning true keeps the event from the object; what is not handled goes on to the base class,
// which has filters of its own.
bool StringGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_corner) {
        switch (event->type()) {
        case QEvent::Paint:
            paintCorner();
            return true;
        case QEvent::MouseButtonRelease: {
            // The corner names column 0: a click sorts by it, as on the other field names.
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && m_corner->rect().contains(mouse->position().toPoint()))
                sortByColumn(0, mouse->modifiers() & Qt::ShiftModifier);
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return true; // a fixed cell: clicking it selects nothing
        default:
            break;
        }
    }
    if (watched == m_findEdit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            closeFindBar();
            return true;
        }
    }
    if (watched == verticalHeader()->viewport()) {
        const int grip = 4;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The last 4 pixels of column 0 are the grip: at a width of 120, a press at x = 116 or
            // beyond starts a drag, and any other press is left to the header.
            if (mouse->button() == Qt::LeftButton && mouse->position().x() >= colWidth(0) - grip) {
                m_dragStartX = qRound(mouse->globalPosition().x());
                m_dragStartWidth = colWidth(0);
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (m_dragStartX >= 0) {
                // The width follows the mouse's travel since the press, so rounding does not add
                // up over many moves. Pressed at 500 with a width of 120, a mouse now at 530 gives
                // 150.
                setColWidth(0, m_dragStartWidth + qRound(mouse->globalPosition().x()) - m_dragStartX);
                return true;
            }
            // Runs without a button held only because mouse tracking was turned on in the
            // constructor.
            verticalHeader()->viewport()->setCursor(mouse->position().x() >= colWidth(0) - grip ? Qt::SplitHCursor
                                                                                                : Qt::ArrowCursor);
            break;
        }
        case QEvent::MouseButtonRelease:
            if (m_dragStartX >= 0) {
                m_dragStartX = -1;
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QTableView::eventFilter(watched, event);
}

// Stands in for the corner button's own painting, which would leave column 0 without a visible
// name. The sort arrow appears here when the first key is column 0; for another column
// updateSortIndicator shows it in the top header.
void StringGrid::paintCorner() {
    QStylePainter painter(m_corner);
    QStyleOptionHeader option;
    option.initFrom(m_corner);
    option.rect = m_corner->rect();
    option.text = m_model->shown(0, 0);
    option.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.position = QStyleOptionHeader::OnlyOneSection;
    if (!m_sortKeys.empty() && m_sortKeys.front().col == 0)
        option.sortIndicator =
            m_sortKeys.front().descending ? QStyleOptionHeader::SortDown : QStyleOptionHeader::SortUp;
    painter.drawControl(QStyle::CE_Header, option);
}

// Repeated clicks on one column go from ascending to descending to unsorted. With keys {2, 4} both
// ascending, a plain click on 4 leaves only {4 ascending}, because several keys were set; with
// Shift the first click makes 4 descending and the next removes it, leaving {2}.
void StringGrid::sortByColumn(int col, bool adding) {
    if (col < 0 || col >= colCount() || rowCount() < 2)
        return;
    // Works on a copy: m_sortKeys changes in showRows only after the sort has finished, so a
    // stopped sort leaves the keys matching the rows.
    std::vector<SortKey> keys = m_sortKeys;
    const auto found = std::find_if(keys.begin(), keys.end(), [col](const SortKey& k) { return k.col == col; });
    if (!adding && !(keys.size() == 1 && found != keys.end()))
        keys = {SortKey{col, false}};
    else if (found == keys.end())
        keys.push_back(SortKey{col, false});
    else if (!found->descending)
        found->descending = true;
    else
        keys.erase(found); // the third click: this key no longer sorts
    showRows(keys, m_needle);
}

// The single way to a new order or filter. It works out both lists first and changes the grid's
// state only afterwards, so false means that the rows, the keys and m_needle are as they were. An
// empty needle removes the filter and empty keys remove the sort.
bool StringGrid::showRows(const std::vector<SortKey>& keys, const QString& needle) {
    const FlatTable& table = m_model->table();
    const bool sortChanged = !(keys == m_sortKeys);
    const RowMatcher matcher(needle);
    // A longer text keeps only rows the shorter one kept: those are all that need a look.
    const bool narrowing =
        !sortChanged && !m_needle.isEmpty() && needle.contains(m_needle, Qt::CaseInsensitive) && m_model->shownRows();
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> shown;
    // Sorting comes first because the matching rows are picked by walking the sorted list, which
    // leaves them in its order. For the same reason a changed sort has to filter anew even when
    // the text is the same.
    auto work = [&](const std::atomic<bool>* stop) {
        if (sortChanged && !keys.empty())
            order = sortedRows(table, keys, stop);
        const std::vector<std::uint32_t>* sorted = sortChanged ? (keys.empty() ? nullptr : &order) : m_model->order();
        if (!matcher.empty())
            shown = matchingRows(table, narrowing ? m_model->shownRows() : sorted, matcher, stop);
    };
    // Counts the cells to be looked at, in 64 bits so that the product cannot overflow an int.
    // With 20 columns, narrowing 15,000 shown rows is 300,000 cells and runs at once, while
    // filtering all 50,000 rows is 1,000,000 and goes to a worker. A changed sort takes the worker
    // whatever the size.
    const qint64 cells = qint64(table.colCount()) * (narrowing ? m_model->shownRowCount() : table.rowCount());
    if (!sortChanged && cells <= InlineFilterCells) {
        work(nullptr);
    } else {
        GridRowsAction action(sortChanged);
        try {
            const WorkerAction::Result result = runAction(window(), action, [&] {
                WorkerAction::TestGate::holdHere(&action.stopFlag);
                work(&action.stopFlag);
            });
            if (result != WorkerAction::Result::Finished)
                return false;
        } catch (const RowWorkStopped&) {
            return false;
        }
    }
    // Remembered as a table row, since the reset in setRows drops the current index and the body
    // row may change. 0 can mean none, as row 0 holds the names.
    const QModelIndex current = currentIndex();
    const int currentRow = current.isValid() ? tableRow(current.row()) : 0;
    if (sortChanged) {
        m_sortKeys = keys;
        m_model->setKeys(keys);
        if (keys.empty())
            order.clear();
    }
    m_needle = needle;
    // setRows moves from the vector it is given, so the model's own order is copied here and not
    // passed by its address.
    std::vector<std::uint32_t> kept = sortChanged ? std::move(order) : std::vector<std::uint32_t>();
    const bool sorted = !m_sortKeys.empty();
    if (!sortChanged && sorted)
        kept = *m_model->order(); // a copy only when the filter changes on a sorted result
    m_model->setRows(sorted ? &kept : nullptr, matcher.empty() ? nullptr : &shown);
    updateSortIndicator();
    // The current cell stays on its row where the row is still shown.
    if (currentRow > 0) {
        // The search is linear and runs on the GUI thread, so it is skipped altogether when more
        // than 100,000 rows are shown; the grid then has no current cell.
        for (int r = 0, n = shownRowCount(); r < n && n <= 100'000; ++r)
            if (tableRow(r) == currentRow) {
                setCurrentIndex(m_model->index(r, current.column()));
                break;
            }
    }
    if (m_findBar->isVisible())
        m_findCount->setText(findCount());
    emit shownRowsChanged();
    return true;
}

void StringGrid::updateSortIndicator() {
    QHeaderView* top = horizontalHeader();
    // The header has one arrow, so it shows the first key. Column 0 has no section there, and its
    // arrow is drawn by paintCorner.
    const bool onTop = !m_sortKeys.empty() && m_sortKeys.front().col > 0;
    top->setSortIndicatorShown(onTop);
    if (onTop)
        top->setSortIndicator(m_sortKeys.front().col - 1,
                              m_sortKeys.front().descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    // Repainted even when the arrow stays put: a second key changes only the marks in the names.
    top->viewport()->update();
    if (m_corner)
        m_corner->update();
}

// Rows shown out of all body rows: a table of 121 rows with 3 matches reads "3 из 120".
QString StringGrid::findCount() const {
    return QStringLiteral("%1 из %2").arg(shownRowCount()).arg(std::max(0, rowCount() - 1));
}

void StringGrid::openFindBar() {
    // The count is set before placing because the bar's size hint depends on the label's text.
    m_findCount->setText(findCount());
    placeFindBar();
    m_findBar->show();
    m_findBar->raise();
    m_findEdit->setFocus(Qt::ShortcutFocusReason);
    m_findEdit->selectAll();
}

void StringGrid::closeFindBar() {
    // Asked before anything is hidden, since hiding the bar moves the focus away from its field.
    // The grid takes the focus back only if the bar had it.
    const bool hadFocus = m_findBar->isAncestorOf(QApplication::focusWidget());
    if (!m_needle.isEmpty() && !showRows(m_sortKeys, QString()))
        return; // stopped: the rows stay filtered and the bar open
    {
        const QSignalBlocker still(m_findEdit);
        m_findEdit->clear();
    }
    m_findBar->hide();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
}

// Moves the current cell to the next match among the rows shown, or only opens the bar when there
// is no text to look for yet. With no match in the body the current cell stays.
void StringGrid::findNext(bool backward) {
    if (!m_findBar->isVisible() || m_needle.isEmpty()) {
        openFindBar();
        return;
    }
    const int rows = shownRowCount();
    const int cols = colCount() - 1; // the body's columns; column 0 is in the side header and cannot be current
    if (rows == 0 || cols <= 0)
        return;
    const RowMatcher matcher(m_needle);
    const QModelIndex current = currentIndex();
    // Cells in reading order, from the one after (or before) the current one, round once.
    const qint64 total = qint64(rows) * cols;
    // Cells are numbered row by row. With 4 columns, cell (1, 2) is 6 and the next one looked at
    // is 7, or (1, 3). With no current cell, -1 steps forward to 0 and total steps back to the
    // last cell. The loop's last step comes back to the current cell, so a sole match is found
    // again.
    qint64 at = current.isValid() ? qint64(current.row()) * cols + current.column() : (backward ? total : -1);
    for (qint64 step = 0; step < total; ++step) {
        at = backward ? (at - 1 + total) % total : (at + 1) % total;
        const int row = static_cast<int>(at / cols), col = static_cast<int>(at % cols);
        if (matcher.cellMatches(m_model->table().cell(col + 1, tableRow(row)))) {
            const QModelIndex index = m_model->index(row, col);
            setCurrentIndex(index);
            scrollTo(index);
            return;
        }
    }
}

void StringGrid::placeFindBar() {
    // The bar is a child of the grid and lies over the viewport, in the grid's coordinates, 16
    // pixels in from the right. With a body from 100 to 899 and a hint of 250, it starts at 633.
    // In a body narrower than the bar, it starts at the left edge and is cut to the body's width.
    const QSize size = m_findBar->sizeHint();
    const QRect body = viewport()->geometry();
    m_findBar->setGeometry(std::max(body.left(), body.right() - size.width() - 16), body.top() + 2,
                           std::min(size.width(), body.width()), size.height());
}

void StringGrid::resizeEvent(QResizeEvent* event) {
    // No layout manages the find bar, so it has to be placed again after the base class has given
    // the viewport its new size.
    QTableView::resizeEvent(event);
    if (m_findBar && m_findBar->isVisible())
        placeFindBar();
}

void StringGrid::keyPressEvent(QKeyEvent* event) {
    // Taken before the base class sees it, which would copy just the current cell's displayed,
    // possibly shortened, text.
    if (event == QKeySequence::Copy) {
        copyAs(CopyFormat::Tabs);
        event->accept();
        return;
    }
    // The Enter of the numeric pad carries KeypadModifier, so that one is ignored; with Ctrl,
    // Shift or Alt the key goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && currentIndex().isValid()) {
        emit valueRequested(currentIndex().column() + 1, tableRow(currentIndex().row()));
        event->accept();
        return;
    }
    // The keyboard's ways to the context menu, opened at the current cell (or the body's corner).
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
        (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        const QRect current = visualRect(currentIndex());
        const QPoint at = current.isValid() && viewport()->rect().intersects(current)
                              ? current.center()
                              : QPoint(viewport()->rect().topLeft());
        showMenu(viewport()->mapToGlobal(at));
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void StringGrid::contextMenuEvent(QContextMenuEvent* event) {
    showMenu(event->globalPos());
    event->accept();
}

void StringGrid::showMenu(const QPoint& globalPos) {
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("Копировать"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(colCount() > 0);
    connect(copy, &QAction::triggered, this, [this] { copyAs(CopyFormat::Tabs); });
    QMenu* copyAsMenu = menu.addMenu(QStringLiteral("Копировать как"));
    copyAsMenu->setEnabled(colCount() > 0);
    // The menu's actions only note the choice in these locals, which outlive exec, and the work
    // follows it. The plain copy above is the exception and runs from its signal.
    std::optional<CopyFormat> copyChosen;
    for (const auto& [text, format] : copyFormats())
        connect(copyAsMenu->addAction(text), &QAction::triggered, this,
                [&copyChosen, format = format] { copyChosen = format; });
    bool saveChosen = false;
    connect(menu.addAction(QStringLiteral("Сохранить результат…")), &QAction::triggered, this,
            [&saveChosen] { saveChosen = true; });
    menu.exec(globalPos);
    // Once the menu has gone, so that the prompt and the progress window the saving opens are not its children.
    if (saveChosen)
        emit saveRequested();
    if (copyChosen)
        copyAs(*copyChosen);
}

const QList<std::pair<QString, CopyFormat>>& StringGrid::copyFormats() {
    static const QList<std::pair<QString, CopyFormat>> formats{
        {QStringLiteral("Текст с табуляцией"), CopyFormat::Tabs},
        {QStringLiteral("CSV"), CopyFormat::Csv},
        {QStringLiteral("Команды INSERT"), CopyFormat::Insert},
        {QStringLiteral("JSON"), CopyFormat::Json},
        {QStringLiteral("Таблица Markdown"), CopyFormat::Markdown}};
    return formats;
}

// Describes what is to be copied as table columns and a function from 0..rowCount-1 to table rows.
// Column 0 is always included, though it cannot be selected. Selecting body rows 2 to 4 in body
// columns 1 and 2 gives the columns {0, 2, 3} and a rowCount of 3.
CopySpan StringGrid::selectedSpan() const {
    const FlatTable& table = m_model->table();
    // Nothing selected (a one-column result has no cells to select): every row shown. Rows are the body's.
    int top = 0, bottom = shownRowCount() - 1, left = 1, right = table.colCount() - 1;
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (!selected.isEmpty()) {
        top = bottom = selected.first().row();
        left = right = selected.first().column() + 1;
        for (const QModelIndex& index : selected) {
            top = std::min(top, index.row());
            bottom = std::max(bottom, index.row());
            left = std::min(left, index.column() + 1);
            right = std::max(right, index.column() + 1);
        }
    }
    CopySpan span;
    // A span without columns tells copyAs that there is nothing to copy.
    if (table.colCount() == 0)
        return span;
    span.cols.push_back(0);
    for (int col = left; col <= right; ++col)
        span.cols.push_back(col);
    // With no rows shown bottom is -1, and the count comes out as 0.
    span.rowCount = std::max(0, bottom - top + 1);
    // Looks rows up when called, so the span holds no list of its own and is valid only until the
    // grid's sort, filter or table changes.
    span.tableRow = [this, top](int i) { return tableRow(top + i); };
    return span;
}

namespace {

// Whether the span's cells hold more than limit bytes; looks no further than that.
bool spanOver(const FlatTable& table, const CopySpan& span, qsizetype limit) {
    qsizetype bytes = 0;
    for (int i = 0; i < span.rowCount; ++i) {
        const int row = span.tableRow(i);
        for (const int col : span.cols) {
            // The extra byte counts the separator after each cell, so a huge span of empty cells
            // is still recognised as large: a million of them count as a million bytes.
            bytes += table.cell(col, row).size() + 1;
            if (bytes > limit)
                return true;
        }
    }
    return false;
}

} // namespace

// Builds the text in place when the span is small and on a worker otherwise. The clipboard is
// touched only at the end, so a stopped copy leaves its former contents.
void StringGrid::copyAs(CopyFormat format) {
    const FlatTable& table = m_model->table();
    const CopySpan span = selectedSpan();
    if (span.cols.empty())
        return;
    // exact keeps the cells' bytes and goes out under the format's own type. plain is made only
    // when a delimited copy is not valid UTF-8, and then becomes the plain text; while it is
    // empty, exact serves for both.
    QByteArray exact, plain;
    // Cells are parted by ASCII bytes, so a delimited copy is UTF-8 only when each value is: then its plain text
    // is the same, otherwise that shows the bytes in hex.
    const bool delimited = format == CopyFormat::Tabs || format == CopyFormat::Csv;
    const auto work = [&] {
        exact = copyRows(table, span, format);
        if (delimited && !exact.isValidUtf8())
            plain = copyRows(table, span, format, true);
    };
    if (spanOver(table, span, CopyInPlaceBytes)) {
        ResultCopyAction action;
        try {
            // The table is read in place: input is held back while the action runs, so it stays as it is.
            const auto onWorker = [&] {
                WorkerAction::TestGate::holdHere();
                work();
            };
            if (runAction(this, action, onWorker) != WorkerAction::Result::Finished)
                return;
        } catch (const CopyStoppedError&) {
            return;
        }
    } else {
        work();
    }
    auto* mime = new QMimeData;
    mime->setText(QString::fromUtf8(plain.isEmpty() ? exact : plain));
    // Indexed by the enumerator's value, so the entries must stay in the order of CopyFormat.
    // INSERT commands have a null entry and are offered as plain text only.
    static const char* const types[] = {"text/tab-separated-values", "text/csv", nullptr, "application/json",
                                        "text/markdown"};
    if (const char* type = types[static_cast<int>(format)])
        mime->setData(QString::fromLatin1(type), exact);
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
}
