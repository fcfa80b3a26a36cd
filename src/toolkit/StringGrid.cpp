#include "toolkit/StringGrid.h"

#include "core/console/ResultFile.h"
#include "toolkit/ActionProgress.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <optional>

class StringGridModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    const FlatTable& table() const { return m_table; }
    void setTable(FlatTable table) {
        beginResetModel();
        m_table = std::move(table);
        m_shown.clear();
        m_identity = true;
        endResetModel();
    }
    int shownRowCount() const {
        return m_identity ? std::max(0, m_table.rowCount() - 1) : static_cast<int>(m_shown.size());
    }
    // The table row shown by body row `row`.
    int tableRow(int row) const {
        return m_identity ? row + 1 : static_cast<int>(m_shown[static_cast<std::size_t>(row)]);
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
        return shown(index.column() + 1, tableRow(index.row()));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        return orientation == Qt::Horizontal ? shown(section + 1, 0) : shown(0, tableRow(section));
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    FlatTable m_table;
    // The table rows shown, in order; unused while the body shows every row in the table's order.
    std::vector<std::uint32_t> m_shown;
    bool m_identity = true;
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
        qsizetype fits = option->rect.width() / std::max(1, narrowest) + 2;
        if (option->text.size() > fits) {
            if (option->text.at(fits - 1).isHighSurrogate())
                --fits; // keep a character outside the basic plane whole
            option->text.truncate(fits);
            option->text += QChar(0x2026);
        }
    }
};

StringGrid::StringGrid(QWidget* parent) : QTableView(parent), m_model(new StringGridModel(this)) {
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
        header->setSectionsClickable(false);
        header->setHighlightSections(false);
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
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
    side->viewport()->installEventFilter(this);

    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit valueRequested(index.column() + 1, tableRow(index.row())); });
    connect(side, &QHeaderView::sectionDoubleClicked, this,
            [this](int section) { emit valueRequested(0, tableRow(section)); });

    m_corner = findChild<QAbstractButton*>();
    if (m_corner)
        m_corner->installEventFilter(this);
}

StringGrid::~StringGrid() = default;

QString StringGrid::shownText(QByteArrayView utf8) {
    if (utf8.size() <= ShownBytes)
        return QString::fromUtf8(utf8);
    // Cut before a character's first byte, never inside it.
    qsizetype end = ShownBytes;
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
    std::vector<int> widths(static_cast<std::size_t>(top->count()));
    for (int s = 0; s < top->count(); ++s)
        widths[static_cast<std::size_t>(s)] = top->sectionSize(s);
    m_model->setTable(std::move(table));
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
    if (width == m_defaultColWidth)
        return;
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

void StringGrid::setColWidth(int col, int width) {
    width = std::max(0, width);
    if (col == 0)
        verticalHeader()->setFixedWidth(width);
    else if (col > 0 && col < colCount())
        horizontalHeader()->resizeSection(col - 1, width);
}

bool StringGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_corner) {
        switch (event->type()) {
        case QEvent::Paint:
            paintCorner();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return true; // a fixed cell: clicking it selects nothing
        default:
            break;
        }
    }
    if (watched == verticalHeader()->viewport()) {
        const int grip = 4;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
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
                setColWidth(0, m_dragStartWidth + qRound(mouse->globalPosition().x()) - m_dragStartX);
                return true;
            }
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

void StringGrid::paintCorner() {
    QStylePainter painter(m_corner);
    QStyleOptionHeader option;
    option.initFrom(m_corner);
    option.rect = m_corner->rect();
    option.text = m_model->shown(0, 0);
    option.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.position = QStyleOptionHeader::OnlyOneSection;
    painter.drawControl(QStyle::CE_Header, option);
}

void StringGrid::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        copyAs(CopyFormat::Tabs);
        event->accept();
        return;
    }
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
    if (table.colCount() == 0)
        return span;
    span.cols.push_back(0);
    for (int col = left; col <= right; ++col)
        span.cols.push_back(col);
    span.rowCount = std::max(0, bottom - top + 1);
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
            bytes += table.cell(col, row).size() + 1;
            if (bytes > limit)
                return true;
        }
    }
    return false;
}

} // namespace

void StringGrid::copyAs(CopyFormat format) {
    const FlatTable& table = m_model->table();
    const CopySpan span = selectedSpan();
    if (span.cols.empty())
        return;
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
    static const char* const types[] = {"text/tab-separated-values", "text/csv", nullptr, "application/json",
                                        "text/markdown"};
    if (const char* type = types[static_cast<int>(format)])
        mime->setData(QString::fromLatin1(type), exact);
    QGuiApplication::clipboard()->setMimeData(mime);
}
