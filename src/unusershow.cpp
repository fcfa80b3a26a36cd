#include "unusershow.h"

#include "RunServerAction.h"
#include "core/browser/BrowserProfile.h"
#include "core/browser/BrowserState.h"
#include "core/connect/ClientSession.h"
#include "core/connect/SharedState.h"
#include "core/picture/PictureAction.h"
#include "core/picture/PictureError.h"
#include "core/picture/PicturePreview.h"
#include "core/picture/PictureText.h"
#include "toolkit/HandlerGuard.h"
#include "toolkit/PasswordEcho.h"
#include "toolkit/WaitCursor.h"

#include <QSignalBlocker>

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

TfrmUserShow::~TfrmUserShow() {
    if (m_rowDecode)
        m_rowDecode->stop();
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
    // The decode of the row shown stops while the cycle runs (it most likely brings another row) and starts
    // again should the row stay.
    const quint64 generation = m_pictureGeneration;
    const std::shared_ptr<PictureDecodeJob> decoding = m_rowDecode;
    if (decoding)
        decoding->stop();
    const auto resume = qScopeGuard([&] {
        if (!decoding || m_pictureGeneration != generation || m_rowDecode != decoding)
            return;
        if (decoding->ended()) // it ended before the stop: shown as it would have been
            QMetaObject::invokeMethod(
                this, [this, generation] { rowDecodeEnded(generation); }, Qt::QueuedConnection);
        else
            startRowDecode(decoding->text());
    });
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

void TfrmUserShow::showRecordResult(MYSQL_RES* result, ResultHold& hold) {
    m_resultHold = &hold;
    const auto forget = qScopeGuard([this] { m_resultHold = nullptr; });
    ShowFirstRow(result);
}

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
    dropRowDecode();
    Image1->clear();
    if (length <= PictureTextThreshold) {
        Panel1->setCaption(QStringLiteral("ПУСТО"));
        return;
    }
    Panel1->setCaption(QStringLiteral(" "));
    if (length <= InlineDecodeChars) {
        if (std::optional<Picture> picture = PictureFromText(foto, Image1->fit()))
            Image1->setPicture(*picture);
        return;
    }
    // A large photo: its preview, if it carries a fitting one, shows with the row's texts; the photo itself
    // is decoded once the step has ended and replaces it. Its text, tens of megabytes, is read where the
    // cycle's result holds it: the decode's thread copies it while the window shows the row.
    const QByteArray inResult = QByteArray::fromRawData(foto, length);
    if (std::optional<ViewPreview> preview = previewFromText(inResult, Image1->fit()))
        Image1->showPreview(preview->image, preview->pictureSize);
    if (m_resultHold)
        startRowDecode(inResult, m_resultHold);
    else
        startRowDecode(QByteArray(foto, length));
}

void TfrmUserShow::startRowDecode(const QByteArray& fotoText, ResultHold* hold) {
    const quint64 generation = ++m_pictureGeneration;
    std::function<void()> textCopied;
    if (hold) {
        hold->take();
        textCopied = [hold] { hold->letGo(); };
    }
    m_rowDecode = PictureDecodeJob::start(
        fotoText, Image1->fit(), this,
        [this, generation] {
            // Never within another action: the picture changes only between steps.
            WorkerAction::whenIdle(this, [this, generation] { rowDecodeEnded(generation); });
        },
        std::move(textCopied));
}

void TfrmUserShow::dropRowDecode() {
    ++m_pictureGeneration;
    if (m_rowDecode)
        m_rowDecode->stop();
    m_rowDecode.reset();
}

void TfrmUserShow::rowDecodeEnded(quint64 generation) {
    if (generation != m_pictureGeneration || !m_rowDecode)
        return;
    const std::shared_ptr<PictureDecodeJob> job = m_rowDecode;
    runHandler(this, m_dialogs, [&] { showDecodedRow(job); });
}

void TfrmUserShow::showDecodedRow(const std::shared_ptr<PictureDecodeJob>& job) {
    dropRowDecode();
    Image1->clear();
    // Data that is no readable JPEG picture leaves the row without one, after the handler's error box.
    const Picture picture = job->picture();
    // Flags changed meanwhile are drawn for on the next paint, as any picture is.
    Image1->setPicture(picture);
}

bool TfrmUserShow::finishRowDecode() {
    if (!m_rowDecode)
        return true;
    const std::shared_ptr<PictureDecodeJob> job = m_rowDecode;
    if (!runPictureWork(QStringLiteral("Подготовка картинки…"),
                        [job] { (void)job->wait(PictureAction::stopFlagHere()); }))
        return false;
    // The same box as when the decode ends by itself; the step goes on without the picture, as it would then.
    runHandler(this, m_dialogs, [&] { showDecodedRow(job); });
    return true;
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

std::optional<QByteArray> TfrmUserShow::pictureValue() {
    if (!finishRowDecode())
        return std::nullopt;
    if (!Image1->hasPicture())
        return QByteArray(EmptyPictureMarker);
    const auto made = std::make_shared<QByteArray>();
    bool stopped = false;
    const bool done = pictureStep([&] {
        stopped = !runPictureWork(QStringLiteral("Подготовка картинки…"),
                                  [made, picture = Image1->picture()] { *made = PictureToText(picture); });
        if (!stopped)
            Memo1->setPlainText(QString::fromLatin1(*made));
    });
    if (stopped)
        return std::nullopt;
    return done ? *made : QByteArray();
}

void TfrmUserShow::btnInsertClick() {
    runHandler(this, m_dialogs, [this] {
        const std::optional<QByteArray> foto = pictureValue();
        if (!foto)
            return;
        const QByteArray query = recordWindowQuery(RecordPos);
        ConnectUser({{"insert into user (Name, Pass, Foto) values (", ", ", ", ", ")"},
                     {edName->text().toUtf8(), edPass->text().toUtf8(), *foto}},
                    query);
    });
}

void TfrmUserShow::btnUpdateClick() {
    runHandler(this, m_dialogs, [this] {
        if (!haveCurrentRecord())
            return;
        const std::optional<QByteArray> foto = pictureValue();
        if (!foto)
            return;
        const QByteArray query = recordWindowQuery(RecordPos);
        ConnectUser({{"update user set Name = ", ", Pass = ", ", Foto = ", " where ID = ", ""},
                     {edName->text().toUtf8(), edPass->text().toUtf8(), *foto, CurrentId}},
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

bool TfrmUserShow::runPictureWork(const QString& doing, const std::function<void()>& work) {
    PictureAction action(doing);
    return runAction(this, action, work) == WorkerAction::Result::Finished;
}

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
    putPicture([fileName](const PictureFit& fit) {
        // A stop ends a JPEG's decode early; the action was given up, so what comes back is never shown.
        return Picture::fromFileUnlessStopped(fileName, fit, PictureAction::stopFlagHere()).value_or(Picture());
    });
}

void TfrmUserShow::putPicture(const std::function<Picture(const PictureFit&)>& read) {
    const PictureFit fit = checkedFit();
    struct Read {
        Picture picture;
        QImage rendered;
    };
    const auto made = std::make_shared<Read>();
    bool stopped = false;
    const bool done = pictureStep([&] {
        stopped = !runPictureWork(QStringLiteral("Чтение картинки…"), [made, read, fit] {
            made->picture = read(fit);
            // What the view draws of it, made here too: a picture held whole (PNG) is scaled down from all its
            // pixels.
            made->rendered = made->picture.render(fit);
        });
    });
    if (stopped)
        return;
    Image1->setProportional(fit.proportional);
    Image1->setStretch(fit.stretch);
    if (!done)
        return;
    dropRowDecode();
    Image1->setPicture(made->picture, made->rendered);
}

void TfrmUserShow::btnSaveJpegClick() {
    runHandler(this, m_dialogs, [this] {
        if (!finishRowDecode())
            return;
        if (!Image1->hasPicture()) {
            m_dialogs.messageDlg(this, QStringLiteral("Нет картинки"),
                                 QStringLiteral("Откройте картинку прежде сохранения"), MessageIcon::Error);
            return;
        }
        SPD1.pathMustExist = true;
        const std::optional<QString> name = m_dialogs.saveFileName(this, SPD1);
        if (!name)
            return;
        pictureStep([&] {
            runPictureWork(QStringLiteral("Сохранение картинки…"), [picture = Image1->picture(), file = *name] {
                const QByteArray bytes = PictureToJpeg(picture);
                // The window says the save stopped as soon as it is asked to: a stop during the encode or the
                // write leaves the file as it was.
                const std::atomic<bool>& stop = PictureAction::stopFlagHere();
                if (stop.load())
                    return;
                writeJpegFile(file, bytes, [&stop] {
                    if (savedBytesHold)
                        savedBytesHold();
                    return !stop.load();
                });
            });
        });
    });
}

void TfrmUserShow::btnClearImageClick() {
    runHandler(this, m_dialogs, [this] {
        dropRowDecode();
        Image1->clear();
    });
}

void TfrmUserShow::cbPropChange() {
    runHandler(this, m_dialogs, [this] { applyFlags(cbProp); });
}

void TfrmUserShow::cbStretchChange() {
    runHandler(this, m_dialogs, [this] { applyFlags(cbStretch); });
}

PictureFit TfrmUserShow::checkedFit() const {
    return {Image1->size(), cbProp->isChecked(), cbStretch->isChecked(), Image1->center(), Image1->devicePixelRatioF()};
}

void TfrmUserShow::applyFlags(QCheckBox* changed) {
    const PictureFit fit = checkedFit();
    if (m_rowDecode) {
        // The row's photo is still being decoded: decoded again for the new fit, its preview meanwhile.
        const QByteArray text = m_rowDecode->text();
        dropRowDecode();
        Image1->setProportional(fit.proportional);
        Image1->setStretch(fit.stretch);
        if (std::optional<ViewPreview> preview = previewFromText(text, fit))
            Image1->showPreview(preview->image, preview->pictureSize);
        else // the photo at its own size, cut by the view: no preview stands for that
            Image1->clear();
        startRowDecode(text);
        return;
    }
    if (!Image1->hasPicture()) {
        Image1->setFlags(fit.proportional, fit.stretch, QImage());
        return;
    }
    const auto rendered = std::make_shared<QImage>();
    const bool done =
        runPictureWork(QStringLiteral("Подготовка картинки…"), [rendered, fit, picture = Image1->picture()] {
            try {
                *rendered = picture.render(fit);
            } catch (const std::exception&) {
                // As a paint does: data that decoded once decodes again; should memory run out, the view stays empty.
            }
        });
    if (!done) {
        const QSignalBlocker block(changed);
        changed->setChecked(!changed->isChecked());
        return;
    }
    Image1->setFlags(fit.proportional, fit.stretch, *rendered);
}
