#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

// One entry of the loader's format table. The table's order is the order of the file dialogs' filters.
struct PictureFormat {
    QString description;     // as shown in the filter list
    QStringList extensions;  // lower case, without the dot
    QByteArray readerFormat; // the Qt image reader that decodes it
};

// The formats a picture file may have, in their fixed order. Nothing else is accepted.
[[nodiscard]] const std::vector<PictureFormat>& pictureFormats();
// The format that lists the extension (compared without case), or null.
[[nodiscard]] const PictureFormat* pictureFormatForExtension(const QString& extension);
// The text after the last dot of the file-name part, lower-cased; empty when there is no dot.
[[nodiscard]] QString pictureFileExtension(const QString& fileName);
// The file dialogs' filters, ";;"-separated: "Graphic" with every extension, one per format, all files.
[[nodiscard]] QString pictureFileFilter();

// A picture as the image view holds it: its pixels and, when it was read from JPEG data, the exact bytes
// it was read from, which stand for it whenever it is written again so that it never loses quality.
// Copies share their data.
class Picture {
public:
    Picture() = default;
    // A picture made from pixels alone (no JPEG bytes kept).
    explicit Picture(QImage image) : m_image(std::move(image)) {}

    // Reads the file with the decoder its extension names; throws PictureError ("Unknown picture
    // extension", the file's open error, or the decoder's message).
    [[nodiscard]] static Picture fromFile(const QString& fileName);
    // Reads the bytes as a JPEG picture whatever they hold, and keeps them; throws PictureError.
    [[nodiscard]] static Picture fromJpegData(const QByteArray& bytes);

    [[nodiscard]] bool isNull() const { return m_image.isNull(); }
    [[nodiscard]] const QImage& image() const { return m_image; }
    // The picture's own size in pixels.
    [[nodiscard]] QSize size() const { return m_image.size(); }
    // The bytes the picture was read from when that was JPEG data; empty otherwise.
    [[nodiscard]] const QByteArray& jpegData() const { return m_jpeg; }
    [[nodiscard]] bool hasJpegData() const { return !m_jpeg.isEmpty(); }

private:
    QImage m_image;
    QByteArray m_jpeg;
};

// A new JPEG encoding of the pixels: baseline, three colour components, quality 75, no optimised coding.
// Throws PictureError when the encoder refuses the picture.
[[nodiscard]] QByteArray encodeJpeg(const QImage& image);

// Writes the bytes to the file named exactly so, through a temporary file beside it that then replaces
// it, so that a failure part-way leaves an existing file whole. Throws PictureError.
void writeJpegFile(const QString& fileName, QByteArrayView bytes);
