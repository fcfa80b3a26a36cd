#include "unusershow.h"

#include "RunServerAction.h"
#include "core/BrowserProfile.h"
#include "core/BrowserState.h"
#include "core/ClientHandles.h"
#include "core/PictureError.h"
#include "core/PictureText.h"
#include "core/SharedState.h"
#include "toolkit/HandlerGuard.h"
#include "toolkit/PasswordEcho.h"
#include "toolkit/WaitCursor.h"

TfrmUserShow* frmUserShow = nullptr;

namespace {

const QString ErrorCaption = QStringLiteral("Ошибка");

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

TfrmUserShow::TfrmUserShow(Dialogs& dialogs, QWidget* parent) : FormBase(parent), m_dialogs(dialogs) {
    setupUi(this);
    setBorder(Border::Single);
    setPasswordEcho(edPass, u'0');

    OPD1.initialDir = QStringLiteral(".");
    OPD1.filter = pictureFileFilter();
    SPD1.title = QStringLiteral("Сохранить файл как");
    SPD1.initialDir = QStringLiteral(".");
    SPD1.filter = OPD1.filter;

    connect(btnQuit, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnMin2, &QPushButton::clicked, this, &TfrmUserShow::btnMin2Click);
    connect(btnMin, &QPushButton::clicked, this, &TfrmUserShow::btnMinClick);
    connect(btnPlus, &QPushButton::clicked, this, &TfrmUserShow::btnPlusClick);
    connect(btnMax, &QPushButton::clicked, this, &TfrmUserShow::btnMaxClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmUserShow::btnDeleteClick);
    connect(btnUpdate, &QPushButton::clicked, this, &TfrmUserShow::btnUpdateClick);
    connect(btnInsert, &QPushButton::clicked, this, &TfrmUserShow::btnInsertClick);
    connect(btnLoadPicture, &QPushButton::clicked, this, &TfrmUserShow::btnLoadPictureClick);
    connect(btnSaveJpeg, &QPushButton::clicked, this, &TfrmUserShow::btnSaveJpegClick);
    connect(btnClearImage, &QPushButton::clicked, this, &TfrmUserShow::btnClearImageClick);
    connect(cbProp, &QCheckBox::toggled, this, &TfrmUserShow::cbPropChange);
    connect(cbStretch, &QCheckBox::toggled, this, &TfrmUserShow::cbStretchChange);
    setUpKeysAndTransfer();
}

// --- query cycle ---

void TfrmUserShow::ConnectUser(const SqlStatement& first, const QByteArray& recordStatement) {
    const BrowserProfile profile = BrowserProfile::load();
    if (!profile.warning.isEmpty()) {
        if (!ProfileWarningShown)
            m_dialogs.messageDlg(this, applicationTitle(), profile.warning, MessageIcon::Warning);
        ProfileWarningShown = true;
    }
    const WaitCursor wait;
    rememberCredentials(profile.credentials);
    // Owned by the work as well: a connect given up by a stop still runs to its end.
    struct Cycle {
        BrowserProfile profile;
        SqlStatement first;
        QByteArray recordStatement;
        CycleViewOnGui view;
    };
    const auto cycle = std::make_shared<Cycle>(Cycle{profile, first, recordStatement, CycleViewOnGui(*this)});
    const WorkerAction::Result result =
        runServerAction(this, {profile.credentials, profile.tls, profile.timeout}, [cycle] {
            runBrowserCycle(cycle->profile, cycle->first, cycle->recordStatement, cycle->view);
        });
    // A stopped cycle shows its one message after its connection has closed.
    if (result == WorkerAction::Result::Abandoned)
        cycleMessage("Не могу подключиться к MySQL.");
    else if (!cycle->view.lateMessage.isEmpty())
        cycleMessage(cycle->view.lateMessage);
}

void TfrmUserShow::cycleMessage(const QByteArray& message) {
    m_dialogs.showMessage(this, QString::fromUtf8(message));
}

void TfrmUserShow::showRowCount(const QByteArray& count) {
    edRowCount->setText(QString::fromUtf8(count));
}

// --- record display ---

void TfrmUserShow::ShowFirstRow(MYSQL_RES* result) {
    BrowserRow = mysql_fetch_row(result);
    m_browserRowFields = mysql_num_fields(result);
    if (!BrowserRow)
        return;
    // The row lives in the cycle's result: forget it however showing ends.
    struct Forget {
        MYSQL_ROW& row;
        ~Forget() { row = nullptr; }
    } forget{BrowserRow};
    ShowRecord();
}

void TfrmUserShow::ShowRecord() {
    // A table of another shape may have fewer columns: a missing column reads as NULL.
    const auto column = [this](unsigned int i) -> const char* {
        return i < m_browserRowFields ? BrowserRow[i] : nullptr;
    };
    CurrentId = libraryText(column(0));
    edID->setText(QString::fromUtf8(CurrentId));
    edName->setText(text(column(1)));
    edPass->setText(text(column(2)));
    const char* foto = column(3);
    const qsizetype length = foto ? qstrlen(foto) : 0;
    Image1->clear();
    if (length <= PictureTextThreshold) {
        Panel1->setCaption(QStringLiteral("ПУСТО"));
        return;
    }
    Panel1->setCaption(QStringLiteral(" "));
    if (std::optional<Picture> picture = PictureFromText(foto, Image1->fit()))
        Image1->setPicture(*picture);
}

// --- navigation ---

void TfrmUserShow::btnMin2Click() {
    runHandler(this, m_dialogs, [this] {
        ConnectUser(SqlStatement::none(), recordWindowQuery(0));
        RecordPos = 0;
    });
}

void TfrmUserShow::btnMinClick() {
    runHandler(this, m_dialogs, [this] {
        if (RecordPos == 0) {
            m_dialogs.showMessage(this, QStringLiteral("Нет предыдущей записи"));
            return;
        }
        --RecordPos;
        ConnectUser(SqlStatement::none(), recordWindowQuery(RecordPos));
    });
}

void TfrmUserShow::btnPlusClick() {
    runHandler(this, m_dialogs, [this] {
        if (!nextRecordAllowed(RecordPos, RecordCount)) {
            m_dialogs.showMessage(this, QStringLiteral("Нет следующей записи"));
            return;
        }
        ++RecordPos;
        ConnectUser(SqlStatement::none(), recordWindowQuery(RecordPos));
    });
}

void TfrmUserShow::btnMaxClick() {
    runHandler(this, m_dialogs, [this] {
        RecordPos = RecordCount - 1;
        ConnectUser(SqlStatement::none(), recordWindowQuery(RecordPos));
    });
}

// --- editing ---

bool TfrmUserShow::haveCurrentRecord() {
    if (!CurrentId.isEmpty())
        return true;
    cycleMessage("<<-- Ошибка: нет текущей записи: сначала покажите запись из таблицы -->>");
    return false;
}

QByteArray TfrmUserShow::pictureValue() {
    if (!Image1->hasPicture())
        return QByteArray(EmptyPictureMarker);
    QByteArray pictureText;
    const bool made = pictureStep([&] {
        pictureText = PictureToText(Image1->picture());
        Memo1->setPlainText(QString::fromLatin1(pictureText));
    });
    return made ? pictureText : QByteArray();
}

void TfrmUserShow::btnInsertClick() {
    runHandler(this, m_dialogs, [this] {
        const QByteArray foto = pictureValue();
        const QByteArray query = recordWindowQuery(RecordPos);
        ConnectUser({{"insert into user (Name, Pass, Foto) values (", ", ", ", ", ")"},
                     {edName->text().toUtf8(), edPass->text().toUtf8(), foto}},
                    query);
    });
}

void TfrmUserShow::btnUpdateClick() {
    runHandler(this, m_dialogs, [this] {
        if (!haveCurrentRecord())
            return;
        const QByteArray foto = pictureValue();
        const QByteArray query = recordWindowQuery(RecordPos);
        ConnectUser({{"update user set Name = ", ", Pass = ", ", Foto = ", " where ID = ", ""},
                     {edName->text().toUtf8(), edPass->text().toUtf8(), foto, CurrentId}},
                    query);
    });
}

void TfrmUserShow::btnDeleteClick() {
    runHandler(this, m_dialogs, [this] {
        if (!haveCurrentRecord())
            return;
        RecordPos = 0;
        ConnectUser({{"delete from user where ID = ", ""}, {CurrentId}}, recordWindowQuery(RecordPos));
    });
}

// --- picture panel ---

bool TfrmUserShow::pictureStep(const std::function<void()>& step) {
    try {
        const WaitCursor wait;
        step();
        return true;
    } catch (const std::exception& error) {
        m_dialogs.messageDlg(this, ErrorCaption, QStringLiteral("Ошибка: ") + QString::fromUtf8(error.what()),
                             MessageIcon::Error);
        return false;
    }
}

void TfrmUserShow::btnLoadPictureClick() {
    runHandler(this, m_dialogs, [this] {
        const std::optional<QString> name = m_dialogs.openFileName(this, OPD1);
        if (!name)
            return;
        loadPictureFile(*name);
    });
}

void TfrmUserShow::loadPictureFile(const QString& fileName) {
    putPicture([&] { return Picture::fromFile(fileName, Image1->fit()); });
}

void TfrmUserShow::putPicture(const std::function<Picture()>& read) {
    pictureStep([&] {
        Image1->setProportional(cbProp->isChecked());
        Image1->setStretch(cbStretch->isChecked());
        Image1->setPicture(read());
    });
}

void TfrmUserShow::btnSaveJpegClick() {
    runHandler(this, m_dialogs, [this] {
        if (!Image1->hasPicture()) {
            m_dialogs.messageDlg(this, QStringLiteral("Нет картинки"),
                                 QStringLiteral("Откройте картинку прежде сохранения"), MessageIcon::Error);
            return;
        }
        SPD1.pathMustExist = true;
        const std::optional<QString> name = m_dialogs.saveFileName(this, SPD1);
        if (!name)
            return;
        pictureStep([&] { writeJpegFile(*name, PictureToJpeg(Image1->picture())); });
    });
}

void TfrmUserShow::btnClearImageClick() {
    runHandler(this, m_dialogs, [this] { Image1->clear(); });
}

void TfrmUserShow::cbPropChange() {
    runHandler(this, m_dialogs, [this] { Image1->setProportional(cbProp->isChecked()); });
}

void TfrmUserShow::cbStretchChange() {
    runHandler(this, m_dialogs, [this] { Image1->setStretch(cbStretch->isChecked()); });
}
