#include "unzapros.h"

TfrmZapros* frmZapros = nullptr;

TfrmZapros::TfrmZapros(Dialogs& dialogs, QWidget* parent) : FormBase(parent), m_dialogs(dialogs) { setupUi(this); }
