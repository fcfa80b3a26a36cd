#pragma once

#include "toolkit/FormBase.h"
#include "ui_TfrmZapros.h"

class Dialogs;

// The sample-query window: shows the text file "zaprosi.txt" from the current folder so that the user can copy
// queries from it. Non-modal; closing it only hides it, and the memo keeps its text.
class TfrmZapros : public FormBase, public Ui::TfrmZapros {
    Q_OBJECT
public:
    explicit TfrmZapros(Dialogs& dialogs, QWidget* parent = nullptr);

    // Asks for the file while it is missing; fills memZapros from it on the first show that finds it and never
    // reads it again. Throws HandlerError when the file is there but cannot be read.
    void LoadQueryFile();

public slots:
    void FormShow();
    void Button2Click();

private:
    Dialogs& m_dialogs;
};

extern TfrmZapros* frmZapros;

// Set just before the sample-query file is read and never cleared, so that it is read at most once per run, even
// when that read fails.
extern bool QueryFileLoaded;
