#pragma once

#include "core/picture/Picture.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

class QMimeData;

// A picture that a drop or the clipboard offers. Only one of the three is filled, the first found in this
// order: a local file named by the first file URL, encoded bytes (image/jpeg, then image/png, then any other
// image type a reader takes) with the reader that takes them, image data already decoded.
struct OfferedPicture {
    QString fileName;
    QByteArray encoded;
    QByteArray encodedFormat;
    QImage image;

    [[nodiscard]] bool isEmpty() const { return fileName.isEmpty() && encoded.isEmpty() && image.isNull(); }
};

// Whether the data names a local file or holds a picture, judged by its formats alone (nothing is read or
// decoded), so it is cheap enough for every move of a drag.
[[nodiscard]] bool offersPicture(const QMimeData* mime);
// Reads what the data offers; a null or empty mime offers nothing.
[[nodiscard]] OfferedPicture offeredPicture(const QMimeData* mime);
// The picture held by the offer's data (not its file), under the size limit that files obey: encoded bytes
// are read as a file of their format is (JPEG bytes kept, so the picture is not encoded again; the declared
// size checked before decoding); image data is checked by its size before anything else, and makes a
// picture without JPEG bytes. Throws PictureError, also when the offer holds no data.
[[nodiscard]] Picture pictureFromOffer(const OfferedPicture& offer, const std::optional<PictureFit>& fit = {});
// Clipboard data for a picture: its image and, when it was read from JPEG data, those bytes as image/jpeg.
// The image, upright and at full size, is made only when someone asks for it, never ahead.
[[nodiscard]] std::unique_ptr<QMimeData> pictureMimeData(const Picture& picture);
