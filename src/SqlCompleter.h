#pragma once

#include "core/schema/CompletionContext.h"
#include "core/schema/SchemaCache.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class Memo;
#include <QListView>

// The names that match the word typed, as rows: the model only indexes the candidates, so a key costs one
// scan of their characters and the view lays out only the rows it shows.
class CompletionModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    // The names to choose from (views into the snapshot, which the model keeps alive), or a single line that
    // says why there are none yet.
    void setCandidates(std::shared_ptr<const SchemaSnapshot> snapshot, std::vector<QStringView> names, bool keywords);
    void setNotice(const QString& notice);
    void narrow(QStringView word);

    [[nodiscard]] bool hasNotice() const { return !m_notice.isEmpty(); }
    [[nodiscard]] int matchCount() const { return int(m_matches.size()); }
    // The text that goes into the SQL for a row: quoted when the name needs it (keywords as they are).
    [[nodiscard]] QString insertion(int row) const;

private:
    std::shared_ptr<const SchemaSnapshot> m_snapshot;
    std::vector<QStringView> m_names;
    bool m_keywords = false;
    std::vector<int> m_matches;
    std::vector<int> m_scratch;
    QString m_notice;
};

// Completion of names in an SQL memo: Ctrl+Space opens the list under the caret, typing narrows it, Up/Down
// and Page Up/Down move, Enter or Tab puts the name in place of the word, Escape closes. It opens by itself
// after a '.' that follows a known database, table or alias, and after the second letter of a word where a
// table or column belongs, unless the settings file turns that off ([console] auto_completion=false).
class SqlCompleter final : public QObject {
    Q_OBJECT
public:
    // settings: the console's settings as they stand now, given to the cache when it has none yet.
    SqlCompleter(Memo* memo, SchemaCache* cache, std::function<SchemaSettings()> settings);
    ~SqlCompleter() override;

    // Opens the list for the caret (as Ctrl+Space does); automatic: only when there are names to offer.
    void open(bool automatic = false);
    void close();
    [[nodiscard]] bool isOpen() const;
    [[nodiscard]] QListView* list() const { return m_list; }
    [[nodiscard]] CompletionModel* model() const { return m_model; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The candidates for the context from the cache's names as they stand; asks for what is not loaded.
    void fill();
    void narrow();
    void insertCurrent();
    void move(int rows);
    void typed(const QString& text);
    [[nodiscard]] bool automaticOn() const;
    void place();

    Memo* m_memo;
    SchemaCache* m_cache;
    std::function<SchemaSettings()> m_settings;
    CompletionModel* m_model;
    QPointer<QListView> m_list;
    CompletionContext m_context;
    bool m_automatic = false;
};
