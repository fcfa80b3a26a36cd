/*
 * Owns the program's windows and publishes them through global pointers, which the constructor
 * sets and the destructor clears.
 */
#include "Forms.h"

#include "core/browser/BrowserState.h"
#include "toolkit/FormApplication.h"
#include "unmain1.h"
#include "unusershow.h"
#include "unzapros.h"

void resetRunState() {
    resetBrowserState();
    QueryFileLoaded = false;
}

void registerResources() {
    Q_INIT_RESOURCE(resources);
}

Forms::Forms(Dialogs& dialogs)
    : m_console(std::make_unique<TfrmMySQL5>(dialogs)), m_zapros(std::make_unique<TfrmZapros>(dialogs)),
      m_userShow(std::make_unique<TfrmUserShow>(dialogs)) {
    frmMySQL5 = m_console.get();
    frmZapros = m_zapros.get();
    frmUserShow = m_userShow.get();
    FormApplication::setMainForm(frmMySQL5);
}

// The body runs before the members are destroyed, so the globals are already null while the
// windows go.
Forms::~Forms() {
    frmMySQL5 = nullptr;
    frmZapros = nullptr;
    frmUserShow = nullptr;
}
