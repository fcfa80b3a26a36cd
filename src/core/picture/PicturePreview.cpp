#include "core/picture/PicturePreview.h"

#include "core/picture/Base64.h"
#include "core/picture/CodecMessages.h"
#include "core/picture/ImageDecode.h"
#include "core/picture/JpegPreview.h"
#include "core/picture/PictureError.h"
#include "core/picture/PictureText.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>

#include <algorithm>
#include <vector>

namespace {

const QByteArray JpegReader = QByteArrayLiteral("jpeg");

using Orientation = QImageIOHandler::Transformations;

// Base64 characters decoded first for the leading segments: 48 KB of data, which holds a phone's EXIF
// segment with its thumbnail, the MPF index and a colour profile. Doubled while the segments go on.
constexpr qsizetype LeadingChars = 64 * 1024;

QSize turned(QSize size, Orientation orientation) {
    return orientation & QImageIOHandler::TransformationRotate90 ? size.transposed() : size;
}

// An EXIF orientation value as Qt's reader turns it.
Orientation fromExif(int orientation) {
    switch (orientation) {
    case 2:
        return QImageIOHandler::TransformationMirror;
    case 3:
        return QImageIOHandler::TransformationRotate180;
    case 4:
        return QImageIOHandler::TransformationFlip;
    case 5:
        return QImageIOHandler::TransformationFlipAndRotate90;
    case 6:
        return QImageIOHandler::TransformationRotate90;
    case 7:
        return QImageIOHandler::TransformationMirrorAndRotate90;
    case 8:
        return QImageIOHandler::TransformationRotate270;
    default:
        return QImageIOHandler::TransformationNone;
    }
}

// The work of decoding JPEG data of the stored size for a drawn size (in stored orientation), in units of a
// byte read or a pixel made: every byte is read whatever the scale, and the pixels made are those of the
// smallest n/8 scale that covers the drawn size, which is the scale Qt's reader asks libjpeg for.
qint64 decodeWork(qint64 bytes, QSize stored, QSize drawn) {
    const qint64 w = stored.width();
    const qint64 h = stored.height();
    const qint64 n =
        std::clamp(std::max((8 * drawn.width() + w - 1) / w, (8 * drawn.height() + h - 1) / h), qint64(1), qint64(8));
    return bytes + (w * n + 7) / 8 * ((h * n + 7) / 8);
}

// Whether a preview of this upright size could be the picture scaled, each side rounded by up to a pixel.
bool sameShape(QSize preview, QSize picture) {
    const qint64 pw = preview.width();
    const qint64 ph = preview.height();
    const qint64 w = picture.width();
    const qint64 h = picture.height();
    return std::abs(pw * h - ph * w) <= w + h;
}

// The preview decoded at the drawn size: shrunk while read when it is larger (as the picture is), turned,
// in sRGB, enlarged when it is smaller. An embedded preview rarely carries a colour profile of its own; its
// numbers are the picture's, so the picture's profile applies to it.
std::optional<QImage> decodePreview(const QByteArray& bytes, QSize stored, Orientation orientation, QSize drawn,
                                    const QByteArray& pictureProfile) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, JpegReader);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);
    const QSize drawnStored = turned(drawn, orientation);
    if (drawnStored.width() <= stored.width() && drawnStored.height() <= stored.height())
        reader.setScaledSize(drawnStored);
    CodecMessages messages;
    messages.keepToThemselves(); // a broken preview is simply not shown
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    image = orientedImage(std::move(image), orientation);
    if (!image.colorSpace().isValid() && !pictureProfile.isEmpty())
        image.setColorSpace(QColorSpace::fromIccProfile(pictureProfile));
    image = inSrgb(std::move(image));
    if (image.size() != drawn)
        image = image.scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

// The rules of previewForView applied to the previews' bytes, in whatever order they come. leading is the
// picture's data up to its first scan at least; pictureBytes the size of all of it.
std::optional<ViewPreview> previewOf(const QByteArray& leading, qint64 pictureBytes,
                                     const std::vector<QByteArray>& previews, const PictureFit& fit) {
    DeclaredImage picture;
    try {
        picture = declaredImage(leading, JpegReader); // as the photo's own decode will read it
    } catch (const PictureError&) {
        return std::nullopt;
    }
    if (!picture.stored.isValid() || picture.stored.isEmpty())
        return std::nullopt;
    const QSize upright = picture.upright();
    const auto [drawn, visible] = fit.pixels(upright);
    if (drawn.isEmpty() || visible != QRect(QPoint(0, 0), drawn))
        return std::nullopt;
    const qint64 pictureWork = decodeWork(pictureBytes, picture.stored, turned(drawn, picture.orientation));
    const qint64 picturePixels = qint64(picture.stored.width()) * picture.stored.height();

    struct Candidate {
        const QByteArray* bytes;
        JpegLeadingSegments segments;
        qint64 pixels;
    };
    std::vector<Candidate> candidates;
    for (const QByteArray& bytes : previews) {
        JpegLeadingSegments segments = readJpegLeadingSegments(bytes);
        const qint64 pixels = qint64(segments.frameSize.width()) * segments.frameSize.height();
        if (segments.reachedScan && !segments.frameSize.isEmpty() && pixels < picturePixels)
            candidates.push_back({&bytes, std::move(segments), pixels});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.pixels != b.pixels ? a.pixels > b.pixels : a.bytes->size() > b.bytes->size();
    });
    const QByteArray profile = readJpegLeadingSegments(leading).iccProfile;
    for (const Candidate& candidate : candidates) {
        const Orientation orientation =
            candidate.segments.orientation != 0 ? fromExif(candidate.segments.orientation) : picture.orientation;
        const QSize stored = candidate.segments.frameSize;
        if (!sameShape(turned(stored, orientation), upright))
            continue;
        if (2 * decodeWork(candidate.bytes->size(), stored, turned(drawn, orientation)) > pictureWork)
            continue;
        if (std::optional<QImage> image = decodePreview(*candidate.bytes, stored, orientation, drawn, profile))
            return ViewPreview{std::move(*image), upright, drawn, visible};
    }
    return std::nullopt;
}

// The Base64 of a text's leading segments decoded: from its start on, until the segments reach the first
// scan (or the text ends).
struct Leading {
    QByteArray bytes;
    JpegLeadingSegments segments;
    qsizetype chars = 0; // of the text decoded
    bool whole = false;  // the text was decoded to its end
    bool plain = false;  // every character decoded was one of a Base64 group's, none padding
};

Leading leadingOf(QByteArrayView text) {
    Leading lead;
    qsizetype chars = std::min(LeadingChars, text.size());
    for (;;) {
        lead.chars = chars;
        lead.whole = chars == text.size();
        lead.bytes = Base64::decodeTolerant(text.first(chars));
        lead.segments = readJpegLeadingSegments(lead.bytes);
        if (!lead.segments.needsMore || lead.whole)
            break;
        chars = chars > text.size() / 2 ? text.size() : chars * 2;
    }
    lead.plain = !lead.whole && lead.chars % 4 == 0 && lead.bytes.size() == lead.chars / 4 * 3;
    return lead;
}

// The bytes of a range of the text's data, decoding as little as the text allows; empty when the text's
// data does not reach that far.
QByteArray bytesOfRange(QByteArrayView text, const Leading& leading, const JpegPreviewRange& range) {
    if (range.offset < 0)
        return {};
    if (range.end() <= leading.bytes.size())
        return leading.bytes.mid(range.offset, range.length);
    if (leading.whole)
        return {};
    if (leading.plain) {
        // Groups of four characters, three bytes each, from the start: the range's groups are where its
        // offset says. A text with a stray character further on gives other bytes, which are no JPEG start.
        const qint64 firstGroup = range.offset / 3;
        const qint64 endGroup = (range.end() + 2) / 3;
        if (firstGroup * 4 >= text.size())
            return {};
        const qsizetype from = qsizetype(firstGroup * 4);
        const QByteArray bytes = Base64::decodeTolerant(
            text.sliced(from, std::min<qint64>((endGroup - firstGroup) * 4, text.size() - from)));
        const qint64 skip = range.offset - firstGroup * 3;
        if (bytes.size() < skip + range.length)
            return {};
        return bytes.mid(skip, range.length);
    }
    const QByteArray all = Base64::decodeTolerant(text);
    if (range.end() > all.size())
        return {};
    return all.mid(range.offset, range.length);
}

} // namespace

std::optional<ViewPreview> previewForView(const QByteArray& jpeg, const PictureFit& fit) {
    std::vector<QByteArray> previews;
    for (const JpegPreviewRange& range : jpegPreviews(jpeg))
        previews.push_back(QByteArray::fromRawData(jpeg.constData() + range.offset, range.length));
    if (previews.empty())
        return std::nullopt;
    return previewOf(jpeg, jpeg.size(), previews, fit);
}

std::optional<ViewPreview> previewFromText(QByteArrayView text, const PictureFit& fit) {
    if (text.size() <= PictureTextThreshold)
        return std::nullopt;
    const Leading leading = leadingOf(text);
    if (!leading.segments.reachedScan)
        return std::nullopt;
    std::vector<QByteArray> previews;
    for (const std::optional<JpegPreviewRange>& range : {leading.segments.exifThumbnail, leading.segments.mpfPreview}) {
        if (!range)
            continue;
        QByteArray bytes = bytesOfRange(text, leading, *range);
        if (!bytes.isEmpty())
            previews.push_back(std::move(bytes));
    }
    if (previews.empty())
        return std::nullopt;
    return previewOf(leading.bytes, Base64::maxDecodedSize(text.size()), previews, fit);
}

bool textNamesPreview(QByteArrayView text) {
    if (text.size() <= PictureTextThreshold)
        return false;
    const Leading leading = leadingOf(text);
    return leading.segments.reachedScan && (leading.segments.exifThumbnail || leading.segments.mpfPreview);
}
