#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPoint>

// Pictures as cameras and other programs make them, made at test time: a scene whose four parts have
// different colours, stored turned under an orientation tag, and headers that declare sizes the data lacks.

// The four colours of a quadrant picture, top-left, top-right, bottom-left, bottom-right.
inline const QRgb QuadrantColours[4] = {qRgb(220, 40, 40), qRgb(40, 200, 60), qRgb(40, 60, 220), qRgb(230, 220, 40)};

// A picture of w × h in four coloured parts that meet at the split point.
inline QImage quadrants(int w, int h, QPoint split) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, split.x(), split.y(), QColor(QuadrantColours[0]));
    painter.fillRect(split.x(), 0, w - split.x(), split.y(), QColor(QuadrantColours[1]));
    painter.fillRect(0, split.y(), split.x(), h - split.y(), QColor(QuadrantColours[2]));
    painter.fillRect(split.x(), split.y(), w - split.x(), h - split.y(), QColor(QuadrantColours[3]));
    return image;
}

// The pixels a camera stores for an upright scene when it tags them with the EXIF orientation (1 to 8):
// stored pixel (x, y) is the scene's pixel where the tag's turn puts it.
inline QImage storedForOrientation(const QImage& upright, int orientation) {
    const bool sideways = orientation >= 5;
    const int sw = sideways ? upright.height() : upright.width();
    const int sh = sideways ? upright.width() : upright.height();
    QImage stored(sw, sh, QImage::Format_RGB32);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            QPoint at;
            switch (orientation) {
            case 2:
                at = {sw - 1 - x, y};
                break;
            case 3:
                at = {sw - 1 - x, sh - 1 - y};
                break;
            case 4:
                at = {x, sh - 1 - y};
                break;
            case 5:
                at = {y, x};
                break;
            case 6:
                at = {sh - 1 - y, x};
                break;
            case 7:
                at = {sh - 1 - y, sw - 1 - x};
                break;
            case 8:
                at = {y, sw - 1 - x};
                break;
            default:
                at = {x, y};
                break;
            }
            stored.setPixel(x, y, upright.pixel(at));
        }
    return stored;
}

// The JPEG data with an EXIF segment (APP1, big-endian TIFF, one IFD entry: Orientation) right after its
// start-of-image marker, as cameras write it.
inline QByteArray withOrientationTag(QByteArray jpeg, int orientation) {
    static const char exif[] = "\xFF\xE1\x00\x22"                 // APP1, 34 bytes
                               "Exif\x00\x00"                     // EXIF header
                               "MM\x00\x2A\x00\x00\x00\x08"       // TIFF header, first IFD at 8
                               "\x00\x01"                         // one entry
                               "\x01\x12\x00\x03\x00\x00\x00\x01" // Orientation, SHORT, count 1
                               "\x00\x00\x00\x00"                 // its value, filled in below
                               "\x00\x00\x00\x00";                // no next IFD
    QByteArray segment(exif, sizeof exif - 1);
    segment[29] = char(orientation);
    jpeg.insert(2, segment);
    return jpeg;
}

inline quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The PNG with its header, checksum included, declaring w × h pixels that its data does not hold.
inline QByteArray pngDeclaring(QByteArray png, int w, int h) {
    const qsizetype ihdr = png.indexOf("IHDR");
    for (int i = 0; i < 4; ++i) {
        png[ihdr + 4 + i] = char(quint32(w) >> (24 - 8 * i));
        png[ihdr + 8 + i] = char(quint32(h) >> (24 - 8 * i));
    }
    const quint32 crc = crc32(png.mid(ihdr, 17));
    for (int i = 0; i < 4; ++i)
        png[ihdr + 17 + i] = char(crc >> (24 - 8 * i));
    return png;
}

// The baseline JPEG with its frame header declaring w × h pixels (at most 65535 each).
inline QByteArray jpegDeclaring(QByteArray jpeg, int w, int h) {
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    jpeg[sof + 5] = char(h >> 8);
    jpeg[sof + 6] = char(h & 0xFF);
    jpeg[sof + 7] = char(w >> 8);
    jpeg[sof + 8] = char(w & 0xFF);
    return jpeg;
}
