#pragma once

#include "toolkit/FormBase.h"
#include "ui_TfrmZapros.h"

class Dialogs;

class TfrmZapros : public FormBase, public Ui::TfrmZapros {
    Q_OBJECT
public:
    explicit TfrmZapros(Dialogs& dialogs, QWidget* parent = nullptr);

private:
    Dialogs& m_dialogs;
};

extern TfrmZapros* frmZapros;
