#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// A picture found in a value: its bytes and the reader that decodes them.
struct ValuePicture {
    QByteArray bytes;
    QByteArray readerFormat; // "jpeg", "png", "gif" or "webp"
    bool fromText = false;   // the value was the Base64 text of the bytes
};

// The reader for bytes that start with a JPEG, PNG, GIF or WebP signature; empty otherwise.
[[nodiscard]] QByteArray pictureSignature(QByteArrayView bytes);

// The picture a value holds, found by its signature: the value's bytes themselves, or, for a text of more than
// PictureTextThreshold bytes, the bytes its Base64 gives (a browser's picture text, line breaks and a
// data:image/…;base64, prefix allowed). Only the text's start is decoded to look; none for any other value.
[[nodiscard]] std::optional<ValuePicture> pictureInValue(QByteArrayView value);
