#include "core/picture/ValuePicture.h"

#include "core/picture/Base64.h"
#include "core/picture/PictureText.h"

#include <cstring>

QByteArray pictureSignature(QByteArrayView bytes) {
    const auto starts = [&bytes](const char* signature, qsizetype size, qsizetype at = 0) {
        return bytes.size() >= at + size && std::memcmp(bytes.data() + at, signature, size) == 0;
    };
    if (starts("\xFF\xD8\xFF", 3))
        return "jpeg";
    if (starts("\x89PNG\r\n\x1A\n", 8))
        return "png";
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return "gif";
    if (starts("RIFF", 4) && starts("WEBP", 4, 8))
        return "webp";
    return {};
}

std::optional<ValuePicture> pictureInValue(QByteArrayView value) {
    if (QByteArray reader = pictureSignature(value); !reader.isEmpty())
        return ValuePicture{value.toByteArray(), std::move(reader), false};
    if (value.size() <= PictureTextThreshold)
        return std::nullopt;
    QByteArrayView text = value;
    if (text.startsWith("data:image/")) {
        const qsizetype comma = text.indexOf(',');
        if (comma < 0 || !text.first(comma).endsWith(";base64"))
            return std::nullopt;
        text = text.sliced(comma + 1);
    }
    // Enough characters for the longest signature (12 bytes), line breaks between them allowed.
    const QByteArrayView head = text.first(std::min<qsizetype>(text.size(), 64));
    if (pictureSignature(Base64::decodeTolerant(head)).isEmpty())
        return std::nullopt;
    QByteArray bytes = Base64::decodeTolerant(text);
    QByteArray reader = pictureSignature(bytes);
    return ValuePicture{std::move(bytes), std::move(reader), true};
}
