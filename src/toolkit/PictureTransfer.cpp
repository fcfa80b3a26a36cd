#include "toolkit/PictureTransfer.h"

#include "core/PictureError.h"

#include <QMimeData>
#include <QUrl>

namespace {

const QString JpegMime = QStringLiteral("image/jpeg");

QString firstLocalFile(const QMimeData* mime) {
    if (!mime->hasUrls())
        return {};
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return {};
}

} // namespace

bool offersPicture(const QMimeData* mime) {
    return mime && (!firstLocalFile(mime).isEmpty() || mime->hasFormat(JpegMime) || mime->hasImage());
}

OfferedPicture offeredPicture(const QMimeData* mime) {
    OfferedPicture offer;
    if (!mime)
        return offer;
    offer.fileName = firstLocalFile(mime);
    if (!offer.fileName.isEmpty())
        return offer;
    if (mime->hasFormat(JpegMime))
        offer.jpeg = mime->data(JpegMime);
    if (offer.jpeg.isEmpty() && mime->hasImage())
        offer.image = qvariant_cast<QImage>(mime->imageData());
    return offer;
}

Picture pictureFromOffer(const OfferedPicture& offer, const std::optional<PictureFit>& fit) {
    if (!offer.jpeg.isEmpty())
        return Picture::fromJpegData(offer.jpeg, fit);
    if (offer.image.isNull())
        throw PictureError(QStringLiteral("No picture data"));
    return Picture(offer.image);
}

std::unique_ptr<QMimeData> pictureMimeData(const Picture& picture) {
    auto mime = std::make_unique<QMimeData>();
    mime->setImageData(picture.image());
    if (picture.hasJpegData())
        mime->setData(JpegMime, picture.jpegData());
    return mime;
}
