#pragma once

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QRect>
#include <QSize>

#include <atomic>
#include <optional>

// The largest picture accepted, in pixels: a 108-megapixel phone photo fits, a file that declares more is
// refused from its header, before its pixels are allocated.
inline constexpr qint64 MaxPicturePixels = 150'000'000;

// Throws PictureError, the same for every way a picture comes in, when the size is beyond MaxPicturePixels.
void checkPicturePixels(QSize size);

// Once, at start-up before any picture is read (main; later calls do nothing): Qt's readers may allocate
// room for MaxPicturePixels at 8 bytes a pixel and no more, whoever asks them (also the toolkit, when it
// turns clipboard data into an image).
void initImageReading();

// The size the data declares in its header, upright (a JPEG's orientation tag turning it a quarter turn
// swaps width and height), or an invalid size when the reader cannot tell without decoding. Throws
// PictureError when the declared size is beyond MaxPicturePixels.
[[nodiscard]] QSize declaredImageSize(const QByteArray& bytes, const QByteArray& readerFormat);

// What the header declares: the size as stored and the turn its orientation tag asks for (as Qt's reader
// reads the tag), from the header alone; a stored size that is invalid when the reader cannot tell. Throws
// PictureError when the declared size is beyond MaxPicturePixels.
struct DeclaredImage {
    QSize stored;
    QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone;
    // The size as the picture shows: turned a quarter turn when the tag says so.
    [[nodiscard]] QSize upright() const {
        return orientation & QImageIOHandler::TransformationRotate90 ? stored.transposed() : stored;
    }
};
[[nodiscard]] DeclaredImage declaredImage(const QByteArray& bytes, const QByteArray& readerFormat);

// Stored pixels turned as an orientation tag asks, the way Qt's reader turns them (mirror and flip, then a
// quarter turn clockwise).
[[nodiscard]] QImage orientedImage(QImage image, QImageIOHandler::Transformations orientation);

// Decodes with the named reader alone: the content never chooses another one. The picture comes upright,
// as its orientation tag says, and in sRGB when it carries another colour profile that Qt can convert from.
// With a valid scaled size (upright) the picture comes scaled to it (the JPEG reader then decodes at 1/2,
// 1/4 or 1/8 of the size where that still covers it); with a non-empty clip only that part (in upright
// scaled coordinates) is decoded and returned. Throws PictureError with the reader's error and what the
// codec said.
[[nodiscard]] QImage decodeImage(const QByteArray& bytes, const QByteArray& readerFormat, QSize scaled = {},
                                 QRect clip = {});

// decodeImage for a worker thread that may be told to give up: none once stop is set, the same image as
// decodeImage otherwise. The reader is given the data 256 KB at a time and the flag is looked at before each
// piece (a 108 MP photo's 23 MB are some 90 of them; at the view's scale each takes about 2.5 ms to decode).
// From a stop on, the reader is given no more, so libjpeg ends the scan there and only fills the rows still
// to come from nothing: for a 108 MP photo decoded at the view's 1/8 scale the decode ends some 20 ms after
// the stop, of the 360 it takes whole (bench_picture). At full size those rows cost more; the view's decodes
// are scaled. Throws PictureError as decodeImage does, unless the stop came first.
[[nodiscard]] std::optional<QImage> decodeImageUnlessStopped(const QByteArray& bytes, const QByteArray& readerFormat,
                                                             const std::atomic<bool>& stop, QSize scaled = {},
                                                             QRect clip = {});

// The image in sRGB when it carries another colour space that Qt can convert from; unchanged otherwise,
// at no cost when it has no colour space at all.
[[nodiscard]] QImage inSrgb(QImage image);
