#include "unusershow.h"

TfrmUserShow* frmUserShow = nullptr;

TfrmUserShow::TfrmUserShow(Dialogs& dialogs, QWidget* parent) : FormBase(parent), m_dialogs(dialogs) { setupUi(this); }
