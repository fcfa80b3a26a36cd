#include "toolkit/PictureTransfer.h"

#include "core/picture/ImageDecode.h"
#include "core/picture/PictureAction.h"
#include "core/picture/PictureError.h"
#include "toolkit/ActionProgress.h"

#include <QImageReader>
#include <QMimeData>
#include <QUrl>

#include <memory>

namespace {

const QString JpegMime = QStringLiteral("image/jpeg");
const QString PngMime = QStringLiteral("image/png");
// The format under which Qt hands over a QImage, and from which it makes PNG and the rest for others.
const QString ImageMime = QStringLiteral("application/x-qt-image");

QString firstLocalFile(const QMimeData* mime) {
    if (!mime->hasUrls())
        return {};
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return {};
}

// The first image type offered that one of the readers takes (BMP, TIFF, …); empty for none.
QString readableImageType(const QMimeData* mime) {
    static const QList<QByteArray> readable = [] {
        QList<QByteArray> types;
        for (const QByteArray& type : QImageReader::supportedMimeTypes())
            if (!QImageReader::imageFormatsForMimeType(type).isEmpty())
                types << type;
        return types;
    }();
    for (const QString& type : mime->formats())
        if (type.startsWith(u"image/") && readable.contains(type.toLatin1()))
            return type;
    return {};
}

// A full-size image of a 108 MP photo takes 432 MB: it is decoded when another program pastes it, and only
// then, each time anew, so that copying costs nothing and holds nothing.
class PictureMimeData final : public QMimeData {
public:
    explicit PictureMimeData(Picture picture) : m_picture(std::move(picture)) {}

    QStringList formats() const override {
        QStringList list{ImageMime};
        if (m_picture.hasJpegData())
            list.prepend(JpegMime);
        return list;
    }
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override {
        if (type == JpegMime && m_picture.hasJpegData())
            return m_picture.jpegData();
        if (type == ImageMime)
            return fullImage();
        return QMimeData::retrieveData(type, preferred);
    }

private:
    // The full-size image, made on a picture action's worker: the window keeps painting while a photo of a
    // hundred megapixels is decoded, and its stop leaves the other program without an image. Out of memory,
    // likewise nothing.
    QVariant fullImage() const {
        if (!m_picture.hasJpegData())
            return m_picture.image(); // every pixel is held already
        auto image = std::make_shared<QImage>();
        PictureAction action(QStringLiteral("Подготовка картинки…"));
        try {
            const Picture picture = m_picture;
            WorkerAction::Result result = runAction(nullptr, action, [picture, image] { *image = picture.image(); });
            if (result == WorkerAction::Result::Refused) {
                // Asked for inside another action's wait (whose input is held): made here, as before.
                *image = m_picture.image();
                result = WorkerAction::Result::Finished;
            }
            if (result != WorkerAction::Result::Finished)
                return {};
        } catch (const std::exception&) {
            return {};
        }
        return *image;
    }

    Picture m_picture;
};

} // namespace

bool offersPicture(const QMimeData* mime) {
    return mime && (!firstLocalFile(mime).isEmpty() || mime->hasFormat(JpegMime) || mime->hasFormat(PngMime) ||
                    !readableImageType(mime).isEmpty() || mime->hasImage());
}

OfferedPicture offeredPicture(const QMimeData* mime) {
    OfferedPicture offer;
    if (!mime)
        return offer;
    offer.fileName = firstLocalFile(mime);
    if (!offer.fileName.isEmpty())
        return offer;
    // Encoded bytes first: their header tells the size before anything is decoded.
    for (const auto& [type, reader] :
         {std::pair{JpegMime, QByteArray("jpeg")}, std::pair{PngMime, QByteArray("png")}}) {
        if (mime->hasFormat(type))
            offer.encoded = mime->data(type);
        if (!offer.encoded.isEmpty()) {
            offer.encodedFormat = reader;
            return offer;
        }
    }
    // Any other encoded flavour the readers take (BMP, TIFF, …): its header is checked against the pixel limit
    // before it is decoded, where the toolkit's own conversion to image data would decode it first.
    if (const QString type = readableImageType(mime); !type.isEmpty()) {
        offer.encoded = mime->data(type);
        if (!offer.encoded.isEmpty()) {
            offer.encodedFormat = QImageReader::imageFormatsForMimeType(type.toLatin1()).value(0);
            return offer;
        }
    }
    // Only a picture already decoded (in this program) is left.
    if (mime->hasImage())
        offer.image = qvariant_cast<QImage>(mime->imageData());
    return offer;
}

Picture pictureFromOffer(const OfferedPicture& offer, const std::optional<PictureFit>& fit) {
    if (!offer.encoded.isEmpty())
        return Picture::fromData(offer.encoded, offer.encodedFormat, fit);
    if (offer.image.isNull())
        throw PictureError(QStringLiteral("No picture data"));
    checkPicturePixels(offer.image.size());
    return Picture(offer.image);
}

std::unique_ptr<QMimeData> pictureMimeData(const Picture& picture) {
    return std::make_unique<PictureMimeData>(picture);
}
