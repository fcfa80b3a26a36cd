#include "core/ImageDecode.h"

#include "core/CodecMessages.h"
#include "core/PictureError.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>

namespace {

// Room for MaxPicturePixels at 8 bytes a pixel (16-bit PNG): Qt's own 128 MB would refuse a 50 MP PNG.
constexpr int AllocationLimitMb = int(MaxPicturePixels * 8 / (1024 * 1024)) + 1;

using Orientation = QImageIOHandler::Transformations;

// A size turned by the orientation: a quarter turn swaps width and height, either way round.
QSize turned(QSize size, Orientation orientation) {
    return orientation & QImageIOHandler::TransformationRotate90 ? size.transposed() : size;
}

// Qt scales and clips in the stored orientation and turns the result afterwards (mirror and flip, then a
// quarter turn clockwise): the rectangle of the stored picture, scaled to the upright size's transpose where
// it turns, that becomes the given rectangle of the upright one.
QRect storedRect(QRect rect, QSize uprightSize, Orientation orientation) {
    QSize size = uprightSize;
    if (orientation & QImageIOHandler::TransformationRotate90) {
        rect = QRect(rect.y(), size.width() - rect.x() - rect.width(), rect.height(), rect.width());
        size.transpose();
    }
    if (orientation & QImageIOHandler::TransformationMirror)
        rect.moveLeft(size.width() - rect.x() - rect.width());
    if (orientation & QImageIOHandler::TransformationFlip)
        rect.moveTop(size.height() - rect.y() - rect.height());
    return rect;
}

} // namespace

void checkPicturePixels(QSize size) {
    if (size.isValid() && qint64(size.width()) * size.height() > MaxPicturePixels)
        throw PictureError(QStringLiteral("The picture declares %1 × %2 pixels, beyond the allocation limit of %3 "
                                          "megapixels for pictures")
                               .arg(size.width())
                               .arg(size.height())
                               .arg(MaxPicturePixels / 1'000'000));
}

QSize declaredImageSize(const QByteArray& bytes, const QByteArray& readerFormat) {
    QBuffer buffer;
    buffer.setData(bytes); // shared, not copied
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, readerFormat);
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    checkPicturePixels(size);
    return size.isValid() ? turned(size, reader.transformation()) : size;
}

void initImageReading() {
    static const bool done = [] {
        QImageReader::setAllocationLimit(AllocationLimitMb);
        return true;
    }();
    Q_UNUSED(done);
}

QImage decodeImage(const QByteArray& bytes, const QByteArray& readerFormat, QSize scaled, QRect clip) {
    // Normally main has done it before the first picture; callers without a main (tests) get it here, once.
    initImageReading();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, readerFormat);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    // The header is read once, here or by the read below; asking first costs nothing more.
    const Orientation orientation =
        scaled.isValid() || !clip.isEmpty() ? reader.transformation() : QImageIOHandler::TransformationNone;
    if (scaled.isValid()) {
        reader.setScaledSize(turned(scaled, orientation));
        if (!clip.isEmpty())
            reader.setScaledClipRect(storedRect(clip, scaled, orientation));
    } else if (!clip.isEmpty()) {
        const QSize size = reader.size();
        reader.setClipRect(storedRect(clip, turned(size, orientation), orientation));
    }
    CodecMessages messages;
    QImage image;
    if (!reader.read(&image) || image.isNull())
        throw PictureError(messages.describe(reader.errorString()));
    return inSrgb(std::move(image));
}

QImage inSrgb(QImage image) {
    const QColorSpace space = image.colorSpace();
    if (!space.isValid())
        return image;
    static const QColorSpace srgb(QColorSpace::SRgb);
    // Grey pixels cannot take an RGB profile's conversion; such pictures are drawn as they are.
    if (space == srgb || image.pixelFormat().colorModel() == QPixelFormat::Grayscale)
        return image;
    image.convertToColorSpace(srgb);
    return image;
}
