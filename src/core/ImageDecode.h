#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>

// The largest picture accepted, in pixels: a 108-megapixel phone photo fits, a file that declares more is
// refused from its header, before its pixels are allocated.
inline constexpr qint64 MaxPicturePixels = 150'000'000;

// The size the data declares in its header, or an invalid size when the reader cannot tell without
// decoding. Throws PictureError when the declared size is beyond MaxPicturePixels.
[[nodiscard]] QSize declaredImageSize(const QByteArray& bytes, const QByteArray& readerFormat);

// Decodes with the named reader alone: the content never chooses another one. With a valid scaled size the
// picture comes scaled to it (the JPEG reader then decodes at 1/2, 1/4 or 1/8 of the size where that still
// covers it); with a non-empty clip only that part (in scaled coordinates) is decoded and returned.
// Throws PictureError with the reader's error and what the codec said.
[[nodiscard]] QImage decodeImage(const QByteArray& bytes, const QByteArray& readerFormat, QSize scaled = {},
                                 QRect clip = {});
