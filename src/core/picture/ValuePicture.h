#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// A picture found in a value: the reader that decodes it and where its bytes are.
struct ValuePicture {
    QByteArray readerFormat; // "jpeg", "png", "gif" or "webp"
    bool fromText = false;   // the value is the Base64 text of the bytes
    qsizetype textStart = 0; // where the Base64 starts (past a data: prefix)
};

// The reader for bytes that start with a JPEG, PNG, GIF or WebP signature; empty otherwise.
[[nodiscard]] QByteArray pictureSignature(QByteArrayView bytes);

// The picture a value holds, found by its signature: the value's bytes themselves, or, for a text of more than
// PictureTextThreshold bytes, the bytes its Base64 gives (a browser's picture text, line breaks and a
// data:image/…;base64, prefix allowed). Only the text's start is decoded to look; none for any other value.
[[nodiscard]] std::optional<ValuePicture> pictureInValue(QByteArrayView value);
// The picture's bytes: the value, or its Base64 decoded (linear in the value: for a worker).
[[nodiscard]] QByteArray pictureBytes(const QByteArray& value, const ValuePicture& picture);
