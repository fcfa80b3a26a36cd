#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// Photos that carry previews of themselves, as cameras and phones write them, built byte by byte at test
// time: an APP1 "Exif" segment whose IFD0 holds the orientation tag and whose IFD1 names a thumbnail kept
// inside the segment, and an APP2 "MPF" segment whose MP index names a preview appended after the primary
// image. The fields that a broken or hostile file gets wrong can be given in place of the true values.

// Writes TIFF numbers in the byte order its header names.
class TiffBytes {
public:
    explicit TiffBytes(bool littleEndian) : m_little(littleEndian) {
        m_bytes = littleEndian ? QByteArray("II*\0", 4) : QByteArray("MM\0*", 4);
    }
    void u16(quint32 value) { put(value, 2); }
    void u32(quint32 value) { put(value, 4); }
    void raw(const QByteArray& bytes) { m_bytes.append(bytes); }
    // One IFD entry: tag, type, count and the value or offset field.
    void entry(quint16 tag, quint16 type, quint32 count, quint32 value) {
        u16(tag);
        u16(type);
        u32(count);
        if (type == 3 && count == 1) { // a single SHORT sits in the field's first two bytes
            u16(value);
            u16(0);
        } else {
            u32(value);
        }
    }
    [[nodiscard]] qsizetype size() const { return m_bytes.size(); }
    [[nodiscard]] const QByteArray& bytes() const { return m_bytes; }

private:
    void put(quint32 value, int n) {
        for (int i = 0; i < n; ++i)
            m_bytes.append(char(m_little ? value >> (8 * i) : value >> (8 * (n - 1 - i))));
    }
    bool m_little;
    QByteArray m_bytes;
};

// A JPEG marker segment: the marker, its big-endian length and the payload.
inline QByteArray jpegSegment(uchar marker, const QByteArray& payload) {
    if (payload.size() + 2 > 0xFFFF)
        qFatal("a segment's payload of %lld bytes is beyond JPEG's 65533", qlonglong(payload.size()));
    QByteArray segment("\xFF", 1);
    segment.append(char(marker));
    segment.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF));
    return segment + payload;
}

struct ExifLayout {
    int orientation = 0;  // 1 to 8; 0 writes no tag
    QByteArray thumbnail; // empty: no IFD1
    bool littleEndian = false;
    // Written in place of the true values, to make a broken segment.
    std::optional<quint16> ifd0Count;
    std::optional<quint32> ifd1Offset;
    std::optional<quint32> thumbnailOffset;
    std::optional<quint32> thumbnailLength;
};

// The APP1 segment: TIFF header, IFD0 (the orientation, if any), IFD1 naming the thumbnail (JPEG
// compression, JPEGInterchangeFormat and its length), then the thumbnail's bytes.
inline QByteArray exifSegment(const ExifLayout& layout) {
    TiffBytes tiff(layout.littleEndian);
    tiff.u32(8);
    const quint16 ifd0Entries = layout.orientation != 0 ? 1 : 0;
    const quint32 ifd1At = 8 + 2 + 12 * ifd0Entries + 4;
    const quint32 thumbnailAt = ifd1At + 2 + 3 * 12 + 4;
    tiff.u16(layout.ifd0Count.value_or(ifd0Entries));
    if (layout.orientation != 0)
        tiff.entry(0x0112, 3, 1, quint32(layout.orientation));
    tiff.u32(layout.thumbnail.isEmpty() ? 0 : layout.ifd1Offset.value_or(ifd1At));
    if (!layout.thumbnail.isEmpty()) {
        tiff.u16(3);
        tiff.entry(0x0103, 3, 1, 6); // Compression: JPEG
        tiff.entry(0x0201, 4, 1, layout.thumbnailOffset.value_or(thumbnailAt));
        tiff.entry(0x0202, 4, 1, layout.thumbnailLength.value_or(quint32(layout.thumbnail.size())));
        tiff.u32(0);
        tiff.raw(layout.thumbnail);
    }
    return jpegSegment(0xE1, QByteArray("Exif\0\0", 6) + tiff.bytes());
}

// Where a new segment goes so that it follows the JPEG's own APPn segments (as a camera's MPF segment
// follows its EXIF one): after SOI and every APP0 to APP15.
inline qsizetype afterAppSegments(const QByteArray& jpeg) {
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF && (uchar(jpeg[at + 1]) & 0xF0) == 0xE0)
        at += 2 + (uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]));
    return at;
}

// The JPEG data with the segment inserted after its APPn segments.
inline QByteArray withSegment(QByteArray jpeg, const QByteArray& segment) {
    jpeg.insert(afterAppSegments(jpeg), segment);
    return jpeg;
}

// The JPEG data with its EXIF segment (orientation tag, thumbnail) right after SOI, as cameras write it.
inline QByteArray withExif(QByteArray jpeg, const ExifLayout& layout) {
    jpeg.insert(2, exifSegment(layout));
    return jpeg;
}

struct MpfLayout {
    QByteArray preview;
    quint32 type = 0x010002;  // large thumbnail, full-HD class
    bool littleEndian = true; // as phones write it
    // Written in place of the true values, to make a broken segment.
    std::optional<quint32> entriesBytes;
    std::optional<quint32> previewOffset; // from the MPF segment's TIFF header
    std::optional<quint32> previewLength;
};

// The JPEG data with an MPF segment after its APPn segments, whose MP index lists the primary image and the
// preview, and the preview appended after the primary image's end, where MPF puts it.
inline QByteArray withMpf(const QByteArray& jpeg, const MpfLayout& layout) {
    const qsizetype segmentAt = afterAppSegments(jpeg);
    const auto segment = [&](quint32 primarySize, quint32 previewOffset) {
        TiffBytes tiff(layout.littleEndian);
        tiff.u32(8);
        tiff.u16(3);
        tiff.entry(0xB000, 7, 4, layout.littleEndian ? 0x30303130 : 0x30313030);     // MPFVersion: "0100"
        tiff.entry(0xB001, 4, 1, 2);                                                 // NumberOfImages
        tiff.entry(0xB002, 7, layout.entriesBytes.value_or(32), 8 + 2 + 3 * 12 + 4); // MPEntry
        tiff.u32(0);
        tiff.u32(0x20030000); // representative, baseline MP primary image
        tiff.u32(primarySize);
        tiff.u32(0);
        tiff.u32(0);
        tiff.u32(layout.type);
        tiff.u32(layout.previewLength.value_or(quint32(layout.preview.size())));
        tiff.u32(layout.previewOffset.value_or(previewOffset));
        tiff.u32(0);
        return jpegSegment(0xE2, QByteArray("MPF\0", 4) + tiff.bytes());
    };
    // The segment's size does not depend on the numbers in it: make it once to learn where things fall.
    const qsizetype segmentSize = segment(0, 0).size();
    const qsizetype primarySize = jpeg.size() + segmentSize;
    const qsizetype tiffAt = segmentAt + 4 + 4; // marker, length, "MPF\0"
    QByteArray photo = jpeg;
    photo.insert(segmentAt, segment(quint32(primarySize), quint32(primarySize - tiffAt)));
    return photo + layout.preview;
}
