#pragma once

#include "core/Picture.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

class QMimeData;

// A picture that a drop or the clipboard offers. Only one of the three is filled, the first found in this
// order: a local file named by the first file URL, JPEG bytes (image/jpeg), image data.
struct OfferedPicture {
    QString fileName;
    QByteArray jpeg;
    QImage image;

    [[nodiscard]] bool isEmpty() const { return fileName.isEmpty() && jpeg.isEmpty() && image.isNull(); }
};

// Whether the data names a local file or holds a picture, judged by its formats alone (nothing is read or
// decoded), so it is cheap enough for every move of a drag.
[[nodiscard]] bool offersPicture(const QMimeData* mime);
// Reads what the data offers; a null or empty mime offers nothing.
[[nodiscard]] OfferedPicture offeredPicture(const QMimeData* mime);
// The picture held by the offer's data (not its file): JPEG bytes are kept as a JPEG file's are, so the
// picture is not encoded again; image data alone makes a picture without JPEG bytes. Throws PictureError,
// also when the offer holds no data.
[[nodiscard]] Picture pictureFromOffer(const OfferedPicture& offer, const std::optional<PictureFit>& fit = {});
// Clipboard data for a picture: its image and, when it was read from JPEG data, those bytes as image/jpeg.
[[nodiscard]] std::unique_ptr<QMimeData> pictureMimeData(const Picture& picture);
