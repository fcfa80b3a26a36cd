#include "core/ImageDecode.h"

#include "core/CodecMessages.h"
#include "core/PictureError.h"

#include <QBuffer>
#include <QImageReader>

namespace {

// Room for MaxPicturePixels at 8 bytes a pixel (16-bit PNG): Qt's own 128 MB would refuse a 50 MP PNG.
constexpr int AllocationLimitMb = int(MaxPicturePixels * 8 / (1024 * 1024)) + 1;

} // namespace

QSize declaredImageSize(const QByteArray& bytes, const QByteArray& readerFormat) {
    QBuffer buffer;
    buffer.setData(bytes); // shared, not copied
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, readerFormat);
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > MaxPicturePixels)
        throw PictureError(QStringLiteral("The picture declares %1 × %2 pixels, beyond the allocation limit of %3 "
                                          "megapixels for pictures")
                               .arg(size.width())
                               .arg(size.height())
                               .arg(MaxPicturePixels / 1'000'000));
    return size;
}

QImage decodeImage(const QByteArray& bytes, const QByteArray& readerFormat, QSize scaled, QRect clip) {
    QImageReader::setAllocationLimit(AllocationLimitMb);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, readerFormat);
    reader.setAutoDetectImageFormat(false);
    if (scaled.isValid()) {
        reader.setScaledSize(scaled);
        if (!clip.isEmpty())
            reader.setScaledClipRect(clip);
    } else if (!clip.isEmpty()) {
        reader.setClipRect(clip);
    }
    CodecMessages messages;
    QImage image;
    if (!reader.read(&image) || image.isNull())
        throw PictureError(messages.describe(reader.errorString()));
    return image;
}
