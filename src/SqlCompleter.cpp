/*
 * Offers names and keywords at the memo's caret in a list that never takes the focus. The event
 * filter on the memo sees each key first: it steers the open list, or lets the memo take the key
 * and then calls typed(). open() works out the context at the caret, fill() collects candidates
 * from the cache's snapshot or sets a notice, and narrow() matches them against the word and
 * places the list. insertCurrent() replaces the word with the chosen row. m_context links these
 * steps: typed() keeps its word up to date, and a change in the cache runs fill() again with it.
 */
#include "SqlCompleter.h"

#include "core/connect/SettingsFile.h"
#include "core/schema/NameMatch.h"
#include "toolkit/memo/Memo.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QListView>
#include <QSettings>

namespace {

constexpr int VisibleRows = 10;

// Units that go on a name typed without quotes.
bool isNameUnit(QChar c) {
    const char16_t u = c.unicode();
    // Every unit above ASCII counts, so Cyrillic letters and both halves of a surrogate pair go on
    // a name.
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_' || u == u'$' ||
           u > 0x7F;
}

} // namespace

int CompletionModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    // A notice takes the place of the matches and is the model's single row.
    return m_notice.isEmpty() ? int(m_matches.size()) : 1;
}

QVariant CompletionModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    if (!m_notice.isEmpty())
        return m_notice;
    // m_matches holds positions in m_names, so a row is looked up in two steps: if m_matches is
    // {4, 7}, row 1 shows m_names[7].
    return m_names[std::size_t(m_matches[std::size_t(index.row())])].toString();
}

// The names are views and own no text. The snapshot is stored with them so that the text of schema
// names stays alive as long as the model shows it. The list stays empty until narrow() is called.
void CompletionModel::setCandidates(std::shared_ptr<const SchemaSnapshot> snapshot, std::vector<QStringView> names,
                                    bool keywords) {
    beginResetModel();
    m_snapshot = std::move(snapshot);
    m_names = std::move(names);
    m_keywords = keywords;
    m_notice.clear();
    m_matches.clear();
    endResetModel();
}

void CompletionModel::setNotice(const QString& notice) {
    beginResetModel();
    m_notice = notice;
    m_names.clear();
    m_matches.clear();
    endResetModel();
}

// The matching starts from all the names each time, so a shorter word brings names back. The reset
// drops the view's current index, and the callers set it again.
void CompletionModel::narrow(QStringView word) {
    if (!m_notice.isEmpty())
        return;
    beginResetModel();
    matchNames(
        int(m_names.size()), [this](int i) { return m_names[std::size_t(i)]; }, word, m_matches, m_scratch);
    endResetModel();
}

QString CompletionModel::insertion(int row) const {
    // Row -1, from a view with no current row, and the row of a notice both give an empty text,
    // which callers take as nothing to insert.
    if (!m_notice.isEmpty() || row < 0 || row >= int(m_matches.size()))
        return {};
    const QStringView name = m_names[std::size_t(m_matches[std::size_t(row)])];
    return m_keywords ? name.toString() : quotedSqlName(name);
}

SqlCompleter::SqlCompleter(Memo* memo, SchemaCache* cache, std::function<SchemaSettings()> settings)
    : QObject(memo), m_memo(memo), m_cache(cache), m_settings(std::move(settings)), m_model(new CompletionModel(this)) {
    // A child of the window and not of the memo, so that the list may reach past the memo's edges.
    m_list = new QListView(memo->window());
    m_list->setObjectName(QStringLiteral("lstCompletion"));
    m_list->setModel(m_model);
    // Every row the same height: the view never measures the rows it does not show.
    m_list->setUniformItemSizes(true);
    m_list->setLayoutMode(QListView::SinglePass);
    // The memo keeps the focus and so goes on receiving the keys, which eventFilter() passes to
    // the list.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->hide();
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        m_list->setCurrentIndex(index);
        insertCurrent();
    });
    connect(m_cache, &SchemaCache::changed, this, [this] {
        if (isOpen())
            fill();
    });
    memo->installEventFilter(this);
}

SqlCompleter::~SqlCompleter() = default;

bool SqlCompleter::isOpen() const {
    return m_list && m_list->isVisible();
}

bool SqlCompleter::automaticOn() const {
    // Read at each call, so there is no stored copy to keep in step. A missing file or a missing
    // key means on.
    const QString path = settingsFilePath();
    if (!QFileInfo(path).isFile())
        return true;
    return QSettings(path, QSettings::IniFormat).value(QStringLiteral("console/auto_completion"), true).toBool();
}

// Starts completion afresh at the caret. Ctrl+Space comes here directly; typed() calls it only
// after its own tests.
void SqlCompleter::open(bool automatic) {
    m_context = completionContext(m_memo->toPlainText(), m_memo->cursorPosition());
    if (m_context.offer == CompletionContext::Offer::Nothing) {
        close();
        return;
    }
    m_automatic = automatic;
    if (!m_cache->hasSettings() && m_settings)
        m_cache->setSettings(m_settings());
    // The first request for names loads them (a loaded cache starts nothing).
    m_cache->request();
    fill();
}

void SqlCompleter::close() {
    if (m_list)
        m_list->hide();
}

// Collects candidates for m_context, which open() or typed() has set. It can run several times for
// one opening: first with a notice, then again as the cache reports names. The local snapshot
// stays the same throughout, so the pointers and views taken from it remain valid even if the
// cache moves on.
void SqlCompleter::fill() {
    const std::shared_ptr<const SchemaSnapshot> snapshot = m_cache->snapshot();
    std::vector<QStringView> names;
    bool waiting = false;
    QString failure;
    // The names of a database: asked for when not loaded; a load under way (or yet to start) is waited for.
    const auto database = [&](const QString& name) -> const SchemaDatabase* {
        if (snapshot->state() == SchemaLoadState::NotLoaded || snapshot->state() == SchemaLoadState::Loading) {
            m_cache->request(name);
            waiting = waiting || snapshot->databases().empty();
        }
        const SchemaSnapshot::Database* entry = snapshot->database(name);
        if (!entry)
            return nullptr;
        if (!entry->names) {
            if (entry->state == SchemaLoadState::Failed) {
                failure = entry->failure;
            } else {
                m_cache->request(entry->name);
                waiting = true;
            }
        }
        // Null when the names are not there yet; tablesOf() and columnsOf() accept that and add
        // nothing.
        return entry->names.get();
    };
    const auto tablesOf = [&](const SchemaDatabase* db) {
        for (int t = 0; db && t < db->tableCount(); ++t)
            names.push_back(db->tableName(t));
    };
    const auto columnsOf = [&](const SchemaDatabase* db, QStringView table) {
        // A table that is not found gives a negative index, and the loop then does not run.
        const int t = db ? db->tableIndex(table) : -1;
        for (int c = 0; t >= 0 && c < db->columnCount(t); ++c)
            names.push_back(db->column(t, c).name);
    };
    const QString current = snapshot->currentDatabase();
    bool keywords = false;
    switch (m_context.offer) {
    case CompletionContext::Offer::Nothing:
        break;
    case CompletionContext::Offer::Keywords:
        keywords = true;
        for (const QString& word : sqlCompletionKeywords())
            names.emplace_back(word);
        break;
    case CompletionContext::Offer::Tables:
        if (!current.isEmpty())
            tablesOf(database(current));
        // While the current database's tables are on their way, the list says so rather than offering the
        // databases alone.
        if (!waiting)
            for (const SchemaSnapshot::Database& db : snapshot->databases())
                names.emplace_back(db.name);
        if (snapshot->state() == SchemaLoadState::Failed)
            failure = snapshot->failure();
        if (snapshot->state() != SchemaLoadState::Loaded && snapshot->databases().empty() && failure.isEmpty()) {
            m_cache->request();
            waiting = true;
        }
        break;
    case CompletionContext::Offer::Columns:
        // The columns of all the statement's tables go into one list. A table written without a
        // database is looked up in the current one.
        for (const SqlTableRef& ref : m_context.tables)
            columnsOf(database(ref.database.isEmpty() ? current : ref.database), ref.table);
        break;
    case CompletionContext::Offer::Qualified: {
        const QStringList& q = m_context.qualifier;
        // The order settles what a qualifier means. Two parts, as in shop.users, are a database
        // and its table. A single part is first a table or alias of the statement, so with "FROM
        // users u" the text "u." offers the columns of users. Where a table is expected that
        // reading is skipped, and the part is tried as a database, then as a table of the current
        // database.
        if (q.size() == 2) {
            columnsOf(database(q[0]), q[1]);
        } else if (const auto ref = m_context.tableFor(q[0]); ref && !m_context.tablePosition) {
            columnsOf(database(ref->database.isEmpty() ? current : ref->database), ref->table);
        } else if (snapshot->database(q[0])) {
            tablesOf(database(q[0]));
        } else if (!current.isEmpty()) {
            columnsOf(database(current), q[0]);
        }
        break;
    }
    }
    // A notice appears only when there is nothing to offer, and waiting comes before failure.
    // Names already found are shown even if another database is still loading or has failed.
    if (names.empty() && (waiting || !failure.isEmpty())) {
        m_model->setNotice(waiting ? QStringLiteral("загрузка…") : QStringLiteral("Имена не загружены: ") + failure);
        place();
        return;
    }
    m_model->setCandidates(snapshot, std::move(names), keywords);
    narrow();
}

void SqlCompleter::narrow() {
    m_model->narrow(m_context.word);
    // No match closes the list, but a notice has no matches by nature and must stay.
    if (!m_model->hasNotice() && m_model->matchCount() == 0) {
        close();
        return;
    }
    place();
    m_list->setCurrentIndex(m_model->index(0, 0));
}

void SqlCompleter::place() {
    const QRect caret = static_cast<QWidget*>(m_memo)->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QWidget* window = m_memo->window();
    const QPoint at = m_memo->viewport()->mapTo(window, caret.bottomLeft() + QPoint(0, 2));
    // The height is fixed at ten rows, however few match. With a font height of 16 a row takes 20,
    // which makes 200 plus the frame on both sides.
    const int rowHeight = m_list->fontMetrics().height() + 4;
    m_list->setGeometry(at.x(), at.y(), 280, rowHeight * VisibleRows + 2 * m_list->frameWidth());
    m_list->raise();
    m_list->show();
}

void SqlCompleter::move(int rows) {
    const int count = m_model->rowCount();
    if (count == 0)
        return;
    // Stops at the ends and does not wrap: from row 20 of 25, nine rows down gives 24. The early
    // return for an empty list matters, as clamp needs its upper bound not to be below the lower.
    const int row = std::clamp(m_list->currentIndex().row() + rows, 0, count - 1);
    m_list->setCurrentIndex(m_model->index(row, 0));
}

void SqlCompleter::insertCurrent() {
    // Read before anything changes the list or the memo. On a notice the text is empty, so Enter
    // only closes the list.
    const QString text = m_model->insertion(m_list->currentIndex().row());
    close();
    if (text.isEmpty())
        return;
    const QString memoText = m_memo->toPlainText();
    // The rest of the word after the caret is replaced too. In "SELECT nam|e", with the caret at
    // the bar, the word begins at 7 and the caret is at 10; the end moves to 11, so no stray "e"
    // is left behind.
    qsizetype end = std::max(m_memo->cursorPosition(), m_context.wordBegin);
    while (end < memoText.size() && isNameUnit(memoText[end]))
        ++end;
    // If the word began with a backquote, the closing one right after it is replaced as well,
    // since the inserted text brings any quotes it needs.
    if (end < memoText.size() && memoText[end] == u'`' && m_context.wordBegin < memoText.size() &&
        memoText[m_context.wordBegin] == u'`')
        ++end;
    m_memo->setCursorPosition(m_context.wordBegin);
    // Selects from the word's start to its end, so that the insertion replaces the word.
    m_memo->setCursorPosition(end, QTextCursor::KeepAnchor);
    m_memo->insertPlainText(text);
}

// After a key the memo took: the word as it stands now narrows the list, or the list closes when the caret
// left the word; with the list shut, a '.' or a word's second letter may open it.
void SqlCompleter::typed(const QString& text) {
    const QString memoText = m_memo->toPlainText();
    const qsizetype caret = m_memo->cursorPosition();
    if (isOpen()) {
        qsizetype from = m_context.wordBegin;
        if (caret < from) {
            close();
            return;
        }
        // The word to match starts after an opening backquote, while wordBegin stays on it for
        // insertCurrent(). Testing from < caret first keeps the read inside the text.
        if (from < caret && memoText[from] == u'`')
            ++from;
        // Without quotes, any unit that is not part of a name ends the word. After an opening
        // backquote a space is allowed, as in "`my t", and only the closing backquote ends it.
        for (qsizetype i = from; i < caret; ++i)
            if (!isNameUnit(memoText[i]) && !(memoText[m_context.wordBegin] == u'`' && memoText[i] != u'`')) {
                close();
                return;
            }
        m_context.word = memoText.mid(from, caret - from);
        // While a notice shows, the new word is only stored; fill() narrows by it once the names
        // arrive.
        if (!m_model->hasNotice())
            narrow();
        return;
    }
    if (text.size() != 1 || caret == 0)
        return;
    const QChar c = text.front();
    if (c == u'.') {
        if (!automaticOn())
            return;
        const CompletionContext context = completionContext(memoText, caret);
        if (context.offer != CompletionContext::Offer::Qualified)
            return;
        const std::shared_ptr<const SchemaSnapshot> snapshot = m_cache->snapshot();
        const QString& first = context.qualifier.front();
        // A dot opens the list only after a name that the statement or the present snapshot knows:
        // a table or alias, a database, or a table of the current database.
        const bool known = context.tableFor(first) || snapshot->database(first) ||
                           (snapshot->names(snapshot->currentDatabase()) &&
                            snapshot->names(snapshot->currentDatabase())->tableIndex(first) >= 0);
        if (known)
            open(true);
        return;
    }
    // True for the second unit of a word and no other. In "SELECT us" the caret is 9: units 8 and
    // 7 belong to a name and unit 6 is a space, so it goes on. After "use" the unit three back is
    // "u", and it returns.
    if (!isNameUnit(c) || caret < 2 || !isNameUnit(memoText[caret - 2]) ||
        (caret >= 3 && isNameUnit(memoText[caret - 3])))
        return;
    if (!automaticOn())
        return;
    const CompletionContext context = completionContext(memoText, caret);
    if (context.offer == CompletionContext::Offer::Tables || context.offer == CompletionContext::Offer::Columns ||
        context.offer == CompletionContext::Offer::Qualified)
        open(true);
}

bool SqlCompleter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_memo || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)) {
        // If the focus leaves while the pointer is over the list, the list stays, so that a click
        // on a row can still insert it.
        if (watched == m_memo && event->type() == QEvent::FocusOut && isOpen() && !m_list->underMouse())
            close();
        return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // Keypad keys carry a modifier of their own; without it the keypad's Enter and arrows work
    // like the main ones.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool ctrlSpace = key->key() == Qt::Key_Space && modifiers == Qt::ControlModifier;
    const bool open = isOpen();
    const bool listKey = open && modifiers == Qt::NoModifier &&
                         (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_PageUp ||
                          key->key() == Qt::Key_PageDown || key->key() == Qt::Key_Return ||
                          key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Escape);
    if (event->type() == QEvent::ShortcutOverride) {
        // The window's keys (Escape, Enter) give way to the list while it shows.
        if (ctrlSpace || listKey)
            event->accept();
        return false;
    }
    if (ctrlSpace) {
        this->open(false);
        return true;
    }
    if (listKey) {
        switch (key->key()) {
        case Qt::Key_Up:
            move(-1);
            break;
        case Qt::Key_Down:
            move(1);
            break;
        case Qt::Key_PageUp:
            // A page is one row less than the list shows, so one row stays in sight as a guide.
            move(-(VisibleRows - 1));
            break;
        case Qt::Key_PageDown:
            move(VisibleRows - 1);
            break;
        case Qt::Key_Escape:
            close();
            break;
        default:
            insertCurrent();
            break;
        }
        return true;
    }
    // Keys that change the word: the memo takes them first, the list follows what they left. Others (the
    // history's Ctrl+Up, the window's keys) go their way.
    const QString text = key->text();
    const bool editing = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
                         (open && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right));
    if ((modifiers & ~Qt::ShiftModifier) != Qt::NoModifier || (text.isEmpty() && !editing) ||
        (!text.isEmpty() && !text.front().isPrint()))
        return false;
    // The memo has to change its text before typed() reads it. The direct call passes no event
    // filters, so this method is not entered again, and returning true keeps the memo from getting
    // the key twice.
    static_cast<QObject*>(m_memo)->event(event);
    typed(text);
    return true;
}
