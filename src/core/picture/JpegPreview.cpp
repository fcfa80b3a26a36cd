#include "core/picture/JpegPreview.h"

#include <algorithm>

namespace {

constexpr uchar MarkerSoi = 0xD8;
constexpr uchar MarkerEoi = 0xD9;
constexpr uchar MarkerSos = 0xDA;
constexpr uchar MarkerApp1 = 0xE1;
constexpr uchar MarkerApp2 = 0xE2;

constexpr quint16 TagOrientation = 0x0112;
constexpr quint16 TagThumbnailOffset = 0x0201; // JPEGInterchangeFormat
constexpr quint16 TagThumbnailLength = 0x0202; // JPEGInterchangeFormatLength
constexpr quint16 TagMpEntries = 0xB002;

constexpr quint16 TypeShort = 3;
constexpr quint16 TypeLong = 4;
constexpr quint16 TypeUndefined = 7;

constexpr qsizetype IfdEntrySize = 12;
constexpr qsizetype MpEntrySize = 16;

// Start-of-frame markers: every SOFn but DHT (C4), JPG (C8) and DAC (CC), which share the range.
bool isFrameMarker(uchar marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool startsWith(QByteArrayView data, QByteArrayView prefix) {
    return data.size() >= prefix.size() && data.first(prefix.size()) == prefix;
}

quint16 bigEndian16(const uchar* p) {
    return quint16(p[0] << 8 | p[1]);
}

// A TIFF structure (EXIF's and MPF's) inside a segment: the byte order its header names, and reads that
// give nothing where they would pass its end. Offsets are from the header's first byte, as TIFF counts them.
class Tiff {
public:
    explicit Tiff(QByteArrayView data) : m_data(data) {
        if (startsWith(data, QByteArrayView("II*\0", 4)))
            m_little = true;
        else if (!startsWith(data, QByteArrayView("MM\0*", 4)))
            m_data = {};
    }

    [[nodiscard]] bool valid() const { return !m_data.isEmpty(); }
    [[nodiscard]] qint64 size() const { return m_data.size(); }

    [[nodiscard]] std::optional<quint32> u16(qint64 at) const {
        if (at < 0 || at > size() - 2)
            return std::nullopt;
        const auto* p = reinterpret_cast<const uchar*>(m_data.data()) + at;
        return m_little ? quint32(p[0] | p[1] << 8) : quint32(p[0] << 8 | p[1]);
    }
    [[nodiscard]] std::optional<quint32> u32(qint64 at) const {
        if (at < 0 || at > size() - 4)
            return std::nullopt;
        const auto* p = reinterpret_cast<const uchar*>(m_data.data()) + at;
        return m_little ? quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24
                        : quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
    }

    // The offset of the first IFD, from the header.
    [[nodiscard]] std::optional<quint32> firstIfd() const { return u32(4); }

    // An IFD whose entries all lie inside the data: where they start and how many there are.
    struct Ifd {
        qint64 entries = 0;
        qint64 count = 0;
        [[nodiscard]] qint64 entry(qint64 i) const { return entries + i * IfdEntrySize; }
        [[nodiscard]] qint64 next() const { return entry(count); }
    };
    [[nodiscard]] std::optional<Ifd> ifd(quint32 offset) const {
        const std::optional<quint32> count = u16(offset);
        if (!count || qint64(offset) + 2 + qint64(*count) * IfdEntrySize > size())
            return std::nullopt;
        return Ifd{qint64(offset) + 2, qint64(*count)};
    }

    // An entry's single SHORT or LONG value, which TIFF keeps in the entry itself.
    [[nodiscard]] std::optional<quint32> singleNumber(qint64 entry) const {
        const std::optional<quint32> type = u16(entry + 2);
        const std::optional<quint32> count = u32(entry + 4);
        if (!type || !count || *count != 1)
            return std::nullopt;
        if (*type == TypeShort)
            return u16(entry + 8);
        if (*type == TypeLong)
            return u32(entry + 8);
        return std::nullopt;
    }

private:
    QByteArrayView m_data;
    bool m_little = false;
};

// The orientation tag of IFD0 (as Qt's reader takes it: a single SHORT of 1 to 8) and the thumbnail IFD1
// points at, as offsets in the TIFF data. Only these two IFDs are read, so a chain of IFDs that loops back
// costs nothing.
void readExif(const Tiff& tiff, qint64 tiffStart, JpegLeadingSegments& out) {
    const std::optional<quint32> first = tiff.firstIfd();
    const std::optional<Tiff::Ifd> ifd0 = first ? tiff.ifd(*first) : std::nullopt;
    if (!ifd0)
        return;
    for (qint64 i = 0; i < ifd0->count; ++i) {
        if (tiff.u16(ifd0->entry(i)) != TagOrientation)
            continue;
        const std::optional<quint32> value = tiff.singleNumber(ifd0->entry(i));
        const std::optional<quint32> type = tiff.u16(ifd0->entry(i) + 2);
        if (value && type == TypeShort && *value >= 1 && *value <= 8)
            out.orientation = int(*value);
        break;
    }
    const std::optional<quint32> second = tiff.u32(ifd0->next());
    const std::optional<Tiff::Ifd> ifd1 = second && *second != 0 ? tiff.ifd(*second) : std::nullopt;
    if (!ifd1)
        return;
    std::optional<quint32> offset;
    std::optional<quint32> length;
    for (qint64 i = 0; i < ifd1->count; ++i) {
        const std::optional<quint32> tag = tiff.u16(ifd1->entry(i));
        if (tag == TagThumbnailOffset && !offset)
            offset = tiff.singleNumber(ifd1->entry(i));
        else if (tag == TagThumbnailLength && !length)
            length = tiff.singleNumber(ifd1->entry(i));
    }
    // The thumbnail is part of the TIFF data, so it ends inside the segment.
    if (offset && length && *length > 0 && qint64(*offset) + qint64(*length) <= tiff.size())
        out.exifThumbnail = JpegPreviewRange{JpegPreviewKind::ExifThumbnail, tiffStart + *offset, *length};
}

// The first entry after the primary image that is a JPEG large thumbnail (MP type 0x010001, VGA-sized, or
// 0x010002, full-HD-sized). Its offset counts from the MPF segment's TIFF header.
void readMpf(const Tiff& tiff, qint64 tiffStart, JpegLeadingSegments& out) {
    const std::optional<quint32> first = tiff.firstIfd();
    const std::optional<Tiff::Ifd> index = first ? tiff.ifd(*first) : std::nullopt;
    if (!index)
        return;
    for (qint64 i = 0; i < index->count; ++i) {
        const qint64 entry = index->entry(i);
        if (tiff.u16(entry) != TagMpEntries)
            continue;
        const std::optional<quint32> type = tiff.u16(entry + 2);
        const std::optional<quint32> bytes = tiff.u32(entry + 4);
        const std::optional<quint32> at = tiff.u32(entry + 8);
        if (type != TypeUndefined || !bytes || !at || qint64(*at) + qint64(*bytes) > tiff.size())
            return;
        // Entry 0 is the primary image itself.
        for (qint64 k = 1; k < qint64(*bytes) / MpEntrySize; ++k) {
            const qint64 mp = qint64(*at) + k * MpEntrySize;
            const quint32 attribute = *tiff.u32(mp);
            const quint32 length = *tiff.u32(mp + 4);
            const quint32 offset = *tiff.u32(mp + 8);
            const quint32 format = attribute >> 24 & 0x7;
            const quint32 kind = attribute & 0xFFFFFF;
            if (format == 0 && (kind == 0x010001 || kind == 0x010002) && offset != 0 && length != 0) {
                out.mpfPreview = JpegPreviewRange{JpegPreviewKind::MpfPreview, tiffStart + offset, length};
                return;
            }
        }
        return;
    }
}

} // namespace

JpegLeadingSegments readJpegLeadingSegments(QByteArrayView data) {
    JpegLeadingSegments out;
    const auto* bytes = reinterpret_cast<const uchar*>(data.data());
    const qint64 size = data.size();
    if (size < 2 || bytes[0] != 0xFF || bytes[1] != MarkerSoi) {
        out.needsMore = size < 2 && (size == 0 || bytes[0] == 0xFF);
        return out;
    }
    bool exifSeen = false;
    bool mpfSeen = false;
    qint64 at = 2;
    for (;;) {
        if (at >= size) {
            out.needsMore = true;
            return out;
        }
        if (bytes[at] != 0xFF)
            return out;                        // not a marker where one must be
        while (at < size && bytes[at] == 0xFF) // fill bytes may stand before a marker
            ++at;
        if (at >= size) {
            out.needsMore = true;
            return out;
        }
        const uchar marker = bytes[at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // stand-alone markers have no length
        if (marker == 0x00 || marker == MarkerSoi || marker == MarkerEoi)
            return out;
        if (at + 2 > size) {
            out.needsMore = true;
            return out;
        }
        const qint64 length = bigEndian16(bytes + at);
        if (length < 2)
            return out;
        const qint64 end = at + length;
        if (end > size) {
            out.needsMore = true;
            return out;
        }
        const QByteArrayView payload = data.sliced(at + 2, length - 2);
        if (marker == MarkerSos) {
            out.reachedScan = true;
            out.scanHeaderEnd = end;
            return out;
        }
        if (marker == MarkerApp1 && !exifSeen && startsWith(payload, QByteArrayView("Exif\0\0", 6))) {
            exifSeen = true;
            const Tiff tiff(payload.sliced(6));
            if (tiff.valid())
                readExif(tiff, at + 2 + 6, out);
        } else if (marker == MarkerApp2 && !mpfSeen && startsWith(payload, QByteArrayView("MPF\0", 4))) {
            mpfSeen = true;
            const Tiff tiff(payload.sliced(4));
            if (tiff.valid())
                readMpf(tiff, at + 2 + 4, out);
        } else if (marker == MarkerApp2 && startsWith(payload, QByteArrayView("ICC_PROFILE\0", 12)) &&
                   payload.size() > 14) {
            out.iccProfile.append(payload.sliced(14)); // after the chunk's number and count
        } else if (isFrameMarker(marker) && !out.frameSize.isValid() && payload.size() >= 5) {
            const auto* frame = reinterpret_cast<const uchar*>(payload.data());
            out.frameSize = QSize(bigEndian16(frame + 3), bigEndian16(frame + 1));
        }
        at = end;
    }
}

std::vector<JpegPreviewRange> jpegPreviews(QByteArrayView jpeg) {
    const JpegLeadingSegments picture = readJpegLeadingSegments(jpeg);
    std::vector<JpegPreviewRange> found;
    if (!picture.reachedScan || picture.frameSize.isEmpty())
        return found;
    const qint64 picturePixels = qint64(picture.frameSize.width()) * picture.frameSize.height();
    struct Candidate {
        JpegPreviewRange range;
        qint64 pixels;
    };
    std::vector<Candidate> candidates;
    for (const std::optional<JpegPreviewRange>& range : {picture.exifThumbnail, picture.mpfPreview}) {
        if (!range || range->offset < 0 || range->end() > jpeg.size())
            continue;
        const JpegLeadingSegments preview = readJpegLeadingSegments(jpeg.sliced(range->offset, range->length));
        const qint64 pixels = qint64(preview.frameSize.width()) * preview.frameSize.height();
        if (preview.reachedScan && !preview.frameSize.isEmpty() && pixels < picturePixels)
            candidates.push_back({*range, pixels});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.pixels != b.pixels ? a.pixels > b.pixels : a.range.length > b.range.length;
    });
    for (const Candidate& candidate : candidates)
        found.push_back(candidate.range);
    return found;
}

std::optional<JpegPreviewRange> findJpegPreview(QByteArrayView jpeg) {
    const std::vector<JpegPreviewRange> previews = jpegPreviews(jpeg);
    if (previews.empty())
        return std::nullopt;
    return previews.front();
}
