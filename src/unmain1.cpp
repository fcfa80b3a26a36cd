#include "unmain1.h"

#include "RunServerAction.h"
#include "core/BrowserProfile.h"
#include "core/BrowserState.h"
#include "core/ResultFile.h"
#include "core/RunQuery.h"
#include "core/SharedState.h"
#include "toolkit/ActionProgress.h"
#include "toolkit/Anchors.h"
#include "toolkit/Dialogs.h"
#include "toolkit/FormApplication.h"
#include "toolkit/HandlerGuard.h"
#include "toolkit/PasswordEcho.h"
#include "toolkit/WaitCursor.h"
#include "unusershow.h"
#include "unzapros.h"

#include <QScrollBar>
#include <QShortcut>

TfrmMySQL5* frmMySQL5 = nullptr;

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

    SaveResultRequest.title = QStringLiteral("Сохранить результат");
    SaveResultRequest.initialDir = QStringLiteral(".");
    SaveResultRequest.filter = QStringLiteral("CSV (*.csv);;Текст с табуляцией (*.tsv *.txt);;Все файлы (*)");

    // Running the statement from the keyboard, wherever the focus is in the window. A held key runs it once.
    auto* run = new QShortcut(this);
    run->setKeys({QKeySequence(Qt::ControlModifier | Qt::Key_Return), QKeySequence(Qt::ControlModifier | Qt::Key_Enter),
                  QKeySequence(Qt::Key_F9)});
    run->setAutoRepeat(false);
    connect(run, &QShortcut::activated, this, &TfrmMySQL5::btnConnectClick);
}

void TfrmMySQL5::RunQuery() {
    const QString widthText = edWidth->text();
    const std::optional<int> width = parseColumnWidth(widthText);
    if (!width)
        throw HandlerError(QStringLiteral("\"%1\" is an invalid integer").arg(widthText));
    SG1->setDefaultColWidth(*width);
    memLog->clear();

    const QString settingsPath = BrowserProfile::defaultSettingsPath();
    const auto settings = std::make_shared<const RunSettings>(
        RunSettings{{edHost->text().toUtf8(), edLog->text().toUtf8(), edPass->text().toUtf8(), edDB->text().toUtf8()},
                    memSQL->toPlainText().toUtf8(),
                    TlsSettings::load(settingsPath),
                    ConnectTimeout::load(settingsPath)});
    QueryText = settings->query;
    rememberCredentials(settings->credentials);
    // Owned by the work as well: a connect given up by a stop still runs to its end and writes here.
    const auto done = std::make_shared<RunOutcome>();
    const WorkerAction::Result result = runServerAction(this, {settings->credentials, settings->tls, settings->timeout},
                                                        [settings, done] { *done = runConsoleQuery(*settings); });
    RunOutcome outcome = result == WorkerAction::Result::Finished ? std::move(*done) : stoppedConnectOutcome();
    // The whole log in one piece, shown from its end as if each line had been appended.
    memLog->setPlainText(logText(outcome.log));
    memLog->verticalScrollBar()->setValue(memLog->verticalScrollBar()->maximum());
    if (outcome.grid)
        SG1->setTable(std::move(*outcome.grid));
}

void TfrmMySQL5::btnConnectClick() {
    runHandler(this, m_dialogs, [this] {
        const WaitCursor wait;
        RunQuery();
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
