#pragma once

#include "core/console/QueryHistory.h"
#include "core/schema/SchemaCache.h"
#include "toolkit/Dialogs.h"
#include "toolkit/FormBase.h"
#include "ui_TfrmMySQL5.h"

#include <memory>

class ObjectsWindow;
class SqlCompleter;

struct RunOutcome;
struct RunSettings;
enum class OpenTransactionLine;

// The query console, the program's main window.
class ValueWindow;

class TfrmMySQL5 : public FormBase, public Ui::TfrmMySQL5 {
    Q_OBJECT
public:
    explicit TfrmMySQL5(Dialogs& dialogs, QWidget* parent = nullptr);

    // One synchronous run of the SQL text with the settings typed in; reports into the log and the grid.
    // Throws HandlerError when the column width is not a whole number, before anything changed.
    void RunQuery();
    // The same run with the statement under the SQL text's caret, or the selected text when there is a
    // selection. Does nothing when the caret has no statement.
    void RunStatementAtCaret();
    // The whole SQL text as a script: statement by statement on one connection.
    void RunScript();
    // A SQL file run statement by statement on one connection, read in pieces; never shown in the memo.
    void RunFile(const QString& path);

public slots:
    void btnConnectClick();
    void btnZaprosClick();
    void btnUserClick();
    // Ctrl+Enter, Ctrl+Shift+Enter, "Выполнить файл SQL…" (Ctrl+Shift+O).
    void runStatementKey();
    void runScriptKey();
    void runFileClick();
    // The grid's "Сохранить результат…": the whole result into a file the user names (CSV, or tab-separated
    // for .tsv and .txt), written on a worker with the progress window; a failure or a stop shows "Ошибка".
    void SG1SaveClick();
    // Enter or a double click on a grid cell: its value whole in the value window, shown beside this one.
    void SG1ValueClick(int col, int row);

public:
    // The server's names for the settings the console ran with last; read by completion and the objects window.
    [[nodiscard]] SchemaCache& schemaCache() { return m_schema; }
    // The settings the edits hold now, for the names (the password goes to the load's connect only).
    [[nodiscard]] SchemaSettings schemaSettings() const;

    // The value window, once a value has been shown (null before).
    [[nodiscard]] ValueWindow* valueWindow() const { return m_valueWindow; }
    // The prompt for the result's file.
    Dialogs::FileRequest SaveResultRequest;

protected:
    // Ctrl+Up and Ctrl+Down in the SQL text bring back the texts run before.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A load of the names that runs is stopped: nothing of it outlives the window.
    void closeEvent(QCloseEvent* event) override;

private:
    // The steps every run starts with: the column width (throws HandlerError), the log cleared, the settings
    // read from the edits with this text.
    std::shared_ptr<const RunSettings> startRun(const QString& text);
    // Runs work on the action's worker and shows what it left in the log and the grid.
    // schemaChange: whether what ran may have changed the schema, so the names are read again after it.
    void finishRun(const std::shared_ptr<const RunSettings>& settings, const std::function<RunOutcome()>& work,
                   bool schemaChange);
    // One statement or the whole text, as Connect+SQL runs it.
    void runText(const QString& text, OpenTransactionLine transaction);

    Dialogs& m_dialogs;
    ValueWindow* m_valueWindow = nullptr;
    // The log before the run cleared it, shown again when the run could not start.
    QString m_logBefore;
    // Every text the console ran: the whole text, a statement, a script (never a file's contents).
    QueryHistory m_history{QueryHistory::defaultPath()};
    SchemaCache m_schema;
    SqlCompleter* m_completer = nullptr;
    ObjectsWindow* m_objects = nullptr;

public:
    // Completion in the SQL memo, and the objects window (F6, the memo's menu).
    [[nodiscard]] SqlCompleter* completer() const { return m_completer; }
    [[nodiscard]] ObjectsWindow* objectsWindow() const { return m_objects; }
    void showObjects();
};

extern TfrmMySQL5* frmMySQL5;
