// The browser's picture on a high-density screen (run with QT_SCALE_FACTOR=2, tests/CMakeLists.txt): a photo
// is decoded and scaled for the screen's own pixels, so detail finer than a view pixel still shows.
#include "BrowserFixture.h"
#include "Forms.h"
#include "ScriptedDialogs.h"
#include "TestServer.h"
#include "WindowTest.h"
#include "core/connect/TlsSettings.h"
#include "core/picture/PictureText.h"
#include "unusershow.h"

#include <QTemporaryDir>
#include <QTest>

using TestServer::Admin;

namespace {

// A grey photo of squares of cell × cell pixels, black and white in turns.
QImage checker(QSize size, int cell) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, ((x / cell + y / cell) % 2) ? 0xffffffffu : 0xff000000u);
    return image;
}

// Of the pairs of pixels side by side (0 and 1, 2 and 3, …) in the part of the image, the share that differ
// clearly. A picture drawn at half the screen's resolution and blown up has none.
double distinctPairs(const QImage& image, QRect part) {
    qint64 pairs = 0;
    qint64 distinct = 0;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        for (int x = part.left(); x + 1 <= part.right(); x += 2) {
            ++pairs;
            if (qAbs(qGray(image.pixel(x, y)) - qGray(image.pixel(x + 1, y))) > 96)
                ++distinct;
        }
    }
    return pairs == 0 ? 0 : double(distinct) / double(pairs);
}

} // namespace

class TestPixelRatio : public WindowTest {
    Q_OBJECT

public:
    static void initMain() { initTlsEnvironment(); }

private:
    QTemporaryDir m_files;

    // What the view shows of its picture, in the screen's pixels.
    QImage shown(QRect& part) const {
        const qreal ratio = b()->Image1->devicePixelRatioF();
        const QRect logical = b()->Image1->pictureRect();
        part = QRect(logical.topLeft() * ratio, logical.size() * ratio);
        QImage image = b()->Image1->grab().toImage();
        image.setDevicePixelRatio(1);
        return image;
    }

private slots:
    void initTestCase() { connectAdminWithOwnProfile("t_ratio"); }

    void cleanup() { m_forms.reset(); }

    void screenHasTwoPixelsPerViewPixel() { QCOMPARE(qApp->devicePixelRatio(), 2.0); }

    // The browser's view is 194 × 224: a 388-pixel-wide photo fits its width, drawn 194 view pixels wide,
    // which are 388 of the screen's: every photo pixel gets its own. A four times larger photo is decoded at
    // a quarter, which still gives each screen pixel its own.
    void photoKeepsDetailAtTheScreensResolution_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("cell");
        QTest::addColumn<bool>("fromFile");
        QTest::newRow("from the row, its own size") << QSize(388, 300) << 1 << false;
        QTest::newRow("from the row, four times as large") << QSize(1552, 1200) << 4 << false;
        QTest::newRow("loaded from a file") << QSize(388, 300) << 1 << true;
    }
    void photoKeepsDetailAtTheScreensResolution() {
        QFETCH(QSize, size);
        QFETCH(int, cell);
        QFETCH(bool, fromFile);
        const QByteArray jpeg = encodedImage(checker(size, cell), "JPG", 100);
        const QByteArray foto = fromFile ? QByteArray("Пусто") : PictureToText(Picture::fromJpegData(jpeg));
        freshUserTable(*m_admin, "t_ratio", "('ann', 'a', X'" + foto.toHex() + "')");
        if (QTest::currentTestFailed())
            return;
        openForms();
        b()->show();
        QVERIFY(QTest::qWaitForWindowExposed(b()));
        QCOMPARE(b()->Image1->devicePixelRatioF(), 2.0);
        showRecordAt(0);
        if (fromFile) {
            const QString path = m_files.filePath(QStringLiteral("checker.jpg"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size());
            file.close();
            m_dialogs.fileAnswers << path;
            b()->btnLoadPicture->click();
        }
        QVERIFY2(m_dialogs.messages.isEmpty(), qPrintable(m_dialogs.texts().join(u'\n')));
        QVERIFY(b()->Image1->hasPicture());
        QCOMPARE(b()->Image1->pictureRect().size(), QSize(194, 150));

        QRect part;
        const QImage image = shown(part);
        QCOMPARE(part.size(), QSize(388, 300));
        const double share = distinctPairs(image, part);
        QVERIFY2(share > 0.9, qPrintable(QString::number(share)));
        b()->hide();
    }
};

QTEST_MAIN(TestPixelRatio)
#include "tst_pixelratio.moc"
