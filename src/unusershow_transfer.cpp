// The browser's additions for keyboard and desktop users: paging with keys, and moving pictures in and out
// by drag-and-drop and the clipboard. Each goes through the same handler as the button it stands for.
#include "unusershow.h"

#include "toolkit/FallbackKeys.h"
#include "toolkit/HandlerGuard.h"
#include "toolkit/PictureArea.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

void TfrmUserShow::setUpKeysAndTransfer() {
    // Only keys that the focused control leaves unused page: Page Up in the picture-text memo scrolls it, and
    // Ctrl+Home / Ctrl+End never leave an edit or the memo, where users expect them to move in the text.
    auto* keys = new FallbackKeys(this);
    keys->add(Qt::Key_PageUp, [this] { btnMinClick(); });
    keys->add(Qt::Key_PageDown, [this] { btnPlusClick(); });
    keys->add(
        Qt::ControlModifier | Qt::Key_Home, [this] { btnMin2Click(); }, FallbackKeys::InText::Kept);
    keys->add(
        Qt::ControlModifier | Qt::Key_End, [this] { btnMaxClick(); }, FallbackKeys::InText::Kept);

    auto* area = new PictureArea(Panel1);
    area->copyAction()->setText(QStringLiteral("Копировать картинку"));
    area->pasteAction()->setText(QStringLiteral("Вставить картинку"));
    area->hasPicture = [this] { return Image1->hasPicture(); };
    area->copy = [this] { copyPicture(); };
    area->take = [this](const OfferedPicture& offer) { takePicture(offer); };
    area->toolTip = [this] { return pictureToolTip(); };
}

void TfrmUserShow::takePicture(const OfferedPicture& offer) {
    runHandler(this, m_dialogs, [&] {
        if (!offer.fileName.isEmpty())
            loadPictureFile(offer.fileName);
        else
            putPicture([offer](const PictureFit& fit) { return pictureFromOffer(offer, fit); });
    });
}

void TfrmUserShow::copyPicture() {
    runHandler(this, m_dialogs, [this] {
        // What is copied is the full picture, never the preview shown while it is decoded.
        if (!finishRowDecode())
            return;
        if (Image1->hasPicture())
            QGuiApplication::clipboard()->setMimeData(pictureMimeData(Image1->picture()).release());
    });
}

QString TfrmUserShow::pictureToolTip() const {
    if (!Image1->hasPicture())
        return QStringLiteral("Нет картинки");
    const Picture& picture = Image1->picture();
    const QString size = QStringLiteral("%1 × %2 пикселей").arg(picture.size().width()).arg(picture.size().height());
    if (!picture.hasJpegData())
        return size + QStringLiteral(", JPEG-данных нет (будут сделаны при записи)");
    return size + QStringLiteral(", JPEG: %1 байт").arg(picture.jpegData().size());
}
