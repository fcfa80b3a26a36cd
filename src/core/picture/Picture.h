#pragma once

#include "core/picture/PictureFit.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>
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

// A picture as the image view holds it. A picture read from JPEG data keeps the exact bytes it was read
// from, which stand for it whenever it is written again so that it never loses quality, and its real size;
// its pixels are decoded only as far as they are shown (a 108 MP photo in a 194 × 224 view is decoded at
// 1/8 of its size), and decoded again when the view needs more. Any other picture holds all its pixels.
// Size and pixels are upright, as a JPEG's orientation tag turns them, and in sRGB, converted from the
// picture's colour profile; the bytes keep the tag and the profile as they were.
// Copies share their data.
class Picture {
public:
    Picture() = default;
    // A picture made from pixels alone (no JPEG bytes kept), converted to sRGB when it carries another
    // colour space.
    explicit Picture(QImage image);

    // Reads the file with the decoder its extension names; throws PictureError ("Unknown picture
    // extension", the file's open error, a declared size beyond what is accepted, or the decoder's message).
    // A JPEG file is decoded for the fit given, if any.
    [[nodiscard]] static Picture fromFile(const QString& fileName, const std::optional<PictureFit>& fit = {});
    // fromFile for a worker that may be told to give up: none once stop is set. A JPEG file's decode looks at
    // the flag as fromJpegDataUnlessStopped does; other formats are decoded whole. Throws as fromFile does.
    [[nodiscard]] static std::optional<Picture>
    fromFileUnlessStopped(const QString& fileName, const std::optional<PictureFit>& fit, const std::atomic<bool>& stop);
    // Reads the bytes as a JPEG picture whatever they hold, and keeps them; throws PictureError. The whole
    // data is decoded either way, at the scale that the fit needs (the smallest scale without one).
    [[nodiscard]] static Picture fromJpegData(const QByteArray& bytes, const std::optional<PictureFit>& fit = {});
    // fromJpegData for a worker thread that may be told to give up (a record left behind): none once stop
    // is set, otherwise the same picture, pixels and all. The decode looks at the flag as
    // decodeImageUnlessStopped does, every 256 KB of JPEG data. Throws PictureError as fromJpegData does.
    [[nodiscard]] static std::optional<Picture> fromJpegDataUnlessStopped(const QByteArray& bytes,
                                                                          const std::optional<PictureFit>& fit,
                                                                          const std::atomic<bool>& stop);
    // Reads the bytes with the named reader as a file of that format is read: JPEG data as fromJpegData,
    // any other format whole, after its declared size has been checked. Throws PictureError.
    [[nodiscard]] static Picture fromData(const QByteArray& bytes, const QByteArray& readerFormat,
                                          const std::optional<PictureFit>& fit = {});

    [[nodiscard]] bool isNull() const { return m_size.isEmpty(); }
    // The real size in pixels, however far the picture has been decoded.
    [[nodiscard]] QSize size() const { return m_size; }
    [[nodiscard]] int width() const { return m_size.width(); }
    [[nodiscard]] int height() const { return m_size.height(); }
    // The bytes the picture was read from when that was JPEG data; empty otherwise.
    [[nodiscard]] const QByteArray& jpegData() const { return m_jpeg; }
    [[nodiscard]] bool hasJpegData() const { return !m_jpeg.isEmpty(); }

    // The size of the pixels the picture holds now, which is what it costs in memory beside its bytes.
    [[nodiscard]] QSize heldSize() const { return m_pixels.size(); }

    // Every pixel at the real size: held, or for JPEG data decoded now (not kept). Throws PictureError.
    [[nodiscard]] QImage image() const;
    // The picture scaled to drawn, of which only the part visible (in drawn coordinates) is returned. Uses
    // the pixels held when they suffice, otherwise decodes the JPEG data again. Throws PictureError.
    [[nodiscard]] QImage render(QSize drawn, QRect visible) const;
    // What a view with this fit draws of the picture: render at the fit's drawn size and visible part, in the
    // screen's own pixels (fit.pixels).
    [[nodiscard]] QImage render(const PictureFit& fit) const;

private:
    // The file's bytes and the reader its extension names; throws PictureError as fromFile does.
    [[nodiscard]] static std::pair<QByteArray, QByteArray> readFile(const QString& fileName);
    [[nodiscard]] static std::optional<Picture> readJpeg(const QByteArray& bytes, const std::optional<PictureFit>& fit,
                                                         const std::atomic<bool>* stop);

    QSize m_size;
    QByteArray m_jpeg;
    // All pixels, or a decode of the JPEG data: the picture scaled to m_decodedAt, its part m_decodedPart.
    QImage m_pixels;
    QSize m_decodedAt;
    QRect m_decodedPart;
};

// A new JPEG encoding of the pixels: baseline, three colour components, quality 75, no optimised coding.
// Throws PictureError when the encoder refuses the picture.
[[nodiscard]] QByteArray encodePixelsAsJpeg(const QImage& image);

// Writes the bytes to the file named exactly so, through a temporary file beside it that then replaces
// it, so that a failure part-way leaves an existing file whole. Throws PictureError. keep, when given, is asked
// once the bytes are written: false cancels the write, the old file stays as it was, and the call returns
// false. (In a folder where no new file may be made the file is written in place, and a cancel cannot undo it.)
bool writeJpegFile(const QString& fileName, QByteArrayView bytes, const std::function<bool()>& keep = {});
