#include "core/picture/Picture.h"

#include "core/SafeFile.h"
#include "core/picture/CodecMessages.h"
#include "core/picture/ImageDecode.h"
#include "core/picture/PictureError.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QByteArray JpegReader = QByteArrayLiteral("jpeg");

} // namespace

const std::vector<PictureFormat>& pictureFormats() {
    static const std::vector<PictureFormat> formats = {
        {QStringLiteral("Bitmaps"), {QStringLiteral("bmp")}, "bmp"},
        {QStringLiteral("Pixmap"), {QStringLiteral("xpm")}, "xpm"},
        {QStringLiteral("Portable Network Graphic"), {QStringLiteral("png")}, "png"},
        // Qt's portable-anymap reader takes all three kinds whichever of the names it is given.
        {QStringLiteral("Portable PixMap"),
         {QStringLiteral("pbm"), QStringLiteral("pgm"), QStringLiteral("ppm")},
         "ppm"},
        {QStringLiteral("Icon"), {QStringLiteral("ico")}, "ico"},
        {QStringLiteral("OSX Icon Resource"), {QStringLiteral("icns")}, "icns"},
        {QStringLiteral("Cursor"), {QStringLiteral("cur")}, "cur"},
        {QStringLiteral("Joint Picture Expert Group"),
         {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe"), QStringLiteral("jfif")},
         JpegReader},
    };
    return formats;
}

const PictureFormat* pictureFormatForExtension(const QString& extension) {
    if (extension.isEmpty())
        return nullptr;
    const QString lower = extension.toLower();
    for (const PictureFormat& format : pictureFormats()) {
        if (format.extensions.contains(lower))
            return &format;
    }
    return nullptr;
}

QString pictureFileExtension(const QString& fileName) {
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

QString pictureFileFilter() {
    auto patterns = [](const QStringList& extensions) {
        QStringList list;
        for (const QString& extension : extensions)
            list.append(QStringLiteral("*.") + extension);
        return list.join(QLatin1Char(' '));
    };
    QStringList all;
    QStringList entries;
    for (const PictureFormat& format : pictureFormats()) {
        all += format.extensions;
        entries.append(QStringLiteral("%1 (%2)").arg(format.description, patterns(format.extensions)));
    }
    entries.prepend(QStringLiteral("Graphic (%1)").arg(patterns(all)));
    entries.append(QStringLiteral("All files (*)"));
    return entries.join(QStringLiteral(";;"));
}

Picture::Picture(QImage image) : m_size(image.size()), m_pixels(inSrgb(std::move(image))) {
    m_decodedAt = m_size;
    m_decodedPart = QRect(QPoint(0, 0), m_size);
}

std::pair<QByteArray, QByteArray> Picture::readFile(const QString& fileName) {
    // Others may go on reading the file meanwhile. POSIX has no share modes that would keep writers out,
    // so a read-only open is all there is to it. A named pipe or a device is refused, never waited on.
    const OpenedFile opened = openRegularFile(fileName, O_RDONLY);
    if (opened.fd < 0)
        throw PictureError(QStringLiteral("Unable to open file \"%1\": %2").arg(fileName, opened.error));
    QFile file;
    if (!file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        throw PictureError(QStringLiteral("Unable to open file \"%1\": %2").arg(fileName, file.errorString()));
    }
    const PictureFormat* format = pictureFormatForExtension(pictureFileExtension(fileName));
    if (format == nullptr)
        throw PictureError(QStringLiteral("Unknown picture extension"));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PictureError(QStringLiteral("Unable to read file \"%1\": %2").arg(fileName, file.errorString()));
    file.close();
    return {std::move(bytes), format->readerFormat};
}

Picture Picture::fromFile(const QString& fileName, const std::optional<PictureFit>& fit) {
    const auto [bytes, readerFormat] = readFile(fileName);
    return fromData(bytes, readerFormat, fit);
}

std::optional<Picture> Picture::fromFileUnlessStopped(const QString& fileName, const std::optional<PictureFit>& fit,
                                                      const std::atomic<bool>& stop) {
    const auto [bytes, readerFormat] = readFile(fileName);
    if (readerFormat == JpegReader)
        return readJpeg(bytes, fit, &stop);
    if (stop.load())
        return std::nullopt;
    return fromData(bytes, readerFormat, fit);
}

Picture Picture::fromData(const QByteArray& bytes, const QByteArray& readerFormat,
                          const std::optional<PictureFit>& fit) {
    if (readerFormat == JpegReader)
        return fromJpegData(bytes, fit);
    // Other formats are encoded to JPEG when stored, which needs every pixel; the header check refuses a
    // size beyond what is accepted before the decoder allocates it.
    (void)declaredImageSize(bytes, readerFormat);
    return Picture(decodeImage(bytes, readerFormat));
}

Picture Picture::fromJpegData(const QByteArray& bytes, const std::optional<PictureFit>& fit) {
    return *readJpeg(bytes, fit, nullptr);
}

std::optional<Picture> Picture::fromJpegDataUnlessStopped(const QByteArray& bytes, const std::optional<PictureFit>& fit,
                                                          const std::atomic<bool>& stop) {
    return readJpeg(bytes, fit, &stop);
}

std::optional<Picture> Picture::readJpeg(const QByteArray& bytes, const std::optional<PictureFit>& fit,
                                         const std::atomic<bool>* stop) {
    const auto decode = [&](QSize scaled, QRect clip) -> std::optional<QImage> {
        if (stop == nullptr)
            return decodeImage(bytes, JpegReader, scaled, clip);
        return decodeImageUnlessStopped(bytes, JpegReader, *stop, scaled, clip);
    };
    // Qt's JPEG reader ends the data with a made-up end-of-image marker, so data whose own marker was cut
    // off still decodes whole, which stored texts that lack their final group rely on.
    Picture picture;
    picture.m_jpeg = bytes;
    const QSize real = declaredImageSize(bytes, JpegReader);
    if (!real.isValid() || real.isEmpty()) {
        // No readable header: the full decode raises the decoder's own error.
        std::optional<QImage> pixels = decode({}, {});
        if (!pixels)
            return std::nullopt;
        picture.m_pixels = std::move(*pixels);
        picture.m_size = picture.m_pixels.size();
        picture.m_decodedAt = picture.m_size;
        picture.m_decodedPart = QRect(QPoint(0, 0), picture.m_size);
        return picture;
    }
    picture.m_size = real;
    // Without a fit, the smallest scale the decoder offers: it still reads the whole data.
    QSize at((real.width() + 7) / 8, (real.height() + 7) / 8);
    QRect part(QPoint(0, 0), at);
    if (fit) {
        const ScreenPixels shown = fit->pixels(real);
        at = shown.drawn;
        part = shown.visible;
        if (part.isEmpty()) { // nothing of it on screen; decoded all the same, so that bad data is found
            at = QSize((real.width() + 7) / 8, (real.height() + 7) / 8);
            part = QRect(QPoint(0, 0), at);
        }
    }
    std::optional<QImage> pixels = decode(at == real ? QSize() : at, part == QRect(QPoint(0, 0), at) ? QRect() : part);
    if (!pixels)
        return std::nullopt;
    picture.m_pixels = std::move(*pixels);
    picture.m_decodedAt = at;
    picture.m_decodedPart = part;
    return picture;
}

QImage Picture::image() const {
    if (!hasJpegData() || (m_decodedAt == m_size && m_decodedPart == QRect(QPoint(0, 0), m_size)))
        return m_pixels;
    return decodeImage(m_jpeg, JpegReader);
}

QImage Picture::render(const PictureFit& fit) const {
    const ScreenPixels shown = fit.pixels(m_size);
    return render(shown.drawn, shown.visible);
}

QImage Picture::render(QSize drawn, QRect visible) const {
    visible = visible.intersected(QRect(QPoint(0, 0), drawn));
    if (isNull() || visible.isEmpty())
        return {};
    if (drawn == m_decodedAt && visible == m_decodedPart)
        return m_pixels;
    const QRect whole(QPoint(0, 0), drawn);
    const bool holdsAll = m_decodedPart == QRect(QPoint(0, 0), m_decodedAt);
    const bool enough = m_decodedAt.width() >= drawn.width() && m_decodedAt.height() >= drawn.height();
    if (holdsAll && (enough || !hasJpegData())) {
        const QImage scaled =
            drawn == m_decodedAt ? m_pixels : m_pixels.scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return visible == whole ? scaled : scaled.copy(visible);
    }
    return decodeImage(m_jpeg, JpegReader, drawn == m_size ? QSize() : drawn, visible == whole ? QRect() : visible);
}

QByteArray encodePixelsAsJpeg(const QImage& image) {
    // Qt writes grey and grey-indexed pictures with one component; the stored form always has three.
    const bool rgb = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_RGB888;
    const QImage source = rgb ? image : image.convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, JpegReader);
    writer.setQuality(75);
    writer.setOptimizedWrite(false);
    writer.setProgressiveScanWrite(false);
    CodecMessages messages;
    if (!writer.write(source))
        throw PictureError(messages.describe(writer.errorString()));
    return bytes;
}

bool writeJpegFile(const QString& fileName, QByteArrayView bytes, const std::function<bool()>& keep) {
    // A named pipe or a device under the name is neither replaced nor written into (which could wait forever).
    if (isSpecialFile(fileName))
        throw PictureError(QStringLiteral("Unable to create file \"%1\": %2").arg(fileName, notRegularFileText()));
    keepFileSizeLimitAnError();
    QSaveFile file(fileName);
    // In a folder where no new file may be made, an existing writable file is still overwritten in place,
    // as a plain write would do.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw PictureError(QStringLiteral("Unable to create file \"%1\": %2").arg(fileName, file.errorString()));
    // Written past the file's own buffering, so that a short write (a full disk) gives the system's reason.
    if (!writeWhole(file.handle(), bytes.data(), bytes.size())) {
        const int error = errno;
        file.cancelWriting();
        throw PictureError(QStringLiteral("Unable to write file \"%1\": %2").arg(fileName, systemErrorText(error)));
    }
    if (keep && !keep()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        throw PictureError(QStringLiteral("Unable to write file \"%1\": %2").arg(fileName, file.errorString()));
    return true;
}
