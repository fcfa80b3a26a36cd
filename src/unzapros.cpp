#include "unzapros.h"

#include "core/console/QueryFile.h"
#include "toolkit/Anchors.h"
#include "toolkit/Dialogs.h"
#include "toolkit/HandlerGuard.h"

#include <QDir>
#include <QFileInfo>

TfrmZapros* frmZapros = nullptr;
bool QueryFileLoaded = false;

namespace {

// Relative: looked up in the current folder at each show, wherever that is by then.
const char QueryFileName[] = "zaprosi.txt";

} // namespace

TfrmZapros::TfrmZapros(Dialogs& dialogs, QWidget* parent) : FormBase(parent), m_dialogs(dialogs) {
    setupUi(this);
    // A stored position: only the console is centred. Being moved also keeps QDialog from centring it.
    move(739, 382);

    auto* anchors = new Anchors(this);
    anchors->set(memZapros, Anchors::Top | Anchors::Left | Anchors::Right | Anchors::Bottom);
    anchors->set(Label1, Anchors::Left | Anchors::Bottom);
    anchors->set(Button2, Anchors::Left | Anchors::Bottom);

    connect(this, &FormBase::formShow, this, &TfrmZapros::FormShow);
    connect(Button2, &QPushButton::clicked, this, &TfrmZapros::Button2Click);
    memZapros->setHighlighter(std::make_unique<MemoHighlight>());
}

void TfrmZapros::LoadQueryFile() {
    const QString name = QString::fromLatin1(QueryFileName);
    if (!queryFileExists(name)) {
        m_dialogs.showMessage(this, QStringLiteral("Создайте текст.файл zaprosi.txt\r\n"
                                                   "(кодировка UTF8)с коллекцией запросов"));
        return;
    }
    if (QueryFileLoaded)
        return;
    QueryFileLoaded = true;
    QueryFileText file = readQueryFile(name);
    if (!file.text)
        throw HandlerError(QStringLiteral("Не удалось прочитать файл \"%1\": %2")
                               .arg(QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath()), file.error));
    memZapros->setPlainText(*file.text);
}

void TfrmZapros::FormShow() {
    // Runs inside show(): an error must end here, not cross the event dispatch.
    runHandler(this, m_dialogs, [this] { LoadQueryFile(); });
}

void TfrmZapros::Button2Click() {
    hide();
}
