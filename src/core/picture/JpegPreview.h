#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSize>

#include <optional>
#include <vector>

// The smaller copies of itself that a camera's JPEG carries, found from the segments before its first scan
// without decoding any of its pixels: the EXIF thumbnail (IFD1 of the APP1 "Exif" segment, usually 160 × 120)
// and the first large thumbnail of the APP2 "MPF" segment's index (a phone's 1920-pixel preview, stored after
// the primary image). Every read is bounds-checked against the data given, each segment is visited once and
// only IFD0, IFD1 and the MP index are read, so any input costs time linear in its size and no allocation
// beyond a copy of its colour profile.

enum class JpegPreviewKind { ExifThumbnail, MpfPreview };

// Where an embedded preview lies in the JPEG data.
struct JpegPreviewRange {
    JpegPreviewKind kind = JpegPreviewKind::ExifThumbnail;
    qint64 offset = 0; // from the start of the JPEG data
    qint64 length = 0;
    [[nodiscard]] qint64 end() const { return offset + length; }
};

// What the segments before the first scan say.
struct JpegLeadingSegments {
    // The segments up to the start-of-scan header all lay in the data given.
    bool reachedScan = false;
    // The data ended before the start-of-scan header did: more of it might tell more. False when the data
    // is no JPEG or its segments are broken (no amount of data would help).
    bool needsMore = false;
    qint64 scanHeaderEnd = 0; // where the start-of-scan header ends, once reachedScan: the leading bytes
    QSize frameSize;          // as stored, before any orientation tag turns it; invalid without a frame header
    int orientation = 0;      // IFD0's orientation tag, 1 to 8; 0 when there is none (or it is malformed)
    QByteArray iccProfile;    // the ICC_PROFILE chunks of APP2, joined in their order, as Qt's reader joins them
    // Within the APP1 segment, so within the data given.
    std::optional<JpegPreviewRange> exifThumbnail;
    // Usually after the primary image, so possibly past the data given; not checked against its size.
    std::optional<JpegPreviewRange> mpfPreview;
};

[[nodiscard]] JpegLeadingSegments readJpegLeadingSegments(QByteArrayView data);

// The previews of the JPEG data that are there: whole inside the data, starting with a JPEG start-of-image
// marker and declaring a frame smaller than the picture's. The larger first (by pixels, then bytes), since a
// larger preview is the sharper at the view's size; the next one stands in when the first cannot be used.
[[nodiscard]] std::vector<JpegPreviewRange> jpegPreviews(QByteArrayView jpeg);

// The preview to show first for the JPEG data, the larger of those there; none when it carries none. Reads
// only the leading segments of the picture and of each preview.
[[nodiscard]] std::optional<JpegPreviewRange> findJpegPreview(QByteArrayView jpeg);
