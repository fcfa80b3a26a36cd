// Pictures in and out of the browser by drag-and-drop and the clipboard, through the real window: a drop
// or a paste ends in the same stored Foto (or the same error) as loading the file with the button, and a
// copied picture reads back from the clipboard.
#include "BrowserFixture.h"
#include "Forms.h"
#include "PhotoFixture.h"
#include "ScriptedDialogs.h"
#include "TestServer.h"
#include "WindowTest.h"
#include "core/browser/BrowserState.h"
#include "core/connect/TlsSettings.h"
#include "unusershow.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

using TestServer::Admin;

class TestTransfer : public WindowTest {
    Q_OBJECT

public:
    // As main does, before any thread exists.
    static void initMain() { initTlsEnvironment(); }

private:
    QTemporaryDir m_files;
    QByteArray m_jpeg = encodedImage(sampleImage(40, 30, Qt::red), "JPG");
    QImage m_bmpImage = sampleImage(64, 48, Qt::blue);

    QByteArray foto(int id) { return m_admin->value("SELECT Foto FROM user WHERE ID = " + QByteArray::number(id)); }
    QString file(const QString& name) const { return m_files.filePath(name); }
    void show(uint pos) {
        showRecordAt(pos);
        showActive(b());
    }
    void drop(std::unique_ptr<QMimeData> mime) {
        const QPoint at = b()->Panel1->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(b()->Panel1, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(b()->Panel1, &dropped);
        QVERIFY(dropped.isAccepted());
        QCoreApplication::processEvents(); // the load runs once the drop is over
    }
    // Pastes what the clipboard holds, after putting the data there if there is any.
    void paste(std::unique_ptr<QMimeData> mime = {}) {
        if (mime)
            QGuiApplication::clipboard()->setMimeData(mime.release());
        b()->Panel1->setFocus();
        QTest::keyClick(b()->Panel1, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
    }
    void copy() {
        b()->Panel1->setFocus();
        QTest::keyClick(b()->Panel1, Qt::Key_C, Qt::ControlModifier);
    }
    // A BMP file header and info header declaring a 24-bit picture of that size, without its pixels.
    static QByteArray bmpHeaderDeclaring(qint32 width, qint32 height) {
        QByteArray bytes(54, '\0');
        const auto put = [&](int at, quint32 value, int size) {
            for (int i = 0; i < size; ++i)
                bytes[at + i] = char((value >> (8 * i)) & 0xFF);
        };
        bytes[0] = 'B';
        bytes[1] = 'M';
        put(2, 54 + quint32(width) * 3 * quint32(height), 4); // file size as declared
        put(10, 54, 4);                                       // pixels start after the headers
        put(14, 40, 4);                                       // info header size
        put(18, quint32(width), 4);
        put(22, quint32(height), 4);
        put(26, 1, 2);  // planes
        put(28, 24, 2); // bits a pixel
        return bytes;
    }
    static std::unique_ptr<QMimeData> urls(const QString& fileName) {
        auto mime = std::make_unique<QMimeData>();
        mime->setUrls({QUrl::fromLocalFile(fileName)});
        return mime;
    }

private slots:
    void initTestCase() {
        connectAdminWithOwnProfile("t_transfer");
        const auto write = [this](const QString& name, const QByteArray& bytes) {
            QFile out(file(name));
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        };
        write(QStringLiteral("photo.jpg"), m_jpeg);
        write(QStringLiteral("Фото с пробелом.JPEG"), m_jpeg);
        write(QStringLiteral("drawing.bmp"), encodedImage(m_bmpImage, "BMP"));
        write(QStringLiteral("anim.gif"), encodedImage(m_bmpImage, "PNG"));
        write(QStringLiteral("png-inside.jpg"), encodedImage(m_bmpImage, "PNG"));
    }

    void init() {
        freshUserTable(*m_admin, "t_transfer", "('a', '1', 'Пусто'), ('b', '2', 'Пусто')");
        openForms();
        m_dialogs.clear();
    }

    void cleanup() {
        m_forms.reset();
        QGuiApplication::clipboard()->clear();
        QCOMPARE(m_admin->otherConnections(), 0);
    }

    void dropAndPasteStoreWhatTheFileLoadStores_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("how");

        for (const char* name : {"photo.jpg", "Фото с пробелом.JPEG", "drawing.bmp", "anim.gif", "png-inside.jpg"}) {
            QTest::addRow("drop %s", name) << QString::fromUtf8(name) << "drop";
            QTest::addRow("paste file %s", name) << QString::fromUtf8(name) << "paste file";
        }
        QTest::newRow("paste JPEG bytes") << "photo.jpg"
                                          << "paste jpeg";
        QTest::newRow("drop JPEG bytes") << "photo.jpg"
                                         << "drop jpeg";
        QTest::newRow("paste image data") << "drawing.bmp"
                                          << "paste image";
    }
    void dropAndPasteStoreWhatTheFileLoadStores() {
        QFETCH(QString, name);
        QFETCH(QString, how);
        // With the button first: record 1 gets the file; a failing file leaves record 1 without a picture.
        show(0);
        m_dialogs.fileAnswers << file(name);
        b()->btnLoadPicture->click();
        b()->btnUpdate->click();
        const QByteArray byButton = foto(1);
        const QStringList buttonMessages = m_dialogs.texts();

        // The same file by the other way onto record 2.
        b()->btnPlus->click();
        QCOMPARE(b()->edID->text(), QStringLiteral("2"));
        m_dialogs.clear();
        if (how == QLatin1String("drop")) {
            drop(urls(file(name)));
        } else if (how == QLatin1String("paste file")) {
            paste(urls(file(name)));
        } else {
            auto mime = std::make_unique<QMimeData>();
            if (how.endsWith(QLatin1String("jpeg")))
                mime->setData(QStringLiteral("image/jpeg"), m_jpeg);
            else
                mime->setImageData(QImage(file(name)));
            if (how.startsWith(QLatin1String("drop")))
                drop(std::move(mime));
            else
                paste(std::move(mime));
        }
        b()->btnUpdate->click();
        QCOMPARE(foto(2), byButton);
        QCOMPARE(m_dialogs.texts(), buttonMessages);
        QCOMPARE(m_dialogs.filePrompts.size(), 0);
    }

    void pastingNothingUsableReportsAndKeepsThePicture() {
        show(0);
        m_dialogs.fileAnswers << file(QStringLiteral("photo.jpg"));
        b()->btnLoadPicture->click();
        auto text = std::make_unique<QMimeData>();
        text->setText(QStringLiteral("just words"));
        paste(std::move(text));
        QCOMPARE(m_dialogs.texts(), QStringList{QStringLiteral("Ошибка: No picture data")});
        QCOMPARE(m_dialogs.messages.first().caption, QStringLiteral("Ошибка"));
        QCOMPARE(b()->Image1->picture().jpegData(), m_jpeg);
    }

    // Image data beyond the size limit, pasted or dropped, is refused as such a file is, with the same box,
    // before it is decoded where it comes encoded; the picture on screen and what update stores stay.
    void pictureBeyondTheLimitIsRefusedAndChangesNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("type");
        // 13,000 × 13,000 is 169 megapixels; the encoded ones declare it and hold a small picture.
        for (const char* how : {"paste", "drop"}) {
            QTest::addRow("%s image/png", how) << how << "image/png";
            QTest::addRow("%s image/jpeg", how) << how << "image/jpeg";
            // Offered only in a format the toolkit would decode into image data before anything could look.
            QTest::addRow("%s image/bmp", how) << how << "image/bmp";
            QTest::addRow("%s image data", how) << how << "image";
        }
    }
    void pictureBeyondTheLimitIsRefusedAndChangesNothing() {
        QFETCH(QString, how);
        QFETCH(QString, type);
        show(0);
        m_dialogs.fileAnswers << file(QStringLiteral("photo.jpg"));
        b()->btnLoadPicture->click();
        b()->btnUpdate->click();
        const QByteArray before = foto(1);
        auto mime = std::make_unique<QMimeData>();
        if (type == QLatin1String("image/png"))
            mime->setData(type, pngDeclaring(encodedImage(m_bmpImage, "PNG"), 13000, 13000));
        else if (type == QLatin1String("image/jpeg"))
            mime->setData(type, jpegDeclaring(m_jpeg, 13000, 13000));
        else if (type == QLatin1String("image/bmp"))
            mime->setData(type, bmpHeaderDeclaring(13000, 13000));
        else // one bit a pixel keeps the test's own picture at 21 MB
            mime->setImageData(QImage(13000, 13000, QImage::Format_Mono));
        if (how == QLatin1String("drop"))
            drop(std::move(mime));
        else
            paste(std::move(mime));
        QCOMPARE(m_dialogs.messages.size(), 1);
        QCOMPARE(m_dialogs.messages.first().caption, QStringLiteral("Ошибка"));
        QCOMPARE(m_dialogs.texts().first(),
                 QStringLiteral("Ошибка: The picture declares 13000 × 13000 pixels, beyond the "
                                "allocation limit of 150 megapixels for pictures"));
        QCOMPARE(b()->Image1->picture().jpegData(), m_jpeg);
        b()->btnUpdate->click();
        QCOMPARE(foto(1), before);
    }

    // A phone's portrait photo, stored on its side under orientation tag 6, shows upright in the window and
    // says so in its tooltip; its text, the saved file and the copied JPEG bytes are the stored bytes, tag
    // and all, while the copied image is upright and stores, once pasted, as an upright JPEG with no tag.
    void taggedPhotoShowsUprightAndKeepsItsBytes() {
        const QImage scene = quadrants(477, 720, QPoint(200, 300));
        const QByteArray jpeg = withOrientationTag(encodedImage(storedForOrientation(scene, 6), "JPG", 90), 6);
        const QByteArray text = jpeg.toBase64() + "\r\n";
        QVERIFY(m_admin->exec("UPDATE user SET Foto = '" + text + "' WHERE ID = 1"));
        show(0);
        QCOMPARE(b()->Image1->pictureRect(), QRect(0, 0, 148, 224));
        const QPoint at(5, 5);
        QHelpEvent help(QEvent::ToolTip, at, b()->Image1->mapToGlobal(at));
        QApplication::sendEvent(b()->Image1, &help);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("477 × 720 пикселей, JPEG: %1 байт").arg(jpeg.size()));

        b()->btnUpdate->click();
        QCOMPARE(foto(1), text);
        QCOMPARE(b()->Memo1->toPlainText().toLatin1(), text);
        m_dialogs.fileAnswers << file(QStringLiteral("saved.jpg"));
        b()->btnSaveJpeg->click();
        QFile saved(file(QStringLiteral("saved.jpg")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), jpeg);

        copy();
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(copied->data(QStringLiteral("image/jpeg")), jpeg);
        const QImage image = qvariant_cast<QImage>(copied->imageData());
        QCOMPARE(image.size(), QSize(477, 720));
        const QRgb topRight = image.pixel(470, 5);
        QVERIFY2(std::abs(qGreen(topRight) - qGreen(QuadrantColours[1])) < 24 &&
                     std::abs(qRed(topRight) - qRed(QuadrantColours[1])) < 24,
                 qPrintable(QString::number(topRight, 16)));

        // The image alone, pasted onto record 2, is encoded upright with no tag to turn it again.
        b()->btnPlus->click();
        auto pixels = std::make_unique<QMimeData>();
        pixels->setImageData(image);
        paste(std::move(pixels));
        b()->btnUpdate->click();
        QByteArray stored = QByteArray::fromBase64(foto(2));
        QBuffer buffer(&stored);
        QImageReader reader(&buffer, "jpeg");
        QCOMPARE(reader.transformation(), QImageIOHandler::TransformationNone);
        QCOMPARE(reader.size(), QSize(477, 720));
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    void contextMenuOffersCopyAndPasteWhereThereIsSomethingToTake() {
        show(0);
        const auto menuOver = [this] {
            QStringList seen;
            QTimer::singleShot(0, b(), [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QVERIFY(menu);
                for (QAction* action : menu->actions())
                    seen << action->text() + (action->isEnabled() ? "" : " (off)");
                // Paste from the menu, as a user would.
                if (menu->actions().at(1)->isEnabled())
                    menu->actions().at(1)->trigger();
                menu->close();
            });
            const QPoint at(5, 5);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, b()->Image1->mapToGlobal(at));
            QApplication::sendEvent(b()->Image1, &event);
            QCoreApplication::processEvents();
            // The offscreen platform gives the window no activation back when the menu closes; a desktop does.
            b()->activateWindow();
            [&] { QVERIFY(QTest::qWaitForWindowActive(b())); }();
            return seen;
        };
        QCOMPARE(menuOver(), (QStringList{"Копировать картинку (off)", "Вставить картинку (off)"}));
        // The keys stay live after a menu that showed them off.
        QGuiApplication::clipboard()->setMimeData(urls(file(QStringLiteral("drawing.bmp"))).release());
        paste();
        QCOMPARE(b()->Image1->picture().size(), QSize(64, 48));

        b()->btnClearImage->click();
        QGuiApplication::clipboard()->setMimeData(urls(file(QStringLiteral("photo.jpg"))).release());
        QCOMPARE(menuOver(), (QStringList{"Копировать картинку (off)", "Вставить картинку"}));
        QCOMPARE(b()->Image1->picture().jpegData(), m_jpeg);
        QCOMPARE(menuOver(), (QStringList{"Копировать картинку", "Вставить картинку"}));
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    void dragWithoutAPictureIsRefused() {
        show(0);
        QMimeData text;
        text.setText(QStringLiteral("just words"));
        text.setUrls({QUrl(QStringLiteral("https://example.org/photo.jpg"))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        QApplication::sendEvent(b()->Panel1, &enter);
        QVERIFY(!enter.isAccepted());
    }

    void copiedPictureReadsBackFromTheClipboard() {
        show(0);
        m_dialogs.fileAnswers << file(QStringLiteral("photo.jpg")) << file(QStringLiteral("drawing.bmp"));
        b()->btnLoadPicture->click();
        copy();
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        QVERIFY(mime);
        QCOMPARE(mime->data(QStringLiteral("image/jpeg")), m_jpeg);
        QCOMPARE(qvariant_cast<QImage>(mime->imageData()), b()->Image1->picture().image());

        // A picture from other data is copied as its image alone.
        b()->btnLoadPicture->click();
        copy();
        mime = QGuiApplication::clipboard()->mimeData();
        QVERIFY(!mime->hasFormat(QStringLiteral("image/jpeg")));
        QCOMPARE(qvariant_cast<QImage>(mime->imageData()).convertToFormat(QImage::Format_RGB32), m_bmpImage);

        // Without a picture Copy leaves the clipboard alone.
        b()->btnClearImage->click();
        copy();
        QVERIFY(QGuiApplication::clipboard()->mimeData()->hasImage());
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    void recordPictureCopiesToAnotherRecordUnchanged() {
        QVERIFY(m_admin->exec("UPDATE user SET Foto = '" + m_jpeg.toBase64() + "\r\n' WHERE ID = 1"));
        show(0);
        copy();
        b()->btnPlus->click();
        QVERIFY(!b()->Image1->hasPicture());
        paste(); // the clipboard as the copy left it
        b()->btnUpdate->click();
        QCOMPARE(foto(2), foto(1));
    }

    void tooltipTellsSizesOrThatThereIsNoPicture_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tip");
        QTest::newRow("none") << QString() << "Нет картинки";
        QTest::newRow("JPEG") << "photo.jpg" << QStringLiteral("40 × 30 пикселей, JPEG: %1 байт").arg(m_jpeg.size());
        QTest::newRow("other") << "drawing.bmp"
                               << "64 × 48 пикселей, JPEG-данных нет (будут сделаны при записи)";
    }
    void tooltipTellsSizesOrThatThereIsNoPicture() {
        QFETCH(QString, name);
        QFETCH(QString, tip);
        show(0);
        if (!name.isEmpty()) {
            m_dialogs.fileAnswers << file(name);
            b()->btnLoadPicture->click();
        }
        // Asked over the image view, answered by the panel beneath it.
        const QPoint at(5, 5);
        QHelpEvent help(QEvent::ToolTip, at, b()->Image1->mapToGlobal(at));
        QApplication::sendEvent(b()->Image1, &help);
        QTRY_COMPARE(QToolTip::text(), tip);
        QVERIFY(b()->Panel1->toolTip().isEmpty()); // no hint of its own
    }
};

QTEST_MAIN(TestTransfer)
#include "tst_transfer.moc"
