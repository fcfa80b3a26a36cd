#pragma once

#include "core/picture/Picture.h"

#include <QByteArray>

#include <optional>

// A record's Foto value for a record without a picture. It is never compared with: like the empty text,
// it is recognised only by being short.
inline constexpr char EmptyPictureMarker[] = "Пусто";

// Values of this many bytes or fewer hold no picture.
inline constexpr qsizetype PictureTextThreshold = 50;

// The JPEG bytes of a picture: the bytes it was read from when that was JPEG data, otherwise a new
// encoding of its pixels. Throws PictureError.
[[nodiscard]] QByteArray PictureToJpeg(const Picture& picture);

// The picture's Foto text: the complete Base64 form of its JPEG bytes, on one line, then CR LF.
// Throws PictureError and then gives no text.
[[nodiscard]] QByteArray PictureToText(const Picture& picture);

// The Foto text of JPEG bytes: their complete Base64 form on one line, then CR LF, built in one buffer.
[[nodiscard]] QByteArray JpegToText(const QByteArray& jpeg);

// The picture that a fetched Foto value holds. value is the field as the client library gives it,
// NUL-terminated, or null for SQL NULL; its length counts up to the first NUL. A value of 50 bytes or fewer
// gives none; any other is decoded tolerantly and read as JPEG data, which the picture keeps.
// Throws PictureError with the decoder's message when the bytes are not a readable JPEG picture.
// With a fit, the picture is decoded only as far as that fit shows it (Picture::fromJpegData).
[[nodiscard]] std::optional<Picture> PictureFromText(const char* value, const std::optional<PictureFit>& fit = {});
