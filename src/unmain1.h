#pragma once

#include "toolkit/Dialogs.h"
#include "toolkit/FormBase.h"
#include "ui_TfrmMySQL5.h"

// The query console, the program's main window.
class TfrmMySQL5 : public FormBase, public Ui::TfrmMySQL5 {
    Q_OBJECT
public:
    explicit TfrmMySQL5(Dialogs& dialogs, QWidget* parent = nullptr);

    // One synchronous run of the SQL text with the settings typed in; reports into the log and the grid.
    // Throws HandlerError when the column width is not a whole number, before anything changed.
    void RunQuery();

public slots:
    void btnConnectClick();
    void btnZaprosClick();
    void btnUserClick();
    // The grid's "Сохранить результат…": the whole result into a file the user names (CSV, or tab-separated
    // for .tsv and .txt), written on a worker with the progress window; a failure or a stop shows "Ошибка".
    void SG1SaveClick();

public:
    // The prompt for the result's file.
    Dialogs::FileRequest SaveResultRequest;

private:
    Dialogs& m_dialogs;
};

extern TfrmMySQL5* frmMySQL5;
