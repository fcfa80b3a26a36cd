#pragma once

#include "core/BrowserCycle.h"
#include "toolkit/Dialogs.h"
#include "toolkit/FormBase.h"
#include "toolkit/PictureTransfer.h"
#include "ui_TfrmUserShow.h"

#include <mysql.h>

#include <functional>

// The modal browser and editor for table user: one record at a time, its picture, navigation and editing.
class TfrmUserShow : public FormBase, public Ui::TfrmUserShow, private BrowserCycleView {
    Q_OBJECT
public:
    explicit TfrmUserShow(Dialogs& dialogs, QWidget* parent = nullptr);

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
    void showRecordResult(MYSQL_RES* result) override { ShowFirstRow(result); }

    // Picture work catches its own errors: any failure shows the "Ошибка" box. False when it failed.
    bool pictureStep(const std::function<void()>& step);
    // The Foto value for insert and update: the picture's text (also shown in Memo1), the empty-picture
    // marker, or the empty text after the error box when the text cannot be made.
    QByteArray pictureValue();
    // Update and delete name the record by CurrentId; without one they send nothing.
    bool haveCurrentRecord();

    // The load path of "Загрузить картинку с диска" once it has a file name; drops and pastes take it too.
    void loadPictureFile(const QString& fileName);
    // Applies the two check boxes to Image1 and shows the picture read, or the error box.
    void putPicture(const std::function<Picture()>& read);

    // Keyboard paging, drag-and-drop, clipboard and the picture's tooltip: additions over the layout.
    void setUpKeysAndTransfer();
    void takePicture(const OfferedPicture& offer);
    void copyPicture();
    [[nodiscard]] QString pictureToolTip() const;

    Dialogs& m_dialogs;
    MYSQL_ROW BrowserRow = nullptr;
    unsigned int m_browserRowFields = 0;
};

extern TfrmUserShow* frmUserShow;
