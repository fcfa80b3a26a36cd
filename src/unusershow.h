#pragma once

#include "toolkit/FormBase.h"
#include "ui_TfrmUserShow.h"

class Dialogs;

class TfrmUserShow : public FormBase, public Ui::TfrmUserShow {
    Q_OBJECT
public:
    explicit TfrmUserShow(Dialogs& dialogs, QWidget* parent = nullptr);

private:
    Dialogs& m_dialogs;
};

extern TfrmUserShow* frmUserShow;
