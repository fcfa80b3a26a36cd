#include "core/picture/ImageDecode.h"

#include "core/picture/CodecMessages.h"
#include "core/picture/PictureError.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QTransform>

#include <algorithm>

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

// Sets the reader up for the picture decodeImage describes: upright, scaled and clipped in upright terms.
void askFor(QImageReader& reader, QSize scaled, QRect clip) {
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    // The header is read once, here or by the read that follows; asking first costs nothing more.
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
}

// How much more of the data a stoppable decode's reader is given each time it has taken what it had: a
// stop is seen within this much JPEG data (at the view's scale, some 2.5 ms of decoding), and libjpeg's
// fast Huffman decoding, which wants a few KB ahead of it, is lost only at the window's last few KB.
constexpr qint64 StopWindow = 256 * 1024;

// The bytes for a reader as a QBuffer, which Qt's JPEG reader takes without a copy, but as a window on them
// that grows by StopWindow each time the reader has taken all of it, until a stop is asked for. Qt's reader,
// when it needs more, takes a QBuffer's data() from its position on and then seeks to its end: that seek is
// where the window grows and the flag is looked at. Once a stop is asked for the window stays, and its end
// is to the reader the end of the data. (A plain device would do without that knowledge, but Qt reads one in
// pieces of 4 KB, which costs libjpeg's fast path and some 8 % of the decode.)
class StoppableBuffer final : public QBuffer {
public:
    StoppableBuffer(const QByteArray& bytes, const std::atomic<bool>& stop) : m_bytes(bytes), m_stop(stop) {
        buffer() = QByteArray::fromRawData(m_bytes.constData(), std::min(StopWindow, qint64(m_bytes.size())));
        open(QIODevice::ReadOnly);
    }

    // Whose complaints about the missing data are to be kept from the log once the stop has come.
    void reportTo(CodecMessages* messages) {
        m_messages = messages;
        if (m_stopped && m_messages != nullptr)
            m_messages->keepToThemselves();
    }
    // The reader was left short of the data by a stop.
    [[nodiscard]] bool stopped() const { return m_stopped; }

    bool seek(qint64 pos) override {
        if (pos == buffer().size())
            grow();
        return QBuffer::seek(pos);
    }

private:
    void grow() {
        const qint64 held = buffer().size();
        if (m_stopped || held >= m_bytes.size())
            return;
        if (m_stop.load(std::memory_order_relaxed)) {
            m_stopped = true;
            if (m_messages != nullptr)
                m_messages->keepToThemselves();
            return;
        }
        // The same bytes seen further: what the reader holds of the window stays where it is.
        buffer() = QByteArray::fromRawData(m_bytes.constData(), std::min(held + StopWindow, qint64(m_bytes.size())));
    }

    const QByteArray m_bytes;
    const std::atomic<bool>& m_stop;
    CodecMessages* m_messages = nullptr;
    bool m_stopped = false;
};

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
    return declaredImage(bytes, readerFormat).upright();
}

DeclaredImage declaredImage(const QByteArray& bytes, const QByteArray& readerFormat) {
    QBuffer buffer;
    buffer.setData(bytes); // shared, not copied
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, readerFormat);
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    checkPicturePixels(size);
    if (!size.isValid())
        return {size, QImageIOHandler::TransformationNone};
    return {size, reader.transformation()};
}

QImage orientedImage(QImage image, QImageIOHandler::Transformations orientation) {
    const bool mirror = orientation & QImageIOHandler::TransformationMirror;
    const bool flip = orientation & QImageIOHandler::TransformationFlip;
    if (mirror || flip)
        image = image.mirrored(mirror, flip);
    if (orientation & QImageIOHandler::TransformationRotate90)
        image = image.transformed(QTransform().rotate(90)); // an exact quarter turn: pixels moved, not resampled
    return image;
}

// Qt's allocation limit is one for the whole process, and decodes run on more than one thread: it is set
// once, before the first of them.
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
    askFor(reader, scaled, clip);
    CodecMessages messages;
    QImage image;
    if (!reader.read(&image) || image.isNull())
        throw PictureError(messages.describe(reader.errorString()));
    return inSrgb(std::move(image));
}

std::optional<QImage> decodeImageUnlessStopped(const QByteArray& bytes, const QByteArray& readerFormat,
                                               const std::atomic<bool>& stop, QSize scaled, QRect clip) {
    if (stop.load(std::memory_order_relaxed))
        return std::nullopt;
    initImageReading();
    // The header's words are collected too (and passed on as decodeImage passes them), so that a stop
    // while the header is read leaves the log as quiet as one later.
    CodecMessages headerMessages;
    StoppableBuffer device(bytes, stop);
    device.reportTo(&headerMessages);
    QImageReader reader(&device, readerFormat);
    askFor(reader, scaled, clip);
    QImage image;
    bool read = false;
    QString error;
    {
        CodecMessages messages; // as decodeImage's, so that an error reads the same
        device.reportTo(&messages);
        read = reader.read(&image) && !image.isNull();
        if (!read)
            error = messages.describe(reader.errorString());
        device.reportTo(&headerMessages);
    }
    if (device.stopped())
        return std::nullopt;
    if (!read)
        throw PictureError(error);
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
