#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>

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

// Decodes with the named reader alone: the content never chooses another one. The picture comes upright,
// as its orientation tag says, and in sRGB when it carries another colour profile that Qt can convert from.
// With a valid scaled size (upright) the picture comes scaled to it (the JPEG reader then decodes at 1/2,
// 1/4 or 1/8 of the size where that still covers it); with a non-empty clip only that part (in upright
// scaled coordinates) is decoded and returned. Throws PictureError with the reader's error and what the
// codec said.
[[nodiscard]] QImage decodeImage(const QByteArray& bytes, const QByteArray& readerFormat, QSize scaled = {},
                                 QRect clip = {});

// The image in sRGB when it carries another colour space that Qt can convert from; unchanged otherwise,
// at no cost when it has no colour space at all.
[[nodiscard]] QImage inSrgb(QImage image);
