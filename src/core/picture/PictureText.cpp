/*
 * Converts between pictures and their stored Base64 text. Writing goes from picture to JPEG bytes
 * to text, while reading rejects short values before any decoding.
 */
#include "core/picture/PictureText.h"

#include "core/picture/Base64.h"
#include "core/picture/PictureError.h"

#include <cstring>

QByteArray PictureToJpeg(const Picture& picture) {
    if (picture.isNull())
        throw PictureError(QStringLiteral("No picture"));
    // Kept bytes go out unchanged, which spares the picture a second lossy JPEG encoding.
    if (picture.hasJpegData())
        return picture.jpegData();
    return encodePixelsAsJpeg(picture.image());
}

QByteArray PictureToText(const Picture& picture) {
    return JpegToText(PictureToJpeg(picture));
}

QByteArray JpegToText(const QByteArray& jpeg) {
    const qsizetype encoded = Base64::encodedSize(jpeg.size());
    // The buffer starts uninitialized, so the encoder and the two writes below must fill all of
    // it: 300 bytes give 400 characters plus 2, 402 in all.
    QByteArray text(encoded + 2, Qt::Uninitialized);
    Base64::encode(jpeg.constData(), jpeg.size(), text.data());
    text[encoded] = '\r';
    text[encoded + 1] = '\n';
    return text;
}

std::optional<Picture> PictureFromText(const char* value, const std::optional<PictureFit>& fit) {
    const qsizetype length = value == nullptr ? 0 : qsizetype(std::strlen(value));
    if (length <= PictureTextThreshold)
        return std::nullopt;
    return Picture::fromJpegData(Base64::decodeTolerant(QByteArrayView(value, length)), fit);
}
