// A photo shows at once: the preview a JPEG carries (EXIF thumbnail, MPF large thumbnail) found from its
// leading segments and drawn as the photo would be, its rules, hostile segments, and the decode that a
// worker can stop.
#include "PhotoFixture.h"
#include "PreviewFixture.h"
#include "core/picture/ImageDecode.h"
#include "core/picture/JpegPreview.h"
#include "core/picture/Picture.h"
#include "core/picture/PictureError.h"
#include "core/picture/PicturePreview.h"
#include "core/picture/PictureText.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTest>

#include <array>
#include <atomic>
#include <functional>
#include <thread>

namespace {

const QSize View(194, 224);

QByteArray jpegOf(const QImage& image, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image))
        qFatal("cannot write the fixture: %s", qPrintable(writer.errorString()));
    return bytes;
}

// Where the scene's four parts meet: off centre, so that a mirror or a turn moves every part.
QPoint splitOf(QSize scene) {
    return {scene.width() * 3 / 8, scene.height() / 3};
}

// The four-part scene with fine noise on it, so that its JPEG has a photo's weight (a flat one would decode
// as quickly as its preview) while each part keeps its colour on average.
QImage noisyScene(QSize size) {
    QImage image = quadrants(size.width(), size.height(), splitOf(size));
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(random.bounded(41)) - 20;
            line[x] = qRgb(qRed(line[x]) + n, qGreen(line[x]) + n, qBlue(line[x]) + n);
        }
    }
    return image;
}

// The scene at another size, stored turned as a camera stores it under the tag, as a JPEG.
QByteArray storedJpeg(const QImage& scene, QSize size, int orientation) {
    return jpegOf(storedForOrientation(scene.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                                       std::max(orientation, 1)));
}

// A photo of the upright scene stored under the orientation tag (0: no EXIF segment unless a thumbnail
// needs one), with an EXIF thumbnail and an MPF preview of the upright sizes given (empty: none), each
// stored turned as the photo is.
QByteArray photoWithPreviews(const QImage& scene, int orientation, QSize thumbnail, QSize preview) {
    QByteArray photo = jpegOf(storedForOrientation(scene, std::max(orientation, 1)));
    if (orientation != 0 || !thumbnail.isEmpty()) {
        ExifLayout exif;
        exif.orientation = orientation;
        if (!thumbnail.isEmpty())
            exif.thumbnail = storedJpeg(scene, thumbnail, orientation);
        photo = withExif(photo, exif);
    }
    if (!preview.isEmpty()) {
        MpfLayout mpf;
        mpf.preview = storedJpeg(scene, preview, orientation);
        photo = withMpf(photo, mpf);
    }
    return photo;
}

QRgb averageOf(const QImage& image, QRect rect) {
    qint64 r = 0, g = 0, b = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p), g += qGreen(p), b += qBlue(p);
        }
    const qint64 n = qint64(rect.width()) * rect.height();
    return qRgb(int(r / n), int(g / n), int(b / n));
}

int colourDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The four parts of the scene as drawn at the size, each kept three pixels from its edges, where scaling
// blurs the colours together.
std::array<QRect, 4> partsAsDrawn(QSize scene, QSize drawn) {
    const QPoint split = splitOf(scene);
    const int sx = split.x() * drawn.width() / scene.width();
    const int sy = split.y() * drawn.height() / scene.height();
    const auto inner = [](int x0, int y0, int x1, int y1) {
        return QRect(QPoint(x0 + 3, y0 + 3), QPoint(x1 - 4, y1 - 4));
    };
    return {inner(0, 0, sx, sy), inner(sx, 0, drawn.width(), sy), inner(0, sy, sx, drawn.height()),
            inner(sx, sy, drawn.width(), drawn.height())};
}

// What the view holds for the photo when its own pixels are decoded: Picture's drawn part for the fit.
QImage fullDecodeDrawn(const QByteArray& photo, const PictureFit& fit) {
    const Picture picture = Picture::fromJpegData(photo, fit);
    const QSize drawn = fit.drawn(picture.size());
    return picture.render(drawn, fit.visible(drawn));
}

QByteArray bytesOf(const QByteArray& jpeg, const std::optional<JpegPreviewRange>& range) {
    return range ? jpeg.mid(range->offset, range->length) : QByteArray();
}

// Where the JPEG's start-of-scan header ends, its segments walked from the start.
qsizetype scanHeaderEndOf(const QByteArray& jpeg) {
    qsizetype at = 2;
    while (at + 4 <= jpeg.size()) {
        const qsizetype end = at + 2 + (uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]));
        if (uchar(jpeg[at + 1]) == 0xDA)
            return end;
        at = end;
    }
    return -1;
}

// The JPEG without its segments of one marker.
QByteArray withoutSegments(const QByteArray& jpeg, uchar marker) {
    QByteArray out = jpeg.left(2);
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const uchar m = uchar(jpeg[at + 1]);
        const qsizetype length = uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]);
        if (m == 0xDA) {
            out += jpeg.mid(at);
            return out;
        }
        if (m != marker)
            out += jpeg.mid(at, 2 + length);
        at += 2 + length;
    }
    return out;
}

QString pictureErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const PictureError& error) {
        return error.message();
    }
    return QString();
}

// A test's message handler that sees what reaches the log, and may act on it.
struct LogWatch {
    static inline std::function<void(const QString&)> onMessage;
    static inline QStringList seen;
    QtMessageHandler previous;
    explicit LogWatch(std::function<void(const QString&)> action) {
        onMessage = std::move(action);
        seen.clear();
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            seen.append(message);
            if (onMessage)
                onMessage(message);
        });
    }
    ~LogWatch() {
        qInstallMessageHandler(previous);
        onMessage = nullptr;
    }
};

} // namespace

class TestPreview : public QObject {
    Q_OBJECT

private:
    const QImage m_scene = noisyScene(QSize(800, 600));

private slots:
    // ---- finding the preview ----

    // The preview is found where the segments name it, the larger when there are two, and nothing else is
    // taken for one.
    void previewIsFound_data() {
        QTest::addColumn<QByteArray>("photo");
        QTest::addColumn<int>("kind"); // -1: none
        QTest::addColumn<QByteArray>("preview");
        const QByteArray plain = jpegOf(m_scene);
        const QByteArray small = storedJpeg(m_scene, QSize(160, 120), 1);
        const QByteArray large = storedJpeg(m_scene, QSize(240, 180), 1);
        const int exif = int(JpegPreviewKind::ExifThumbnail);
        const int mpf = int(JpegPreviewKind::MpfPreview);
        const auto exifOf = [](const QByteArray& thumbnail, bool little) {
            ExifLayout layout;
            layout.orientation = 1;
            layout.thumbnail = thumbnail;
            layout.littleEndian = little;
            return layout;
        };
        const auto mpfOf = [](const QByteArray& preview, bool little, quint32 type = 0x010002) {
            MpfLayout layout;
            layout.preview = preview;
            layout.littleEndian = little;
            layout.type = type;
            return layout;
        };
        QTest::newRow("EXIF thumbnail, big-endian") << withExif(plain, exifOf(small, false)) << exif << small;
        QTest::newRow("EXIF thumbnail, little-endian") << withExif(plain, exifOf(small, true)) << exif << small;
        QTest::newRow("MPF preview, little-endian") << withMpf(plain, mpfOf(large, true)) << mpf << large;
        QTest::newRow("MPF preview, big-endian") << withMpf(plain, mpfOf(large, false)) << mpf << large;
        QTest::newRow("MPF preview of the VGA class") << withMpf(plain, mpfOf(large, true, 0x010001)) << mpf << large;
        QTest::newRow("both, the MPF one larger")
            << withMpf(withExif(plain, exifOf(small, false)), mpfOf(large, true)) << mpf << large;
        QTest::newRow("both, the EXIF one larger")
            << withMpf(withExif(plain, exifOf(large, false)), mpfOf(small, true)) << exif << large;
        QTest::newRow("none") << plain << -1 << QByteArray();
        QTest::newRow("an orientation tag alone") << withOrientationTag(plain, 1) << -1 << QByteArray();
        QTest::newRow("an MPF disparity image is no preview")
            << withMpf(plain, mpfOf(large, true, 0x020002)) << -1 << QByteArray();
        QTest::newRow("a preview as large as the photo")
            << withMpf(plain, mpfOf(jpegOf(m_scene), true)) << -1 << QByteArray();
    }
    void previewIsFound() {
        QFETCH(QByteArray, photo);
        QFETCH(int, kind);
        QFETCH(QByteArray, preview);
        const std::optional<JpegPreviewRange> found = findJpegPreview(photo);
        QCOMPARE(found.has_value(), kind >= 0);
        if (found) {
            QCOMPARE(int(found->kind), kind);
            QCOMPARE(bytesOf(photo, found), preview);
        }
        // The photo itself decodes as before, whatever follows its end.
        QCOMPARE(Picture::fromJpegData(photo).size(), QSize(800, 600));
    }

    // ---- what the view shows ----

    // Under each of the eight orientation tags, the preview (EXIF or MPF, stored turned as the photo is, or
    // upright under an orientation tag of its own) shows as the photo's own decode shows: the same drawn
    // size and each of the scene's four parts in its place.
    void previewShowsAsThePhotoWould_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("stretch");
        for (int orientation = 1; orientation <= 8; ++orientation) {
            QTest::addRow("%d, EXIF thumbnail", orientation) << orientation << "exif" << false;
            QTest::addRow("%d, MPF preview", orientation) << orientation << "mpf" << false;
            QTest::addRow("%d, MPF preview, stretched", orientation) << orientation << "mpf" << true;
        }
        QTest::newRow("6, MPF preview upright under its own tag") << 6 << "mpf upright" << false;
        QTest::newRow("7, MPF preview upright under its own tag") << 7 << "mpf upright" << false;
    }
    void previewShowsAsThePhotoWould() {
        QFETCH(int, orientation);
        QFETCH(QString, kind);
        QFETCH(bool, stretch);
        QByteArray photo;
        if (kind == QLatin1String("exif")) {
            photo = photoWithPreviews(m_scene, orientation, QSize(160, 120), {});
        } else if (kind == QLatin1String("mpf")) {
            photo = photoWithPreviews(m_scene, orientation, {}, QSize(240, 180));
        } else {
            MpfLayout mpf;
            ExifLayout own;
            own.orientation = 1;
            mpf.preview = withExif(storedJpeg(m_scene, QSize(240, 180), 1), own);
            photo = withMpf(photoWithPreviews(m_scene, orientation, {}, {}), mpf);
        }
        const PictureFit fit{View, !stretch, stretch};
        const std::optional<ViewPreview> preview = previewForView(photo, fit);
        QVERIFY(preview);
        const QSize drawn = fit.drawn(QSize(800, 600));
        QCOMPARE(preview->pictureSize, QSize(800, 600));
        QCOMPARE(preview->drawn, drawn);
        QCOMPARE(preview->visible, QRect(QPoint(0, 0), drawn));
        QCOMPARE(preview->image.size(), drawn);

        const QImage full = fullDecodeDrawn(photo, fit);
        QCOMPARE(full.size(), drawn);
        const std::array<QRect, 4> parts = partsAsDrawn(QSize(800, 600), drawn);
        for (int part = 0; part < 4; ++part) {
            const QRgb shown = averageOf(preview->image, parts[part]);
            const QRgb sharp = averageOf(full, parts[part]);
            QVERIFY2(
                colourDistance(shown, sharp) <= 12 && colourDistance(shown, QuadrantColours[part]) <= 16,
                qPrintable(
                    QStringLiteral("part %1: preview #%2, photo #%3").arg(part).arg(shown, 6, 16).arg(sharp, 6, 16)));
        }
    }

    // A preview stands in for the photo only where it is the same picture at a lower cost.
    void previewIsUsedOnlyWhereItFits_data() {
        QTest::addColumn<QByteArray>("photo");
        QTest::addColumn<bool>("proportional");
        QTest::addColumn<bool>("stretch");
        QTest::addColumn<bool>("center");
        QTest::addColumn<bool>("used");
        const auto withThumbnail = [this](QSize thumbnail) { return photoWithPreviews(m_scene, 1, thumbnail, {}); };
        QTest::newRow("the photo's shape") << withThumbnail(QSize(160, 120)) << true << false << false << true;
        QTest::newRow("a side one pixel off") << withThumbnail(QSize(160, 121)) << true << false << false << true;
        QTest::newRow("a side two pixels off") << withThumbnail(QSize(160, 122)) << true << false << false << false;
        QTest::newRow("square: the photo was cropped since")
            << withThumbnail(QSize(160, 160)) << true << false << false << false;
        ExifLayout upright;
        upright.thumbnail = storedJpeg(m_scene, QSize(160, 120), 1);
        const QImage portrait = noisyScene(QSize(600, 800));
        QTest::newRow("4:3, of a photo turned by an editor (pixels turned, no tag)")
            << withExif(jpegOf(portrait), upright) << true << false << false << false;
        QTest::newRow("4:3, of a 16:9 photo (letter-boxed)")
            << withExif(jpegOf(noisyScene(QSize(800, 450))), upright) << true << false << false << false;
        QTest::newRow("no quicker: a small photo")
            << photoWithPreviews(noisyScene(QSize(200, 150)), 1, QSize(160, 120), {}) << true << false << false
            << false;
        QTest::newRow("the photo at its own size, cut by the view")
            << withThumbnail(QSize(160, 120)) << false << false << false << false;
        QTest::newRow("centred in the view") << withThumbnail(QSize(160, 120)) << true << false << true << true;
        QTest::newRow("stretched to the view") << withThumbnail(QSize(160, 120)) << false << true << false << true;
        ExifLayout undecodable;
        undecodable.thumbnail =
            withoutSegments(storedJpeg(m_scene, QSize(160, 120), 1), 0xDB); // no quantisation tables
        QTest::newRow("a thumbnail that does not decode")
            << withExif(jpegOf(m_scene), undecodable) << true << false << false << false;
        MpfLayout stale;
        stale.preview = storedJpeg(m_scene, QSize(240, 240), 1);
        QTest::newRow("the larger preview is stale: the smaller stands in")
            << withMpf(withThumbnail(QSize(160, 120)), stale) << true << false << false << true;
    }
    void previewIsUsedOnlyWhereItFits() {
        QFETCH(QByteArray, photo);
        QFETCH(bool, proportional);
        QFETCH(bool, stretch);
        QFETCH(bool, center);
        QFETCH(bool, used);
        const PictureFit fit{View, proportional, stretch, center};
        const std::optional<ViewPreview> preview = previewForView(photo, fit);
        QCOMPARE(preview.has_value(), used);
        QCOMPARE(previewFromText(JpegToText(photo), fit).has_value(), used);
        if (preview) {
            const QImage full = fullDecodeDrawn(photo, fit);
            QCOMPARE(preview->image.size(), full.size());
            QVERIFY(colourDistance(averageOf(preview->image, preview->image.rect()), averageOf(full, full.rect())) <=
                    12);
        }
    }

    // A photo with a colour profile (Display P3) whose thumbnail has none: the thumbnail's numbers are the
    // photo's, so it is converted to sRGB as the photo is.
    void previewTakesThePhotosColourProfile() {
        QImage scene = noisyScene(QSize(800, 600));
        const QImage thumbnail = scene.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scene.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        ExifLayout exif;
        exif.thumbnail = jpegOf(thumbnail);
        QVERIFY(!QImage::fromData(exif.thumbnail, "jpeg").colorSpace().isValid());
        const QByteArray photo = withExif(jpegOf(scene), exif);
        const PictureFit fit{View, true, false};
        const std::optional<ViewPreview> preview = previewForView(photo, fit);
        QVERIFY(preview);
        const QImage full = fullDecodeDrawn(photo, fit);
        const std::array<QRect, 4> parts = partsAsDrawn(QSize(800, 600), preview->drawn);
        int converted = 0;
        for (int part = 0; part < 4; ++part) {
            const QRgb shown = averageOf(preview->image, parts[part]);
            const QRgb sharp = averageOf(full, parts[part]);
            converted = std::max(converted, colourDistance(sharp, QuadrantColours[part]));
            QVERIFY2(
                colourDistance(shown, sharp) <= 8,
                qPrintable(
                    QStringLiteral("part %1: preview #%2, photo #%3").arg(part).arg(shown, 6, 16).arg(sharp, 6, 16)));
        }
        QVERIFY(converted > 10); // the conversion shows
    }

    // ---- from the Foto text ----

    // From the text, decoding only the leading segments' Base64 and the preview's, the preview is the one
    // the bytes give, pixel for pixel.
    void previewFromTextIsTheBytesOne_data() {
        QTest::addColumn<QByteArray>("photo");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("found");
        const QByteArray exif = photoWithPreviews(m_scene, 6, QSize(160, 120), {});
        const QByteArray mpf = photoWithPreviews(m_scene, 3, {}, QSize(240, 180));
        const auto lineBroken = [](const QByteArray& jpeg) {
            const QByteArray base64 = jpeg.toBase64();
            QByteArray text;
            for (qsizetype i = 0; i < base64.size(); i += 76)
                text += base64.mid(i, 76) + "\r\n";
            return text;
        };
        QTest::newRow("EXIF, one line") << exif << JpegToText(exif) << true;
        QTest::newRow("MPF, one line") << mpf << JpegToText(mpf) << true;
        QTest::newRow("EXIF, line-broken") << exif << lineBroken(exif) << true;
        QTest::newRow("MPF, line-broken") << mpf << lineBroken(mpf) << true;
        // Segments before the first scan beyond the first piece of text decoded: a comment of 62,500 bytes.
        MpfLayout preview;
        preview.preview = storedJpeg(m_scene, QSize(240, 180), 3);
        const QByteArray padded = withMpf(
            withSegment(photoWithPreviews(m_scene, 3, {}, {}), jpegSegment(0xFE, QByteArray(62500, 'c'))), preview);
        QTest::newRow("MPF, after long leading segments") << padded << JpegToText(padded) << true;
        QByteArray stray = JpegToText(mpf);
        stray.insert(stray.size() / 2, '\n');
        QTest::newRow("MPF, a stray character between its groups: not found by its place") << mpf << stray << false;
        QTest::newRow("no picture") << QByteArray() << QByteArray(EmptyPictureMarker) << false;
    }
    void previewFromTextIsTheBytesOne() {
        QFETCH(QByteArray, photo);
        QFETCH(QByteArray, text);
        QFETCH(bool, found);
        const PictureFit fit{View, true, false};
        const std::optional<ViewPreview> fromText = previewFromText(text, fit);
        QCOMPARE(fromText.has_value(), found);
        QCOMPARE(textNamesPreview(text), !photo.isEmpty());
        if (!found)
            return;
        const std::optional<ViewPreview> fromBytes = previewForView(photo, fit);
        QVERIFY(fromBytes);
        QCOMPARE(fromText->image, fromBytes->image);
        QCOMPARE(fromText->pictureSize, fromBytes->pictureSize);
        QCOMPARE(fromText->drawn, fromBytes->drawn);
    }

    // ---- hostile segments ----

    // Segments that name what is not there: nothing is found, nothing is read past the data (the sanitizer
    // build checks every read), nothing loops.
    void brokenSegmentsFindNothing_data() {
        QTest::addColumn<QByteArray>("photo");
        const QByteArray plain = jpegOf(m_scene);
        const QByteArray thumbnail = storedJpeg(m_scene, QSize(160, 120), 1);
        const QByteArray preview = storedJpeg(m_scene, QSize(240, 180), 1);
        const auto exif = [&](const std::function<void(ExifLayout&)>& breakIt) {
            ExifLayout layout;
            layout.orientation = 1;
            layout.thumbnail = thumbnail;
            breakIt(layout);
            return withExif(plain, layout);
        };
        const auto mpf = [&](const std::function<void(MpfLayout&)>& breakIt) {
            MpfLayout layout;
            layout.preview = preview;
            breakIt(layout);
            return withMpf(plain, layout);
        };
        QTest::newRow("thumbnail offset past the segment") << exif([](ExifLayout& l) { l.thumbnailOffset = 0xFFF0; });
        QTest::newRow("thumbnail length past the segment")
            << exif([](ExifLayout& l) { l.thumbnailLength = 0xFFFFFFFF; });
        QTest::newRow("thumbnail offset and length that wrap 32 bits") << exif([](ExifLayout& l) {
            l.thumbnailOffset = 0xFFFFFFF0;
            l.thumbnailLength = 0x40;
        });
        QTest::newRow("IFD0 with more entries than the segment holds")
            << exif([](ExifLayout& l) { l.ifd0Count = 0xFFFF; });
        QTest::newRow("IFD1 past the segment") << exif([](ExifLayout& l) { l.ifd1Offset = 0xFFFFFF00; });
        QTest::newRow("IFD1 pointing back at IFD0") << exif([](ExifLayout& l) { l.ifd1Offset = 8; });
        QTest::newRow("thumbnail that is no JPEG") << exif([](ExifLayout& l) { l.thumbnail = QByteArray(2000, 'x'); });
        QTest::newRow("thumbnail cut before its scan")
            << exif([&](ExifLayout& l) { l.thumbnail = thumbnail.left(thumbnail.indexOf("\xFF\xDA")); });
        QByteArray badOrder = exif([](ExifLayout&) {});
        badOrder.replace(QByteArray("Exif\0\0MM", 8), QByteArray("Exif\0\0XM", 8));
        QTest::newRow("EXIF of no known byte order") << badOrder;
        QTest::newRow("MP entries past the segment") << mpf([](MpfLayout& l) { l.entriesBytes = 0x7FFFFFF0; });
        QTest::newRow("MPF preview past the data's end") << mpf([](MpfLayout& l) { l.previewOffset = 0xFFFFFF00; });
        QTest::newRow("MPF preview length past the data's end")
            << mpf([](MpfLayout& l) { l.previewLength = 0xFFFFFFFF; });
        QTest::newRow("MPF preview at offset 0 (the primary image)") << mpf([](MpfLayout& l) { l.previewOffset = 0; });
        QTest::newRow("MPF preview inside the photo's scan") << mpf([](MpfLayout& l) { l.previewOffset = 2000; });
        QByteArray shortSegment = exif([](ExifLayout&) {});
        shortSegment[4] = 0, shortSegment[5] = 1; // APP1's length below the two bytes of the length itself
        QTest::newRow("segment length below 2") << shortSegment;
        QTest::newRow("no frame header") << withoutSegments(exif([](ExifLayout&) {}), 0xC0);
    }
    void brokenSegmentsFindNothing() {
        QFETCH(QByteArray, photo);
        QVERIFY(!findJpegPreview(photo));
        const PictureFit fit{View, true, false};
        QVERIFY(!previewForView(photo, fit));
        QVERIFY(!previewFromText(JpegToText(photo), fit));
    }

    // Every prefix of a photo with both previews: a preview is found only once the segments up to the scan
    // are all there, and what is found lies inside the data and starts as a JPEG does.
    void everyTruncationIsSafe() {
        ExifLayout exif;
        exif.orientation = 6;
        exif.thumbnail = storedJpeg(m_scene, QSize(160, 120), 6);
        MpfLayout mpf;
        mpf.preview = storedJpeg(m_scene, QSize(240, 180), 6);
        const QByteArray photo = withMpf(withExif(jpegOf(storedForOrientation(m_scene, 6)), exif), mpf);
        const qsizetype scanHeaderEnd = scanHeaderEndOf(photo);
        const PictureFit fit{View, true, false};
        for (qsizetype n = 0; n <= photo.size(); n += n < scanHeaderEnd + 64 ? 1 : 4099) {
            const QByteArray prefix = photo.left(n);
            const JpegLeadingSegments segments = readJpegLeadingSegments(prefix);
            QCOMPARE(segments.reachedScan, n >= scanHeaderEnd);
            QCOMPARE(segments.scanHeaderEnd, segments.reachedScan ? scanHeaderEnd : 0);
            QVERIFY(segments.reachedScan || segments.needsMore);
            for (const JpegPreviewRange& range : jpegPreviews(prefix)) {
                QVERIFY(range.offset >= 0 && range.end() <= n);
                QVERIFY(prefix.mid(range.offset).startsWith("\xFF\xD8"));
            }
            // The EXIF thumbnail lies before the scan; whether it is used depends on how much of the photo is
            // there to decode instead.
            const std::optional<ViewPreview> preview = previewForView(prefix, fit);
            QVERIFY(!preview || n >= scanHeaderEnd);
            if (preview)
                QCOMPARE(preview->image.size(), QSize(194, 145));
        }
        QVERIFY(previewForView(photo, fit));
    }

    // ---- the decode a worker can stop ----

    // Not stopped, it gives what fromJpegData gives: the same size, the same pixels held, the same error.
    void stoppableDecodeIsThePlainOne_data() {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<bool>("fitted");
        QTest::addColumn<bool>("proportional");
        QTest::addColumn<bool>("stretch");
        const QByteArray photo = jpegOf(m_scene);
        const QByteArray turned = withOrientationTag(jpegOf(storedForOrientation(m_scene, 6)), 6);
        QTest::newRow("shrunk to the view") << photo << true << true << false;
        QTest::newRow("stretched") << photo << true << false << true;
        QTest::newRow("own size, cut by the view") << photo << true << false << false;
        QTest::newRow("no fit: the smallest scale") << photo << false << false << false;
        QTest::newRow("orientation 6, shrunk") << turned << true << true << false;
        QTest::newRow("orientation 6, own size, cut") << turned << true << false << false;
        QTest::newRow("grey") << jpegOf(m_scene.convertToFormat(QImage::Format_Grayscale8)) << true << true << false;
        QTest::newRow("progressive") << jpegOf(m_scene, true) << true << true << false;
        QTest::newRow("cut short") << photo.left(photo.size() / 2) << true << true << false;
        // Data of many of the stoppable reader's 256 KB windows, with a preview after the photo's end.
        MpfLayout mpf;
        mpf.preview = storedJpeg(m_scene, QSize(240, 180), 1);
        const QByteArray large = withMpf(jpegOf(noisyScene(QSize(2000, 1500))), mpf);
        QVERIFY(large.size() > 4 * 256 * 1024);
        QTest::newRow("larger than the reader's window") << large << true << true << false;
        QTest::newRow("larger than the reader's window, own size") << large << true << false << false;
        QTest::newRow("no quantisation tables: an error") << withoutSegments(photo, 0xDB) << true << true << false;
    }
    void stoppableDecodeIsThePlainOne() {
        QFETCH(QByteArray, jpeg);
        QFETCH(bool, fitted);
        QFETCH(bool, proportional);
        QFETCH(bool, stretch);
        const std::optional<PictureFit> fit =
            fitted ? std::optional<PictureFit>(PictureFit{View, proportional, stretch}) : std::nullopt;
        const std::atomic<bool> stop{false};
        std::optional<Picture> plain;
        std::optional<Picture> stoppable;
        const QString plainError = pictureErrorOf([&] { plain = Picture::fromJpegData(jpeg, fit); });
        const QString stoppableError =
            pictureErrorOf([&] { stoppable = Picture::fromJpegDataUnlessStopped(jpeg, fit, stop); });
        QCOMPARE(stoppableError, plainError);
        QCOMPARE(stoppable.has_value(), plain.has_value());
        if (!plain)
            return;
        QCOMPARE(stoppable->size(), plain->size());
        QCOMPARE(stoppable->heldSize(), plain->heldSize());
        const QSize drawn = fit ? fit->drawn(plain->size()) : plain->heldSize();
        const QRect visible = fit ? fit->visible(drawn) : QRect(QPoint(0, 0), drawn);
        QCOMPARE(stoppable->render(drawn, visible), plain->render(drawn, visible));
    }

    // A stop asked for before the decode: none, not even an error for data that would raise one.
    void stopBeforeTheDecodeGivesNone() {
        const std::atomic<bool> stop{true};
        const QByteArray photo = jpegOf(m_scene);
        QVERIFY(!Picture::fromJpegDataUnlessStopped(photo, PictureFit{View, true, false}, stop));
        QVERIFY(!decodeImageUnlessStopped(photo, "jpeg", stop));
        QVERIFY(!Picture::fromJpegDataUnlessStopped(withoutSegments(photo, 0xDB), PictureFit{View, true, false}, stop));
    }

    // A stop asked for while the reader reads (here from the log, when the decoder complains about the
    // header, before it has read the scan): the decode gives up at the next window of data, and its
    // complaints about the data it no longer gets stay out of the log.
    void stopWhileReadingGivesUpQuietly() {
        QByteArray photo = jpegOf(noisyScene(QSize(1600, 1200)));
        QVERIFY(photo.size() > 2 * 256 * 1024);                     // beyond the reader's first two windows of data
        photo.insert(afterAppSegments(photo), QByteArray(5, '\0')); // "extraneous bytes before marker"
        std::atomic<bool> stop{false};
        {
            LogWatch watch([&](const QString& message) {
                if (message.contains(QStringLiteral("extraneous bytes")))
                    stop = true;
            });
            QVERIFY(!decodeImageUnlessStopped(photo, "jpeg", stop, QSize(400, 300)));
            QVERIFY(stop);
            QCOMPARE(LogWatch::seen.size(), 1);
        }
        // Not stopped, the same data decodes to what decodeImage gives.
        stop = false;
        const std::optional<QImage> image = decodeImageUnlessStopped(photo, "jpeg", stop, QSize(400, 300));
        QVERIFY(image);
        QCOMPARE(*image, decodeImage(photo, "jpeg", QSize(400, 300)));
    }

    // A worker's decode stopped from the GUI thread, as the browser drops the decode of a record left behind:
    // it gives none, and libjpeg's complaint about the end of data it was then given stays out of the log.
    // (A full-size decode of 3 MP in 256 KB windows takes tens of milliseconds; should the stop come after
    // it, the picture is the one decodeImage gives, and the log is as quiet.)
    void stopFromAnotherThreadKeepsTheLogQuiet() {
        const QByteArray photo = jpegOf(noisyScene(QSize(2000, 1500)));
        std::atomic<bool> stop{false};
        std::atomic<bool> started{false};
        std::optional<QImage> image;
        LogWatch watch(nullptr);
        std::thread worker([&] {
            started = true;
            image = decodeImageUnlessStopped(photo, "jpeg", stop);
        });
        while (!started)
            std::this_thread::yield();
        stop = true;
        worker.join();
        QVERIFY2(LogWatch::seen.isEmpty(), qPrintable(LogWatch::seen.join(QLatin1Char('\n'))));
        if (image)
            QCOMPARE(*image, decodeImage(photo, "jpeg"));
    }

    // Decodes on two threads at once each give their own codec's words with their errors.
    void decodesOnTwoThreadsKeepTheirMessagesApart() {
        const QByteArray photo = jpegOf(noisyScene(QSize(64, 48)));
        const QByteArray noTables = withoutSegments(photo, 0xDB);  // "Quantization table 0x00 was not defined"
        const QByteArray emptyFrame = jpegDeclaring(photo, 64, 0); // "Empty JPEG image"
        const QString noTablesError = pictureErrorOf([&] { (void)decodeImage(noTables, "jpeg"); });
        const QString emptyFrameError = pictureErrorOf([&] { (void)decodeImage(emptyFrame, "jpeg"); });
        QVERIFY2(noTablesError.contains(QStringLiteral("Quantization")), qPrintable(noTablesError));
        QVERIFY2(!emptyFrameError.isEmpty() && !emptyFrameError.contains(QStringLiteral("Quantization")),
                 qPrintable(emptyFrameError));
        const std::atomic<bool> stop{false};
        std::atomic<int> wrong{0};
        const auto run = [&](const QByteArray& jpeg, const QString& expected) {
            for (int i = 0; i < 200; ++i) {
                const QString error =
                    pictureErrorOf([&] { (void)decodeImageUnlessStopped(jpeg, "jpeg", stop, QSize(32, 24)); });
                if (error != expected)
                    ++wrong;
            }
        };
        const QString scaledNoTables = pictureErrorOf([&] { (void)decodeImage(noTables, "jpeg", QSize(32, 24)); });
        const QString scaledEmptyFrame = pictureErrorOf([&] { (void)decodeImage(emptyFrame, "jpeg", QSize(32, 24)); });
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        std::thread worker(run, noTables, scaledNoTables);
        run(emptyFrame, scaledEmptyFrame);
        worker.join();
        qInstallMessageHandler(previous);
        QCOMPARE(wrong.load(), 0);
    }
};

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
