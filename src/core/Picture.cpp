#include "core/Picture.h"

#include "core/PictureError.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

namespace {

const QByteArray JpegReader = QByteArrayLiteral("jpeg");

// Qt's decoders report the codec's own words (libjpeg's message, the allocation limit) only as warnings,
// while the reader's error text is generic. Collect the warnings that one decode or encode emits so that
// the error can carry them; they still reach the handler that was installed before.
class CodecMessages {
public:
    // One at a time: the handler it installs forwards to the one it replaced, which must not be its own.
    CodecMessages() {
        Q_ASSERT(s_current == nullptr);
        s_current = this;
        m_previous = qInstallMessageHandler(&collect);
    }
    ~CodecMessages() {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    CodecMessages(const CodecMessages&) = delete;
    CodecMessages& operator=(const CodecMessages&) = delete;

    // The reader's or writer's error text, followed by what the codec said.
    [[nodiscard]] QString describe(const QString& error) const {
        if (m_messages.isEmpty())
            return error;
        return error + QStringLiteral(": ") + m_messages.join(QStringLiteral("; "));
    }

private:
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        CodecMessages* self = s_current;
        if (self == nullptr)
            return;
        if (type == QtWarningMsg || type == QtCriticalMsg)
            self->m_messages.append(message);
        if (self->m_previous != nullptr)
            self->m_previous(type, context, message);
    }

    static inline CodecMessages* s_current = nullptr; // pictures are read and written on the GUI thread only
    QtMessageHandler m_previous = nullptr;
    QStringList m_messages;
};

// Decodes with the named reader alone: the content never chooses another one. The reader keeps Qt's
// allocation limit, which turns a small file declaring a huge picture into an ordinary read error.
QImage decode(const QByteArray& bytes, const QByteArray& readerFormat) {
    QBuffer buffer;
    buffer.setData(bytes); // shared, not copied
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, readerFormat);
    reader.setAutoDetectImageFormat(false);
    CodecMessages messages;
    QImage image;
    if (!reader.read(&image) || image.isNull())
        throw PictureError(messages.describe(reader.errorString()));
    return image;
}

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

Picture Picture::fromFile(const QString& fileName) {
    QFile file(fileName);
    // Others may go on reading the file meanwhile. POSIX has no share modes that would keep writers out,
    // so a read-only open is all there is to it.
    if (!file.open(QIODevice::ReadOnly))
        throw PictureError(QStringLiteral("Unable to open file \"%1\": %2").arg(fileName, file.errorString()));
    const PictureFormat* format = pictureFormatForExtension(pictureFileExtension(fileName));
    if (format == nullptr)
        throw PictureError(QStringLiteral("Unknown picture extension"));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PictureError(QStringLiteral("Unable to read file \"%1\": %2").arg(fileName, file.errorString()));
    file.close();
    if (format->readerFormat == JpegReader)
        return fromJpegData(bytes);
    return Picture(decode(bytes, format->readerFormat));
}

Picture Picture::fromJpegData(const QByteArray& bytes) {
    // Qt's JPEG reader ends the data with a made-up end-of-image marker, so data whose own marker was cut
    // off still decodes whole, which stored texts that lack their final group rely on.
    Picture picture(decode(bytes, JpegReader));
    picture.m_jpeg = bytes;
    return picture;
}

QByteArray encodeJpeg(const QImage& image) {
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

void writeJpegFile(const QString& fileName, QByteArrayView bytes) {
    QSaveFile file(fileName);
    // In a folder where no new file may be made, an existing writable file is still overwritten in place,
    // as a plain write would do.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw PictureError(QStringLiteral("Unable to create file \"%1\": %2").arg(fileName, file.errorString()));
    if (file.write(bytes.data(), bytes.size()) != bytes.size() || !file.commit())
        throw PictureError(QStringLiteral("Unable to write file \"%1\": %2").arg(fileName, file.errorString()));
}
