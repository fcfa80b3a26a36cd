// Pictures decoded at the size they are shown: a JPEG picture keeps its bytes and real size and holds only
// the pixels its view shows; other formats hold every pixel up to the accepted size.
#include "PhotoFixture.h"
#include "core/picture/ImageDecode.h"
#include "core/picture/Picture.h"
#include "core/picture/PictureError.h"
#include "core/picture/PictureFit.h"
#include "core/picture/PictureText.h"
#include "toolkit/ImageView.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

const QSize View(194, 224);

QImage gradient(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(x * 255 / w, y * 255 / h, 128);
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        qFatal("cannot write the fixture: %s", qPrintable(writer.errorString()));
    return bytes;
}

// Largest difference of one colour channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max(
                {worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// What an image view of the browser's size draws for the picture, and where it puts it.
struct Shown {
    QRect rect;
    QImage frame;
};
Shown showInView(const Picture& picture, bool proportional, bool stretch) {
    ImageView view;
    view.resize(View);
    view.setProportional(proportional);
    view.setStretch(stretch);
    view.setPicture(picture);
    return {view.pictureRect(), view.grab().toImage().convertToFormat(QImage::Format_RGB32)};
}

QString pictureErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const PictureError& error) {
        return error.message();
    }
    return QString();
}

} // namespace

class TestPictureScale : public QObject {
    Q_OBJECT

private:
    QImage m_photo = gradient(1600, 1200);
    QByteArray m_jpeg = encoded(m_photo, "jpeg");
    QImage m_full = QImage::fromData(m_jpeg, "jpeg");

private slots:
    void jpegHoldsOnlyWhatTheViewShows_data() {
        QTest::addColumn<bool>("proportional");
        QTest::addColumn<bool>("stretch");
        QTest::addColumn<QSize>("drawn");
        QTest::addColumn<QRect>("visible");
        QTest::newRow("proportional") << true << false << QSize(194, 145) << QRect(0, 0, 194, 145);
        QTest::newRow("both") << true << true << QSize(194, 145) << QRect(0, 0, 194, 145);
        QTest::newRow("stretch") << false << true << QSize(194, 224) << QRect(0, 0, 194, 224);
        QTest::newRow("neither: own size, cut") << false << false << QSize(1600, 1200) << QRect(0, 0, 194, 224);
    }
    // On a screen with more pixels per view pixel, the same drawn picture and visible part in the screen's
    // pixels, and a picture read for it holds those pixels.
    void screenPixelsFollowTheRatio_data() {
        QTest::addColumn<bool>("proportional");
        QTest::addColumn<bool>("center");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QSize>("drawn");
        QTest::addColumn<QRect>("visible");
        QTest::newRow("1: view pixels") << true << false << 1.0 << QSize(194, 145) << QRect(0, 0, 194, 145);
        QTest::newRow("2: fitted") << true << false << 2.0 << QSize(388, 290) << QRect(0, 0, 388, 290);
        QTest::newRow("1.5: fitted") << true << false << 1.5 << QSize(291, 218) << QRect(0, 0, 291, 218);
        QTest::newRow("2: own size, cut") << false << false << 2.0 << QSize(3200, 2400) << QRect(0, 0, 388, 448);
        QTest::newRow("2: own size, centred")
            << false << true << 2.0 << QSize(3200, 2400) << QRect(1406, 976, 388, 448);
    }
    void screenPixelsFollowTheRatio() {
        QFETCH(bool, proportional);
        QFETCH(bool, center);
        QFETCH(qreal, ratio);
        QFETCH(QSize, drawn);
        QFETCH(QRect, visible);
        const PictureFit fit{View, proportional, false, center, ratio};
        const ScreenPixels shown = fit.pixels(QSize(1600, 1200));
        QCOMPARE(shown.drawn, drawn);
        QCOMPARE(shown.visible, visible);
        const Picture picture = Picture::fromJpegData(m_jpeg, fit);
        QCOMPARE(picture.heldSize(), visible.size());
        QCOMPARE(picture.render(fit).size(), visible.size());
    }

    void jpegHoldsOnlyWhatTheViewShows() {
        QFETCH(bool, proportional);
        QFETCH(bool, stretch);
        QFETCH(QSize, drawn);
        QFETCH(QRect, visible);
        const PictureFit fit{View, proportional, stretch};
        const std::optional<Picture> picture = PictureFromText((m_jpeg.toBase64() + "\r\n").constData(), fit);
        QVERIFY(picture);
        QCOMPARE(picture->size(), QSize(1600, 1200));
        QCOMPARE(picture->jpegData(), m_jpeg);
        QCOMPARE(picture->heldSize(), visible.size());
        QCOMPARE(fit.drawn(picture->size()), drawn);
        const QImage expected = m_full.scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).copy(visible);
        QVERIFY(largestDifference(picture->render(drawn, visible), expected) <= 12);

        // The view draws what was decoded for it, where the rule puts it.
        const Shown shown = showInView(*picture, proportional, stretch);
        QCOMPARE(shown.rect, QRect(QPoint(0, 0), drawn));
        QVERIFY(largestDifference(shown.frame.copy(QRect(QPoint(0, 0), visible.size())), expected) <= 12);
    }

    // A phone's portrait photo, stored turned under each of the eight orientation tags, shows upright: at the
    // size the rule gives for the upright picture, and each of its four coloured parts where the scene has
    // it, both shrunk to fit and at its own size cut by the view (where only a part of it is decoded).
    void orientationTagShowsThePictureUpright_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("proportional");
        QTest::addColumn<QSize>("drawn");
        for (int orientation = 1; orientation <= 8; ++orientation) {
            QTest::addRow("%d scaled", orientation) << orientation << true << QSize(119, 224);
            QTest::addRow("%d own size", orientation) << orientation << false << QSize(160, 300);
        }
    }
    void orientationTagShowsThePictureUpright() {
        QFETCH(int, orientation);
        QFETCH(bool, proportional);
        QFETCH(QSize, drawn);
        const QImage scene = quadrants(160, 300, QPoint(80, 100));
        const QByteArray jpeg =
            withOrientationTag(encoded(storedForOrientation(scene, orientation), "jpeg"), orientation);
        const QByteArray text = jpeg.toBase64() + "\r\n";
        const std::optional<Picture> picture = PictureFromText(text.constData(), PictureFit{View, proportional, false});
        QVERIFY(picture);
        QCOMPARE(picture->size(), QSize(160, 300));
        QCOMPARE(picture->jpegData(), jpeg); // the tag stays in the bytes
        QCOMPARE(PictureToText(*picture), text);

        const Shown view = showInView(*picture, proportional, false);
        QCOMPARE(view.rect, QRect(QPoint(0, 0), drawn));
        const QImage whole = picture->image();
        QCOMPARE(whole.size(), QSize(160, 300));
        // One point well inside each part of the scene; all four lie inside the view at either size.
        const QPoint points[4] = {{40, 50}, {120, 50}, {40, 200}, {120, 200}};
        for (int part = 0; part < 4; ++part) {
            const QPoint at = points[part];
            const QPoint shown(at.x() * drawn.width() / 160, at.y() * drawn.height() / 300);
            const QRgb expected = QuadrantColours[part];
            for (const QRgb seen : {view.frame.pixel(shown), whole.pixel(at)}) {
                const int difference =
                    std::max({std::abs(qRed(seen) - qRed(expected)), std::abs(qGreen(seen) - qGreen(expected)),
                              std::abs(qBlue(seen) - qBlue(expected))});
                QVERIFY2(difference <= 24, qPrintable(QStringLiteral("part %1 shows #%2").arg(part).arg(seen, 6, 16)));
            }
        }
    }

    // A picture in Display P3 shows its colour where sRGB puts it; one without a profile keeps its numbers.
    // JPEG data is stored as read, its profile with it; a picture the program encodes is written in sRGB
    // numbers, which any program shows alike.
    void colourProfileIsConvertedToSrgb_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("displayP3");
        QTest::newRow("JPEG with a Display P3 profile") << "jpeg" << true;
        QTest::newRow("JPEG without a profile") << "jpeg" << false;
        QTest::newRow("Display P3 pixels, encoded when stored") << "pixels" << true;
    }
    void colourProfileIsConvertedToSrgb() {
        QFETCH(QString, how);
        QFETCH(bool, displayP3);
        const QColor colour(200, 60, 50);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        if (displayP3)
            image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        const QRgb expected = displayP3 ? QColorSpace(QColorSpace::DisplayP3)
                                              .transformationToColorSpace(QColorSpace(QColorSpace::SRgb))
                                              .map(colour.rgb())
                                        : colour.rgb();
        QVERIFY(!displayP3 || qRed(expected) - colour.red() > 10); // the conversion shows

        const auto near = [&](QRgb seen) {
            return std::abs(qRed(seen) - qRed(expected)) <= 4 && std::abs(qGreen(seen) - qGreen(expected)) <= 4 &&
                   std::abs(qBlue(seen) - qBlue(expected)) <= 4;
        };
        const QByteArray jpeg = encoded(image, "jpeg");
        QCOMPARE(QImage::fromData(jpeg, "jpeg").colorSpace().isValid(), displayP3); // the profile is in it
        const Picture picture =
            how == QLatin1String("jpeg") ? Picture::fromJpegData(jpeg, PictureFit{View, true, false}) : Picture(image);
        const QRgb shown = picture.render(QSize(64, 48), QRect(0, 0, 64, 48)).pixel(32, 24);
        QVERIFY2(near(shown), qPrintable(QStringLiteral("#%1").arg(shown, 6, 16)));
        if (picture.hasJpegData()) {
            QCOMPARE(PictureToJpeg(picture), jpeg); // stored as read, profile and all
        } else {
            const QRgb stored = QImage::fromData(PictureToJpeg(picture), "jpeg").pixel(32, 24);
            QVERIFY2(near(stored), qPrintable(QStringLiteral("#%1").arg(stored, 6, 16)));
        }
    }

    void settingsThatAskForMoreDecodeAgain() {
        const Picture picture = Picture::fromJpegData(m_jpeg, PictureFit{View, true, false});
        QCOMPARE(picture.heldSize(), QSize(194, 145));
        // Neither flag: the top-left corner at full size, as sharp as a full decode.
        const QRect corner(0, 0, 194, 224);
        QVERIFY(largestDifference(picture.render(QSize(1600, 1200), corner), m_full.copy(corner)) <= 2);
        // Without a fit, the smallest scale; every pixel only on request.
        const Picture unfitted = Picture::fromJpegData(m_jpeg);
        QCOMPARE(unfitted.heldSize(), QSize(200, 150));
        QCOMPARE(unfitted.image(), m_full);
        QCOMPARE(PictureToJpeg(unfitted), m_jpeg);
    }

    void otherFormatsHoldEveryPixelUpToTheLimit() {
        // 100 megapixels: four times Qt's default allocation limit as 32-bit pixels.
        QImage big(10000, 10000, QImage::Format_RGB32);
        big.fill(qRgb(30, 60, 90));
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("big.png"));
        QVERIFY(big.save(png, "PNG"));
        big = QImage();
        const Picture picture = Picture::fromFile(png, PictureFit{View, true, false});
        QCOMPARE(picture.size(), QSize(10000, 10000));
        QCOMPARE(picture.heldSize(), QSize(10000, 10000));
        const QByteArray jpeg = PictureToJpeg(picture);
        QCOMPARE(QImage::fromData(jpeg, "jpeg").size(), QSize(10000, 10000));
    }

    void declaredSizeBeyondTheLimitIsRefusedFromTheHeader_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("png") << "huge.png" << pngDeclaring(encoded(gradient(8, 8), "png"), 60000, 60000);
        QTest::newRow("png just past the limit")
            << "wide.png" << pngDeclaring(encoded(gradient(8, 8), "png"), 15001, 10000);
    }
    void declaredSizeBeyondTheLimitIsRefusedFromTheHeader() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        file.close();
        const QString error = pictureErrorOf([&] { (void)Picture::fromFile(file.fileName()); });
        QVERIFY2(error.contains(QStringLiteral("allocation limit")) && error.contains(QStringLiteral(" × ")),
                 qPrintable(error));
    }
};

QTEST_MAIN(TestPictureScale)
#include "tst_picturescale.moc"
