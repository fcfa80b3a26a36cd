#pragma once

#include "core/schema/SchemaCache.h"

#include <QWidget>

#include <functional>

class CompletionModel;
class Memo;
class QLineEdit;
class QListView;
class QModelIndex;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

// The server's objects, from the same cache as completion: databases, their tables and views with their
// columns and types, and their routines. A database's contents are read when it is first opened. A filter
// shows the tables, views, routines and databases whose name holds what is typed; Enter or a double click
// puts the chosen name into the SQL memo at its caret; F5 reads the names again. Not modal.
class ObjectsWindow final : public QWidget {
    Q_OBJECT
public:
    ObjectsWindow(Memo* memo, SchemaCache* cache, std::function<SchemaSettings()> settings, QWidget* parent);

    // Shows the window (and asks for the names when none are loaded).
    void showObjects();

    [[nodiscard]] QLineEdit* filterEdit() const { return m_filter; }
    [[nodiscard]] QTreeView* tree() const { return m_tree; }
    [[nodiscard]] QListView* matches() const { return m_matches; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void fillDatabase(QStandardItem* item);
    void fillTable(QStandardItem* item);
    void filterChanged();
    void insert(const QString& name);
    void activateCurrent();

    Memo* m_memo;
    SchemaCache* m_cache;
    std::function<SchemaSettings()> m_settings;
    QLineEdit* m_filter;
    QTreeView* m_tree;
    QStandardItemModel* m_treeModel;
    QListView* m_matches;
    CompletionModel* m_matchModel;
    std::shared_ptr<const SchemaSnapshot> m_filterSnapshot;
};
