/*
 * Recognises a picture by its first bytes, either raw or behind Base64, and later yields the full
 * data. The search returns a description that holds an offset, not the bytes, so the fetch must be
 * given the same value that was searched.
 */
#include "core/picture/ValuePicture.h"

#include "core/picture/Base64.h"
#include "core/picture/PictureText.h"

#include <cstring>

QByteArray pictureSignature(QByteArrayView bytes) {
    const auto starts = [&bytes](const char* signature, qsizetype size, qsizetype at = 0) {
        // The size check comes first, so a value shorter than the signature is never read past its
        // end.
        return bytes.size() >= at + size && std::memcmp(bytes.data() + at, signature, size) == 0;
    };
    if (starts("\xFF\xD8\xFF", 3))
        return "jpeg";
    if (starts("\x89PNG\r\n\x1A\n", 8))
        return "png";
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return "gif";
    // The four bytes between RIFF and WEBP are skipped, so 12 bytes are needed for a match.
    if (starts("RIFF", 4) && starts("WEBP", 4, 8))
        return "webp";
    return {};
}

std::optional<ValuePicture> pictureInValue(QByteArrayView value) {
    // Raw bytes are tried before the length limit, which therefore applies to text only.
    if (QByteArray reader = pictureSignature(value); !reader.isEmpty())
        return ValuePicture{std::move(reader), false, 0};
    if (value.size() <= PictureTextThreshold)
        return std::nullopt;
    qsizetype start = 0;
    if (value.startsWith("data:image/")) {
        const qsizetype comma = value.indexOf(',');
        if (comma < 0 || !value.first(comma).endsWith(";base64"))
            return std::nullopt;
        start = comma + 1;
    }
    // Enough characters for the longest signature (12 bytes), line breaks between them allowed.
    const QByteArrayView text = value.sliced(start);
    // Without line breaks, 64 characters decode to 48 bytes, four times what the longest signature
    // needs.
    QByteArray reader = pictureSignature(Base64::decodeTolerant(text.first(std::min<qsizetype>(text.size(), 64))));
    if (reader.isEmpty())
        return std::nullopt;
    return ValuePicture{std::move(reader), true, start};
}

QByteArray pictureBytes(const QByteArray& value, const ValuePicture& picture) {
    return picture.fromText ? Base64::decodeTolerant(QByteArrayView(value).sliced(picture.textStart)) : value;
}
