// Pictures decoded at the size they are shown: a JPEG picture keeps its bytes and real size and holds only
// the pixels its view shows; other formats hold every pixel up to the accepted size.
#include "core/ImageDecode.h"
#include "core/ImageScaling.h"
#include "core/Picture.h"
#include "core/PictureError.h"
#include "core/PictureText.h"
#include "toolkit/ImageView.h"

#include <QBuffer>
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

QString pictureErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const PictureError& error) {
        return error.message();
    }
    return QString();
}

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header, checksum included, declares w × h pixels.
QByteArray pngDeclaring(int w, int h) {
    QByteArray png = encoded(gradient(8, 8), "png");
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
        ImageView view;
        view.resize(View);
        view.setProportional(proportional);
        view.setStretch(stretch);
        view.setPicture(*picture);
        QCOMPARE(view.pictureRect(), QRect(QPoint(0, 0), drawn));
        const QImage frame = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(largestDifference(frame.copy(QRect(QPoint(0, 0), visible.size())), expected) <= 12);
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
        QTest::newRow("png") << "huge.png" << pngDeclaring(60000, 60000);
        QTest::newRow("png just past the limit") << "wide.png" << pngDeclaring(15001, 10000);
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
