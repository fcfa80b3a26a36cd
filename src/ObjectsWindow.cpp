/*
 * Shows the cached schema in one window: a tree filled step by step, and a flat list of matches
 * that replaces it while the filter holds text. showObjects() asks the cache for names and draws
 * what its snapshot has; the cache's changed signal later leads back to rebuild(). Expanding a row
 * calls fillDatabase() or fillTable(), which swap a nameless placeholder child for real rows.
 * Enter and double clicks end in insert(), which writes into the memo. Each reader holds its
 * snapshot by shared pointer while it uses it.
 */
#include "ObjectsWindow.h"

#include "SqlCompleter.h"
#include "toolkit/memo/Memo.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QSet>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr int NameRole = Qt::UserRole + 1;     // the name a row puts into the SQL
constexpr int DatabaseRole = Qt::UserRole + 2; // a database's row: its name
constexpr int TableRole = Qt::UserRole + 3;    // a table's row: its index in its database's names

// An empty name marks a row that stands for no object: the loading text, a failure, a table's
// blank child. The fill methods recognise placeholders by it, and insert() ignores such rows.
QStandardItem* row(const QString& text, const QString& name) {
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    item->setData(name, NameRole);
    return item;
}

QString loadingText() {
    return QStringLiteral("загрузка…");
}

} // namespace

ObjectsWindow::ObjectsWindow(Memo* memo, SchemaCache* cache, std::function<SchemaSettings()> settings, QWidget* parent)
    : QWidget(parent, Qt::Window), m_memo(memo), m_cache(cache), m_settings(std::move(settings)),
      m_filter(new QLineEdit(this)), m_tree(new QTreeView(this)), m_treeModel(new QStandardItemModel(this)),
      m_matches(new QListView(this)), m_matchModel(new CompletionModel(this)) {
    setObjectName(QStringLiteral("frmObjects"));
    setWindowTitle(QStringLiteral("Объекты"));
    resize(360, 480);
    m_filter->setObjectName(QStringLiteral("edFilter"));
    m_filter->setPlaceholderText(QStringLiteral("Фильтр: часть имени"));
    m_filter->setClearButtonEnabled(true);
    m_tree->setObjectName(QStringLiteral("tvObjects"));
    m_tree->setHeaderHidden(true);
    // Rows of one height: the view lays out only those in sight.
    m_tree->setUniformRowHeights(true);
    m_tree->setModel(m_treeModel);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_matches->setObjectName(QStringLiteral("lstObjects"));
    m_matches->setUniformItemSizes(true);
    m_matches->setLayoutMode(QListView::SinglePass);
    m_matches->setModel(m_matchModel);
    m_matches->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_matches->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_filter);
    layout->addWidget(m_tree);
    layout->addWidget(m_matches);

    connect(m_filter, &QLineEdit::textChanged, this, &ObjectsWindow::filterChanged);
    // The roles tell the levels apart: a database's row has DatabaseRole, a table's row has
    // TableRole, and other rows have neither. This also runs when rebuild() expands a row from
    // code.
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        QStandardItem* item = m_treeModel->itemFromIndex(index);
        if (item && item->data(DatabaseRole).isValid())
            fillDatabase(item);
        else if (item && item->data(TableRole).isValid())
            fillTable(item);
    });
    connect(m_tree, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { insert(index.data(NameRole).toString()); });
    connect(m_matches, &QListView::doubleClicked, this,
            [this](const QModelIndex& index) { insert(m_matchModel->insertion(index.row())); });
    // A hidden window skips the work, because showObjects() rebuilds the tree before showing it.
    // With text in the filter, the matches must be gathered again too, as they come from the old
    // snapshot.
    connect(m_cache, &SchemaCache::changed, this, [this] {
        if (isVisible()) {
            rebuild();
            if (!m_filter->text().isEmpty())
                filterChanged();
        }
    });
    m_filter->installEventFilter(this);
    m_tree->installEventFilter(this);
    m_matches->installEventFilter(this);
}

void ObjectsWindow::showObjects() {
    // The settings are asked for only while the cache has none, so opening the window again does
    // not replace them.
    if (!m_cache->hasSettings() && m_settings)
        m_cache->setSettings(m_settings());
    m_cache->request();
    rebuild();
    show();
    raise();
    activateWindow();
    m_filter->setFocus();
}

void ObjectsWindow::rebuild() {
    const std::shared_ptr<const SchemaSnapshot> snapshot = m_cache->snapshot();
    // What was open stays open.
    QSet<QString> open;
    // Has to run before clear(), which drops the rows and their expanded state. Databases are
    // remembered by name, since row numbers may differ in the new snapshot.
    for (int i = 0; i < m_treeModel->rowCount(); ++i)
        if (m_tree->isExpanded(m_treeModel->index(i, 0)))
            open.insert(m_treeModel->item(i)->data(DatabaseRole).toString());
    m_treeModel->clear();
    if (snapshot->databases().empty()) {
        const bool failed = snapshot->state() == SchemaLoadState::Failed;
        m_treeModel->appendRow(
            row(failed ? QStringLiteral("Имена не загружены: ") + snapshot->failure() : loadingText(), QString()));
        return;
    }
    for (const SchemaSnapshot::Database& db : snapshot->databases()) {
        QStandardItem* item = row(db.name, db.name);
        item->setData(db.name, DatabaseRole);
        // A child to show the arrow; the contents come when the database is opened.
        item->appendRow(row(loadingText(), QString()));
        // The row must be in the model, with its child, before expand(): only then has it a valid
        // index and something to open. Expanding emits expanded, which calls fillDatabase(). With
        // nothing open before, as on the first showing, the current database is opened.
        m_treeModel->appendRow(item);
        if (open.contains(db.name) || (open.isEmpty() && db.name == snapshot->currentDatabase()))
            m_tree->expand(item->index());
    }
}

void ObjectsWindow::fillDatabase(QStandardItem* item) {
    const QString name = item->data(DatabaseRole).toString();
    const std::shared_ptr<const SchemaSnapshot> snapshot = m_cache->snapshot();
    const SchemaSnapshot::Database* entry = snapshot->database(name);
    if (!entry || !entry->names) {
        if (entry && entry->state == SchemaLoadState::Failed) {
            item->removeRows(0, item->rowCount());
            item->appendRow(row(QStringLiteral("Имена не загружены: ") + entry->failure, QString()));
        }
        // The method ends here without the names. When the cache reports a change, rebuild()
        // expands this database again, and the expansion comes back to this method with a newer
        // snapshot.
        m_cache->request(name);
        return;
    }
    // Only a single nameless child means "not filled". A database with one table also has one
    // child, but that child has a name, so closing and opening it again does not fill it twice.
    if (item->rowCount() != 1 || item->child(0)->data(NameRole).toString() != QString())
        return; // filled already
    item->removeRows(0, item->rowCount());
    const SchemaDatabase& db = *entry->names;
    // A table's columns come when it is opened: rows for 200,000 columns would hold the window for long.
    QList<QStandardItem*> rows;
    // The rows are gathered first and appended in one call, so that the view is told of one
    // insertion and not of one per table.
    rows.reserve(db.tableCount() + db.routineCount());
    for (int t = 0; t < db.tableCount(); ++t) {
        const QString table = db.tableName(t).toString();
        QStandardItem* tableItem = row(db.isView(t) ? table + QStringLiteral(" (представление)") : table, table);
        // The index counts within this database's names, so fillTable() can find the columns
        // without a search by name.
        tableItem->setData(t, TableRole);
        // The blank child gives the table its arrow. A table with no known columns gets none and
        // cannot be opened.
        if (db.columnCount(t) > 0)
            tableItem->appendRow(row(QString(), QString()));
        rows.push_back(tableItem);
    }
    for (int r = 0; r < db.routineCount(); ++r) {
        const QString routine = db.routineName(r).toString();
        rows.push_back(row(routine + (db.routineKind(r) == RoutineKind::Function ? QStringLiteral(" (функция)")
                                                                                 : QStringLiteral(" (процедура)")),
                           routine));
    }
    item->appendRows(rows);
}

void ObjectsWindow::fillTable(QStandardItem* item) {
    if (item->rowCount() != 1 || !item->child(0)->data(NameRole).toString().isEmpty() || !item->parent())
        return; // filled already
    const std::shared_ptr<const SchemaSnapshot> snapshot = m_cache->snapshot();
    const SchemaSnapshot::Database* entry = snapshot->database(item->parent()->data(DatabaseRole).toString());
    const int t = item->data(TableRole).toInt();
    // The snapshot may be newer than the row, so the index is checked before use: a row with index
    // 4 is left as it is when the database now has 3 tables.
    if (!entry || !entry->names || t >= entry->names->tableCount())
        return;
    const SchemaDatabase& db = *entry->names;
    QList<QStandardItem*> rows;
    for (int c = 0; c < db.columnCount(t); ++c) {
        const SchemaDatabase::Column column = db.column(t, c);
        // The row shows the name and the type, such as "id int", but carries only the name "id"
        // for the SQL.
        rows.push_back(row(column.name.toString() + u' ' + column.type.toString(), column.name.toString()));
    }
    item->removeRows(0, item->rowCount());
    item->appendRows(rows);
}

void ObjectsWindow::filterChanged() {
    const QString text = m_filter->text();
    m_tree->setVisible(text.isEmpty());
    m_matches->setVisible(!text.isEmpty());
    if (text.isEmpty())
        return;
    const std::shared_ptr<const SchemaSnapshot> snapshot = m_cache->snapshot();
    // Typing more letters reuses the gathered names; only another snapshot gathers them again.
    // Holding the old snapshot here also keeps its address from being reused, so comparing the
    // pointers is enough.
    if (snapshot != m_filterSnapshot) {
        // The names to filter, gathered once a snapshot: views into it, kept alive by the model.
        std::vector<QStringView> names;
        for (const SchemaSnapshot::Database& db : snapshot->databases()) {
            names.emplace_back(db.name);
            // A database whose names are not loaded yet adds only its own name.
            if (!db.names)
                continue;
            for (int t = 0; t < db.names->tableCount(); ++t)
                names.push_back(db.names->tableName(t));
            for (int r = 0; r < db.names->routineCount(); ++r)
                names.push_back(db.names->routineName(r));
        }
        m_matchModel->setCandidates(snapshot, std::move(names), false);
        m_filterSnapshot = snapshot;
    }
    m_matchModel->narrow(text);
    // Narrowing resets the model and so loses the current row; the first match is chosen again so
    // that Enter works at once. With no match the index is invalid, and Enter inserts nothing.
    m_matches->setCurrentIndex(m_matchModel->index(0, 0));
}

void ObjectsWindow::insert(const QString& name) {
    if (name.isEmpty())
        return;
    m_memo->insertPlainText(name);
}

void ObjectsWindow::activateCurrent() {
    if (m_matches->isVisible()) {
        // The model returns the name already quoted, as its candidates were set as names and not
        // keywords.
        insert(m_matchModel->insertion(m_matches->currentIndex().row()));
        return;
    }
    const QString name = m_tree->currentIndex().data(NameRole).toString();
    // An empty name is passed on unquoted, so that insert() still sees it as empty and drops it.
    insert(name.isEmpty() ? name : quotedSqlName(name));
}

// Watches the filter and both views, so Enter is taken before any of them can act on it.
bool ObjectsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        activateCurrent();
        return true;
    }
    // Up and Down in the filter move in the list it shows.
    if (watched == m_filter) {
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_PageUp ||
            key->key() == Qt::Key_PageDown) {
            QAbstractItemView* view = m_matches->isVisible() ? static_cast<QAbstractItemView*>(m_matches) : m_tree;
            // The view gets a copy by a direct call, while the focus stays in the filter and
            // typing can go on. A direct call to event() passes no event filters, so the key does
            // not come back here. The cast is needed because event() is public in QObject but
            // protected in the views.
            QKeyEvent copy(key->type(), key->key(), key->modifiers());
            static_cast<QObject*>(view)->event(&copy);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Gets the keys that the child widgets leave unhandled.
void ObjectsWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        activateCurrent();
        return;
    case Qt::Key_F5:
        m_cache->reload();
        return;
    case Qt::Key_Escape:
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
