#pragma once

#include "core/browser/BrowserCycle.h"
#include "core/picture/PictureDecodeJob.h"
#include "toolkit/Dialogs.h"
#include "toolkit/FormBase.h"
#include "toolkit/PictureTransfer.h"
#include "ui_TfrmUserShow.h"

#include <mysql.h>

#include <functional>
#include <memory>
#include <optional>

// The modal browser and editor for table user: one record at a time, its picture, navigation and editing.
class TfrmUserShow : public FormBase, public Ui::TfrmUserShow, private BrowserCycleView {
    Q_OBJECT
public:
    explicit TfrmUserShow(Dialogs& dialogs, QWidget* parent = nullptr);
    // A row's picture still being decoded is let go: its result is never delivered to a window that is gone.
    ~TfrmUserShow() override;

    // One query cycle with the browser's connection profile: the first statement (none, or a modifying
    // one), the count, then the record statement, whose first row is shown. Reports failures itself;
    // an error while showing the record (a picture that is not a JPEG) is raised after the cycle closed.
    void ConnectUser(const SqlStatement& first, const QByteArray& recordStatement);

    // Shows the first row of the record result, if it has one.
    void ShowFirstRow(MYSQL_RES* result);
    // Copies BrowserRow into the controls.
    void ShowRecord();

    // The picture dialogs' settings.
    Dialogs::FileRequest OPD1;
    Dialogs::FileRequest SPD1;

    // Test seam: when set, the picture save's worker calls it once the file's bytes are written and before
    // they replace the old file, so a test can stop the save there however fast the machine is.
    static inline std::function<void()> savedBytesHold;

public slots:
    void btnMin2Click();
    void btnMinClick();
    void btnPlusClick();
    void btnMaxClick();
    void btnDeleteClick();
    void btnUpdateClick();
    void btnInsertClick();
    void btnLoadPictureClick();
    void btnSaveJpegClick();
    void btnClearImageClick();
    void cbPropChange();
    void cbStretchChange();

private:
    void cycleMessage(const QByteArray& text) override;
    void showRowCount(const QByteArray& text) override;
    void showRecordResult(MYSQL_RES* result, ResultHold& hold) override;

    // Picture work catches its own errors: any failure shows the "Ошибка" box. False when it failed or a stop
    // gave it up.
    bool pictureStep(const std::function<void()>& step);
    // Runs work on a picture action's worker (see runAction). False when a stop gave it up: the step then
    // leaves everything as it was. The work owns what it uses, since a given-up worker runs on by itself.
    bool runPictureWork(const QString& doing, const std::function<void()>& work);
    // The Foto value for insert and update: the picture's text (also shown in Memo1), the empty-picture
    // marker, or the empty text after the error box when the text cannot be made. None when a stop gave the
    // step up: nothing is sent.
    std::optional<QByteArray> pictureValue();
    // Update and delete name the record by CurrentId; without one they send nothing.
    bool haveCurrentRecord();

    // The load path of "Загрузить картинку с диска" once it has a file name; drops and pastes take it too.
    void loadPictureFile(const QString& fileName);
    // Applies the two check boxes to Image1 and shows the picture read on a worker, or the error box.
    void putPicture(const std::function<Picture(const PictureFit&)>& read);
    // The fit the view has with the check boxes' flags as they are ticked now.
    [[nodiscard]] PictureFit checkedFit() const;
    // Shows the check boxes' flags, drawing the picture for them on a worker; a stop puts the boxes back.
    void applyFlags(QCheckBox* changed);

    // The row's picture decoded after its step (see PictureDecodeJob); its preview shows meanwhile.
    // With a hold, the text lies in the cycle's result: the decode's thread copies it and then lets go.
    void startRowDecode(const QByteArray& text, ResultHold* hold = nullptr);
    // The decode of the row's picture is no longer wanted: another picture or row replaces it.
    void dropRowDecode();
    void rowDecodeEnded(quint64 generation);
    // Update, save and Copy use the full picture: waits for the row's decode within the step's own action.
    // False when a stop gave the step up, or when the decode failed (after its error box).
    bool finishRowDecode();
    void showDecodedRow(const std::shared_ptr<PictureDecodeJob>& job);

    // Keyboard paging, drag-and-drop, clipboard and the picture's tooltip: additions over the layout.
    void setUpKeysAndTransfer();
    void takePicture(const OfferedPicture& offer);
    void copyPicture();
    [[nodiscard]] QString pictureToolTip() const;

    Dialogs& m_dialogs;
    MYSQL_ROW BrowserRow = nullptr;
    unsigned int m_browserRowFields = 0;
    // The cycle's hold on its result while its row is shown, else null.
    ResultHold* m_resultHold = nullptr;
    // The row's picture being decoded, or null; the generation counts every change of the picture, so a
    // decode that ends after its row was left is never shown.
    std::shared_ptr<PictureDecodeJob> m_rowDecode;
    quint64 m_pictureGeneration = 0;

public:
    // Foto texts of this many characters or fewer are decoded within the step itself: a decode of some
    // milliseconds is not worth a second paint.
    static constexpr qsizetype InlineDecodeChars = 2 * 1024 * 1024;
};

extern TfrmUserShow* frmUserShow;
