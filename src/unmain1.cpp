#include "unmain1.h"

#include "ObjectsWindow.h"
#include "RunServerAction.h"
#include "SqlCompleter.h"
#include "core/browser/BrowserState.h"
#include "core/connect/SettingsFile.h"
#include "core/connect/SharedState.h"
#include "core/console/ConsoleRun.h"
#include "core/console/ResultFile.h"
#include "core/console/ScriptRuns.h"
#include "core/sql/SqlSplitter.h"
#include "toolkit/ActionProgress.h"
#include "toolkit/Anchors.h"
#include "toolkit/Dialogs.h"
#include "toolkit/FormApplication.h"
#include "toolkit/HandlerGuard.h"
#include "toolkit/PasswordEcho.h"
#include "toolkit/ValueWindow.h"
#include "toolkit/WaitCursor.h"
#include "unusershow.h"
#include "unzapros.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QShortcut>

TfrmMySQL5* frmMySQL5 = nullptr;

namespace {

// A window-wide shortcut; a held key runs its action once.
QShortcut* shortcut(QWidget* window, const QList<QKeySequence>& keys) {
    auto* key = new QShortcut(window);
    key->setKeys(keys);
    key->setAutoRepeat(false);
    return key;
}

} // namespace

TfrmMySQL5::TfrmMySQL5(Dialogs& dialogs, QWidget* parent) : FormBase(parent), m_dialogs(dialogs) {
    setupUi(this);
    setPasswordEcho(edPass, u'0');

    auto* anchors = new Anchors(this);
    anchors->set(memSQL, Anchors::Top | Anchors::Left | Anchors::Right);
    anchors->set(memLog, Anchors::Top | Anchors::Left | Anchors::Right);
    anchors->set(btnConnect, Anchors::Top | Anchors::Right);
    anchors->set(SG1, Anchors::Top | Anchors::Left | Anchors::Right | Anchors::Bottom);

    connect(btnConnect, &QPushButton::clicked, this, &TfrmMySQL5::btnConnectClick);
    connect(btnZapros, &QPushButton::clicked, this, &TfrmMySQL5::btnZaprosClick);
    connect(btnUser, &QPushButton::clicked, this, &TfrmMySQL5::btnUserClick);
    connect(SG1, &StringGrid::saveRequested, this, &TfrmMySQL5::SG1SaveClick);
    connect(SG1, &StringGrid::valueRequested, this, &TfrmMySQL5::SG1ValueClick);

    SaveResultRequest.title = QStringLiteral("Сохранить результат");
    SaveResultRequest.initialDir = QStringLiteral(".");
    SaveResultRequest.filter = QStringLiteral("CSV (*.csv);;Текст с табуляцией (*.tsv *.txt);;Все файлы (*)");
    // A result may be saved over a file that matters: the dialog asks before it is replaced.
    SaveResultRequest.confirmOverwrite = true;

    // Running from the keyboard, wherever the focus is in the window: F9 the whole text as the button does,
    // Ctrl+Enter the statement under the caret, Ctrl+Shift+Enter the whole text as a script.
    connect(shortcut(this, {QKeySequence(Qt::Key_F9)}), &QShortcut::activated, this, &TfrmMySQL5::btnConnectClick);
    connect(shortcut(this, {QKeySequence(Qt::ControlModifier | Qt::Key_Return),
                            QKeySequence(Qt::ControlModifier | Qt::Key_Enter)}),
            &QShortcut::activated, this, &TfrmMySQL5::runStatementKey);
    connect(shortcut(this, {QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Return),
                            QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Enter)}),
            &QShortcut::activated, this, &TfrmMySQL5::runScriptKey);

    // In the SQL memo's context menu, and on its key anywhere in the window.
    auto* runFile = new QAction(QStringLiteral("Выполнить файл SQL…"), memSQL);
    runFile->setObjectName(QStringLiteral("actRunFile"));
    runFile->setShortcut(QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_O));
    runFile->setShortcutContext(Qt::WindowShortcut);
    runFile->setAutoRepeat(false);
    memSQL->addAction(runFile);
    connect(runFile, &QAction::triggered, this, &TfrmMySQL5::runFileClick);

    memSQL->installEventFilter(this);
    memSQL->setHighlighter(std::make_unique<MemoHighlight>());

    // Completion of names and the objects window, both from the console's names.
    m_completer = new SqlCompleter(memSQL, &m_schema, [this] { return schemaSettings(); });
    m_objects = new ObjectsWindow(
        memSQL, &m_schema, [this] { return schemaSettings(); }, this);
    auto* objects = new QAction(QStringLiteral("Объекты…"), memSQL);
    objects->setObjectName(QStringLiteral("actObjects"));
    objects->setShortcut(QKeySequence(Qt::Key_F6));
    objects->setShortcutContext(Qt::WindowShortcut);
    objects->setAutoRepeat(false);
    memSQL->addAction(objects);
    connect(objects, &QAction::triggered, this, &TfrmMySQL5::showObjects);
}

void TfrmMySQL5::showObjects() {
    m_objects->showObjects();
}

bool TfrmMySQL5::eventFilter(QObject* watched, QEvent* event) {
    if (watched != memSQL || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
        return FormBase::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool up = key->key() == Qt::Key_Up;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier || (!up && key->key() != Qt::Key_Down))
        return FormBase::eventFilter(watched, event);
    // The memo's own use of the keys (if any) gives way to the history.
    event->accept();
    if (event->type() == QEvent::KeyPress) {
        const std::optional<QString> text = up ? m_history.older(memSQL->toPlainText()) : m_history.newer();
        if (text)
            memSQL->replaceAllText(*text);
    }
    return true;
}

void TfrmMySQL5::closeEvent(QCloseEvent* event) {
    m_schema.stop();
    FormBase::closeEvent(event);
}

std::shared_ptr<const RunSettings> TfrmMySQL5::startRun(const QString& text) {
    const QString widthText = edWidth->text();
    const std::optional<int> width = parseColumnWidth(widthText);
    if (!width)
        throw HandlerError(QStringLiteral("\"%1\" is an invalid integer").arg(widthText));
    SG1->setDefaultColWidth(*width);
    m_logBefore = memLog->toPlainText();
    memLog->clear();

    const QString settingsPath = settingsFilePath();
    auto settings = std::make_shared<const RunSettings>(
        RunSettings{{edHost->text().toUtf8(), edLog->text().toUtf8(), edPass->text().toUtf8(), edDB->text().toUtf8()},
                    text.toUtf8(),
                    TlsSettings::load(settingsPath),
                    ConnectTimeout::load(settingsPath)});
    rememberCredentials(settings->credentials);
    return settings;
}

SchemaSettings TfrmMySQL5::schemaSettings() const {
    const QString settingsPath = settingsFilePath();
    return {{edHost->text().toUtf8(), edLog->text().toUtf8(), edPass->text().toUtf8(), edDB->text().toUtf8()},
            TlsSettings::load(settingsPath),
            ConnectTimeout::load(settingsPath)};
}

void TfrmMySQL5::finishRun(const std::shared_ptr<const RunSettings>& settings, const std::function<RunOutcome()>& work,
                           bool schemaChange) {
    // Owned by the work as well: a connect given up by a stop still runs to its end and writes here.
    const auto done = std::make_shared<RunOutcome>();
    const WorkerAction::Result result = runServerAction(this, {settings->credentials, settings->tls, settings->timeout},
                                                        [done, work] { *done = work(); });
    RunOutcome outcome;
    if (result == WorkerAction::Result::Finished) {
        outcome = std::move(*done);
    } else if (result == WorkerAction::Result::Abandoned) {
        outcome = stoppedConnectOutcome();
    } else {
        // The action never started (another one was running): nothing happened, the log is as it was.
        memLog->setPlainText(m_logBefore);
        return;
    }
    // A history that can no longer be written is told once, after the run's own lines.
    if (const std::optional<QString> notice = m_history.takeNotice())
        outcome.log.push_back(notice->toUtf8());
    // The whole log in one piece, shown from its end as if each line had been appended.
    memLog->setPlainText(logText(outcome.log));
    memLog->verticalScrollBar()->setValue(memLog->verticalScrollBar()->maximum());
    if (outcome.grid)
        SG1->setTable(std::move(*outcome.grid));
    // The names follow the settings that work: read when a run first connects with new ones, and again
    // after a run that may have changed them (in the background: nothing here waits for them).
    if (outcome.connected) {
        const SchemaSettings names{settings->credentials, settings->tls, settings->timeout};
        m_schema.setSettings(names);
        if (schemaChange) {
            m_schema.markStale();
            m_schema.reload();
        } else {
            m_schema.request();
        }
    }
}

void TfrmMySQL5::runText(const QString& text, OpenTransactionLine transaction) {
    const auto settings = startRun(text);
    m_history.add(text);
    QueryText = settings->query;
    finishRun(
        settings, [settings, transaction] { return runConsoleQuery(*settings, transaction); },
        changesSchema(settings->query));
}

void TfrmMySQL5::RunQuery() {
    runText(memSQL->toPlainText(), OpenTransactionLine::Omitted);
}

void TfrmMySQL5::RunStatementAtCaret() {
    if (memSQL->hasSelection()) {
        runText(memSQL->selectedText(), OpenTransactionLine::Logged);
        return;
    }
    const QString text = memSQL->toPlainText();
    const std::optional<SqlSpan> statement = statementAtCaret(text, memSQL->cursorPosition());
    if (!statement) {
        QApplication::beep();
        return;
    }
    runText(text.mid(statement->begin, statement->end - statement->begin), OpenTransactionLine::Logged);
}

void TfrmMySQL5::RunScript() {
    const QString text = memSQL->toPlainText();
    const auto settings = startRun(text);
    m_history.add(text);
    QueryText = settings->query;
    finishRun(
        settings, [settings] { return runConsoleScript(*settings); }, changesSchema(settings->query));
}

void TfrmMySQL5::RunFile(const QString& path) {
    const auto settings = startRun(QString());
    // Opened here, so that a file that cannot be read is refused before anything is sent.
    const auto file = std::make_shared<SqlFile>(path);
    if (!file->isOpen()) {
        memLog->setPlainText(logText(unreadableFileOutcome(*file).log));
        return;
    }
    // A file is read only by its run: whatever it holds may have changed the schema.
    finishRun(
        settings, [settings, file] { return runConsoleFile(*settings, *file); }, true);
}

void TfrmMySQL5::btnConnectClick() {
    runHandler(this, m_dialogs, [this] {
        const WaitCursor wait;
        RunQuery();
    });
}

void TfrmMySQL5::runStatementKey() {
    runHandler(this, m_dialogs, [this] {
        const WaitCursor wait;
        RunStatementAtCaret();
    });
}

void TfrmMySQL5::runScriptKey() {
    runHandler(this, m_dialogs, [this] {
        const WaitCursor wait;
        RunScript();
    });
}

void TfrmMySQL5::runFileClick() {
    runHandler(this, m_dialogs, [this] {
        const std::optional<QString> path =
            m_dialogs.openFileName(this, {QStringLiteral("Выполнить файл SQL"), QStringLiteral("."),
                                          QStringLiteral("Файлы SQL (*.sql);;Все файлы (*)"), true});
        if (!path)
            return;
        const WaitCursor wait;
        RunFile(*path);
    });
}

void TfrmMySQL5::btnZaprosClick() {
    runHandler(this, m_dialogs, [] { frmZapros->showNonModal(); });
}

void TfrmMySQL5::btnUserClick() {
    runHandler(this, m_dialogs, [] {
        frmUserShow->ConnectUser(SqlStatement::none(), recordWindowQuery(RecordPos));
        // Shown also after a reported failure; only a raised error (in the handler guard) keeps it closed.
        FormApplication::centerOnScreen(frmUserShow);
        frmUserShow->showModal();
    });
}

void TfrmMySQL5::SG1SaveClick() {
    runHandler(this, m_dialogs, [this] {
        const std::optional<QString> name = m_dialogs.saveFileName(this, SaveResultRequest);
        if (!name)
            return;
        try {
            const WaitCursor wait;
            ResultSaveAction action;
            // The grid's table is read in place: input is held back while the action runs, so it stays as it is.
            const FlatTable& table = SG1->table();
            const QString fileName = *name;
            runAction(this, action,
                      [&table, fileName] { writeResultFile(table, fileName, resultFormatFor(fileName)); });
        } catch (const std::exception& error) {
            m_dialogs.messageDlg(this, QStringLiteral("Ошибка"),
                                 QStringLiteral("Ошибка: ") + QString::fromUtf8(error.what()), MessageIcon::Error);
        }
    });
}

void TfrmMySQL5::SG1ValueClick(int col, int row) {
    runHandler(this, m_dialogs, [this, col, row] {
        const FlatTable& table = SG1->table();
        if (col < 0 || col >= table.colCount() || row < 1 || row >= table.rowCount())
            return;
        if (!m_valueWindow)
            m_valueWindow = new ValueWindow(m_dialogs, this);
        // Shown first, so that a picture is decoded for the view's real size.
        m_valueWindow->showNonModal();
        m_valueWindow->setValue(table.cell(col, 0).toByteArray(), table.cell(col, row).toByteArray(),
                                table.isNull(col, row), table.columnKind(col));
    });
}
