// Picture work never holds the window: each picture step on a 100 MP picture keeps the GUI thread painting,
// a stop leaves the picture, its text and the stored row as they were, a row's preview shows with its texts
// and the sharp picture follows by itself, a run of steps decodes only the row it ends on, and Update while
// the row's picture is still being decoded stores the row's own bytes.
#include "ActionChecks.h"
#include "BrowserFixture.h"
#include "LateAnswer.h"
#include "PreviewFixture.h"
#include "ScriptedDialogs.h"
#include "TestServer.h"
#include "core/Base64.h"
#include "core/PictureDecodeJob.h"
#include "core/PictureText.h"
#include "core/WorkerAction.h"
#include "toolkit/Dialogs.h"
#include "unusershow.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLinearGradient>
#include <QMimeData>
#include <QTest>

using TestServer::Admin;

namespace {

// A smooth scene with some structure, drawn by the painter: a 100 MP one takes a fraction of a second.
QImage scene(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, QColor(200, 40, 40));
    gradient.setColorAt(0.5, QColor(40, 200, 60));
    gradient.setColorAt(1, QColor(40, 60, 220));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 40; ++i)
        painter.fillRect(i * w / 40, (i * 7919) % h, w / 80, h / 10, QColor::fromHsv(i * 9, 200, 230));
    return image;
}

QByteArray md5(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// Real message boxes, file prompts answered from a queue.
class BoxesAndScriptedFiles final : public Dialogs {
public:
    QStringList fileAnswers;

    void showMessage(QWidget* parent, const QString& text) override { m_real.showMessage(parent, text); }
    void messageDlg(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon) override {
        m_real.messageDlg(parent, caption, text, icon);
    }
    std::optional<QString> openFileName(QWidget*, const FileRequest&) override { return answer(); }
    std::optional<QString> saveFileName(QWidget*, const FileRequest&) override { return answer(); }

private:
    std::optional<QString> answer() {
        if (fileAnswers.isEmpty())
            return std::nullopt;
        return fileAnswers.takeFirst();
    }
    QtDialogs m_real;
};

enum class Step { LoadJpeg, LoadPng, PastePng, Save, Proportional, Update, ShowRow, CopyImage };

} // namespace

Q_DECLARE_METATYPE(Step)

class TestPictureWork : public QObject {
    Q_OBJECT

    ScriptedDialogs m_dialogs;
    BoxesAndScriptedFiles m_boxes;
    std::unique_ptr<Forms> m_forms;
    std::unique_ptr<Admin> m_admin;
    QTemporaryDir m_config;
    QTemporaryDir m_files;
    // Made once: a 100 MP photo with an EXIF thumbnail and an MPF preview, its Foto text, a 100 MP PNG file.
    QByteArray m_photo;
    QByteArray m_photoText;
    QByteArray m_png;
    // Noise: its encode takes long enough (over a second at 100 MP) for a stop from the progress window.
    QImage m_noise;
    QString m_jpegFile;
    QString m_pngFile;

    TfrmUserShow* b() const { return frmUserShow; }
    QByteArray table() { return m_admin->value("SELECT GROUP_CONCAT(ID, Name, MD5(Foto) ORDER BY ID) FROM user"); }

    // The row's photo decoded in full: the preview gone, the picture there.
    void waitForSharpPicture() {
        QTRY_VERIFY_WITH_TIMEOUT(b()->Image1->hasPicture() && !b()->Image1->showsPreview(), 30000);
    }

    void run(Step step) {
        switch (step) {
        case Step::LoadJpeg:
        case Step::LoadPng:
            m_dialogs.fileAnswers << (step == Step::LoadJpeg ? m_jpegFile : m_pngFile);
            b()->btnLoadPicture->click();
            break;
        case Step::PastePng: {
            auto* mime = new QMimeData;
            mime->setData(QStringLiteral("image/png"), m_png);
            QGuiApplication::clipboard()->setMimeData(mime);
            showActive(b()); // where the keys reach it
            b()->Panel1->setFocus();
            QTest::keyClick(b()->Panel1, Qt::Key_V, Qt::ControlModifier);
            QCoreApplication::processEvents(); // the paste runs once the key's handling is over
            break;
        }
        case Step::Save:
            m_dialogs.fileAnswers << m_files.filePath(QStringLiteral("saved.jpg"));
            b()->btnSaveJpeg->click();
            break;
        case Step::Proportional:
            b()->cbProp->click();
            break;
        case Step::Update:
            b()->btnUpdate->click();
            break;
        case Step::ShowRow:
            b()->btnPlus->click();
            break;
        case Step::CopyImage:
            // Another program pastes the copied photo as an image: its full size is made then.
            showActive(b());
            b()->Panel1->setFocus();
            QTest::keyClick(b()->Panel1, Qt::Key_C, Qt::ControlModifier);
            m_copiedImage = qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData());
            break;
        }
    }
    QImage m_copiedImage;

private slots:
    void initTestCase() {
        connectAdmin(m_admin);
        useOwnBrowserProfile(m_config);
        qputenv("DBCONSOLE_BROWSER_DATABASE", "t_picturework");
        QVERIFY(m_files.isValid());
        const QImage pixels = scene(11548, 8660);
        MpfLayout mpf;
        mpf.preview =
            encodedImage(pixels.scaled(1920, 1440, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "jpeg", 80);
        ExifLayout exif;
        exif.thumbnail =
            encodedImage(pixels.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "jpeg", 80);
        m_photo = withMpf(withExif(encodedImage(pixels, "jpeg", 90), exif), mpf);
        m_photoText = JpegToText(m_photo);
        // Large enough that the browser decodes it after the step, not within it.
        QVERIFY2(m_photoText.size() > TfrmUserShow::InlineDecodeChars, qPrintable(QString::number(m_photoText.size())));
        m_png = encodedImage(scene(10000, 10000), "png", 80); // zlib level 1: quick to make
        m_noise = QImage(10000, 10000, QImage::Format_RGB32);
        for (int y = 0; y < m_noise.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(m_noise.scanLine(y));
            QRandomGenerator::global()->fillRange(line, m_noise.width());
        }
        m_jpegFile = m_files.filePath(QStringLiteral("photo.jpg"));
        m_pngFile = m_files.filePath(QStringLiteral("drawing.png"));
        for (const auto& [name, bytes] : {std::pair{m_jpegFile, m_photo}, std::pair{m_pngFile, m_png}}) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
    }

    void init() {
        freshUserTable(*m_admin, "t_picturework", "('a', '1', 'Пусто'), ('b', '2', 'Пусто')");
        QVERIFY(m_admin->exec("UPDATE user SET Foto = '" + m_photoText + "' WHERE ID = 2"));
        openForms(m_forms, m_dialogs);
        m_dialogs.clear();
        showRecordAt(0);
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    void cleanup() {
        m_forms.reset();
        QGuiApplication::clipboard()->clear();
        QFile::remove(m_files.filePath(QStringLiteral("saved.jpg")));
        QCOMPARE(m_admin->otherConnections(), 0);
    }

    // Each step on a 100 MP picture keeps the window painting. Stopped from the progress window, it leaves
    // the picture, its text, the stored row and the files as they were.
    void stepsKeepPainting_data() {
        QTest::addColumn<Step>("step");
        QTest::addColumn<bool>("stop");
        QTest::newRow("load JPEG") << Step::LoadJpeg << false;
        QTest::newRow("load PNG") << Step::LoadPng << false;
        QTest::newRow("load PNG, stopped") << Step::LoadPng << true;
        QTest::newRow("paste PNG") << Step::PastePng << false;
        QTest::newRow("paste PNG, stopped") << Step::PastePng << true;
        QTest::newRow("save PNG picture") << Step::Save << false;
        QTest::newRow("save noise picture, stopped") << Step::Save << true;
        QTest::newRow("Proportional off, PNG picture") << Step::Proportional << false;
        QTest::newRow("update with PNG picture") << Step::Update << false;
        QTest::newRow("update with noise picture, stopped") << Step::Update << true;
        QTest::newRow("-> to a 100 MP photo") << Step::ShowRow << false;
        QTest::newRow("copied photo pasted as an image") << Step::CopyImage << false;
        QTest::newRow("copied photo pasted as an image, stopped") << Step::CopyImage << true;
    }
    void stepsKeepPainting() {
        QFETCH(Step, step);
        QFETCH(bool, stop);
        // The steps that work on the picture held start from one whose every pixel is held: the PNG, or noise
        // to be stopped while it is encoded.
        if (step == Step::Save || step == Step::Proportional || step == Step::Update) {
            b()->Image1->setPicture(Picture(stop ? m_noise : QImage(m_pngFile)));
            QVERIFY(b()->Image1->hasPicture());
        }
        if (step == Step::CopyImage)
            b()->Image1->setPicture(Picture::fromJpegData(m_photo, b()->Image1->fit()));
        m_copiedImage = QImage();
        const QByteArray picture = b()->Image1->hasPicture() ? md5(b()->Image1->picture().jpegData()) : "none";
        const QSize size = b()->Image1->picture().size();
        const QString text = b()->Memo1->toPlainText();
        const QByteArray before = table();

        bool sawProgress = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (QWidget* progress = progressWindow(); progress && stop && !sawProgress) {
                sawProgress = true;
                QTest::keyClick(progress, Qt::Key_Escape);
            }
        });
        poll.start(10);
        {
            const GapMeter gaps;
            run(step);
            if (step == Step::ShowRow)
                waitForSharpPicture();
            QVERIFY2(gaps.longest() <= 300, qPrintable(QString::number(gaps.longest())));
        }
        QTRY_VERIFY(!WorkerAction::running());
        QVERIFY(m_dialogs.messages.isEmpty());

        if (stop) {
            QVERIFY(sawProgress);
            QCOMPARE(b()->Image1->hasPicture() ? md5(b()->Image1->picture().jpegData()) : "none", picture);
            QCOMPARE(b()->Image1->picture().size(), size);
            QCOMPARE(b()->Memo1->toPlainText(), text);
            QCOMPARE(table(), before);
            QVERIFY(!QFile::exists(m_files.filePath(QStringLiteral("saved.jpg"))));
            QVERIFY(b()->cbProp->isChecked());
            QVERIFY(m_copiedImage.isNull());
            return;
        }
        switch (step) {
        case Step::LoadJpeg:
        case Step::ShowRow:
            QCOMPARE(b()->Image1->picture().jpegData(), m_photo);
            break;
        case Step::CopyImage:
            QCOMPARE(m_copiedImage.size(), b()->Image1->picture().size());
            QCOMPARE(b()->Image1->picture().jpegData(), m_photo);
            break;
        case Step::LoadPng:
        case Step::PastePng:
            QCOMPARE(b()->Image1->picture().size(), QSize(10000, 10000));
            QVERIFY(!b()->Image1->picture().hasJpegData());
            break;
        case Step::Save: {
            QFile saved(m_files.filePath(QStringLiteral("saved.jpg")));
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(QImage::fromData(saved.readAll()).size(), QSize(10000, 10000));
            break;
        }
        case Step::Proportional:
            // At its own size, cut by the view.
            QVERIFY(!b()->Image1->proportional());
            QCOMPARE(b()->Image1->pictureRect(), QRect(0, 0, 10000, 10000));
            break;
        case Step::Update:
            QCOMPARE(m_admin->value("SELECT LENGTH(Foto) > 1000000 FROM user WHERE ID = 1"), QByteArray("1"));
            QCOMPARE(b()->Memo1->toPlainText().size(),
                     qsizetype(m_admin->value("SELECT LENGTH(Foto) FROM user WHERE ID = 1").toLongLong()));
            break;
        }
    }

    // The row shows its embedded preview as the step ends, drawn where the photo goes; the photo replaces it
    // without another step.
    void previewThenSharpPicture() {
        b()->btnPlus->click();
        QCOMPARE(b()->edID->text(), QStringLiteral("2"));
        QVERIFY(b()->Image1->showsPreview());
        QVERIFY(!b()->Image1->hasPicture());
        QCOMPARE(b()->Panel1->caption(), QStringLiteral(" "));
        waitForSharpPicture();
        QCOMPARE(b()->Image1->picture().jpegData(), m_photo);
        QCOMPARE(b()->Image1->pictureRect(), QRect(0, 0, 194, 145));
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    // Proportional switched off while the row's photo is decoded: the decode starts again for the new fit (only
    // the corner the view shows), and no preview stands for a photo shown at its own size.
    void flagsWhileTheRowDecodes() {
        b()->btnPlus->click();
        QVERIFY(b()->Image1->showsPreview());
        b()->cbProp->click();
        QVERIFY(!b()->Image1->showsPreview());
        waitForSharpPicture();
        QCOMPARE(b()->Image1->pictureRect(), QRect(0, 0, 11548, 8660));
        QCOMPARE(b()->Image1->picture().heldSize(), QSize(194, 224));
        QCOMPARE(b()->Image1->picture().jpegData(), m_photo);
    }

    // A run of "->" over rows of large photos decodes in full only the row it ends on: each step drops the
    // decode of the row it leaves.
    void fastRunDecodesOnlyTheLastRow() {
        QVERIFY(m_admin->exec("INSERT INTO user (Name, Pass, Foto) SELECT 'c', '3', Foto FROM user WHERE ID = 2"));
        QVERIFY(m_admin->exec("INSERT INTO user (Name, Pass, Foto) SELECT 'd', '4', Foto FROM user WHERE ID = 2"));
        showRecordAt(0);
        const int before = PictureDecodeJob::completedDecodes();
        for (int i = 0; i < 3; ++i)
            b()->btnPlus->click();
        QCOMPARE(b()->edID->text(), QStringLiteral("4"));
        waitForSharpPicture();
        QTest::qWait(100); // a decode left behind that was not dropped would end about now
        QCOMPARE(PictureDecodeJob::completedDecodes() - before, 1);
    }

    // Update, save and Copy right after the step, while the row's photo is still decoded, use the photo
    // itself: the stored row keeps its own bytes, the file and the clipboard get them.
    void stepsRightAfterTheRowUseThePhoto_data() {
        QTest::addColumn<Step>("step");
        QTest::newRow("update") << Step::Update;
        QTest::newRow("save") << Step::Save;
    }
    void stepsRightAfterTheRowUseThePhoto() {
        QFETCH(Step, step);
        const QByteArray stored = m_admin->value("SELECT MD5(Foto) FROM user WHERE ID = 2");
        b()->btnPlus->click();
        QVERIFY(b()->Image1->showsPreview());
        run(step);
        QVERIFY(m_dialogs.messages.isEmpty());
        if (step == Step::Update) // the cycle shows the row again
            waitForSharpPicture();
        QCOMPARE(b()->Image1->picture().jpegData(), m_photo);
        if (step == Step::Update) {
            QCOMPARE(m_admin->value("SELECT MD5(Foto) FROM user WHERE ID = 2"), stored);
            QCOMPARE(b()->Memo1->toPlainText().toLatin1(), m_photoText);
        } else {
            QFile saved(m_files.filePath(QStringLiteral("saved.jpg")));
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), m_photo);
        }
    }

    // A file read on a picture action's worker: none once stopped, otherwise the picture fromFile reads, pixel
    // for pixel.
    void fileReadUnlessStopped_data() {
        QTest::addColumn<bool>("jpeg");
        QTest::newRow("JPEG") << true;
        QTest::newRow("PNG") << false;
    }
    void fileReadUnlessStopped() {
        QFETCH(bool, jpeg);
        const QString name = jpeg ? m_jpegFile : m_pngFile;
        const PictureFit fit{QSize(194, 224), true, false};
        const std::atomic<bool> stopped{true};
        const std::atomic<bool> never{false};
        QVERIFY(!Picture::fromFileUnlessStopped(name, fit, stopped));
        const std::optional<Picture> read = Picture::fromFileUnlessStopped(name, fit, never);
        QVERIFY(read);
        const Picture plain = Picture::fromFile(name, fit);
        QCOMPARE(read->jpegData(), plain.jpegData());
        const QSize drawn = fit.drawn(plain.size());
        QCOMPARE(read->render(drawn, fit.visible(drawn)), plain.render(drawn, fit.visible(drawn)));
    }

    // The error box of a picture step, after its action (a file that is no picture) or after the row's decode
    // (a large value that is no picture), answered 1.5 s after it came: on top, never under a progress window,
    // and the window answers again at once.
    void errorBoxAnsweredLate_data() {
        QTest::addColumn<bool>("load");
        QTest::newRow("load of a file that is no picture") << true;
        QTest::newRow("row whose value is no picture") << false;
    }
    void errorBoxAnsweredLate() {
        QFETCH(bool, load);
        m_forms.reset(); // the windows of init go first: they clear the globals as they go
        openForms(m_forms, m_boxes);
        showRecordAt(0);
        if (load) {
            const QString junk = m_files.filePath(QStringLiteral("junk.jpg"));
            QFile file(junk);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(4 * 1024 * 1024, '\x55')) > 0);
            file.close();
            m_boxes.fileAnswers << junk;
        } else {
            QVERIFY(m_admin->exec("UPDATE user SET Foto = REPEAT('A', 3 * 1024 * 1024) WHERE ID = 2"));
        }
        LateAnswer person(1500);
        if (load)
            b()->btnLoadPicture->click();
        else
            b()->btnPlus->click();
        QTRY_VERIFY_WITH_TIMEOUT(person.answered.isValid(), 15000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(!person.text.isEmpty());
        QVERIFY(!load || person.text.startsWith(QStringLiteral("Ошибка: ")));
        QVERIFY(person.wasOnTop);
        QVERIFY(!person.progressShown);
        QVERIFY(!WorkerAction::running());
        QVERIFY(!b()->Image1->hasPicture() && !b()->Image1->showsPreview());
        QElapsedTimer next;
        next.start();
        b()->btnMin2->click();
        QCOMPARE(b()->edID->text(), QStringLiteral("1"));
        QVERIFY2(next.elapsed() < 1000, qPrintable(QString::number(next.elapsed())));
    }

    // A large value that is no JPEG picture: the row's texts, then the handler's error box and no picture.
    void largeValueThatIsNoPicture() {
        QByteArray junk(3 * 1024 * 1024, 'A');
        QVERIFY(m_admin->exec("UPDATE user SET Foto = '" + junk + "' WHERE ID = 2"));
        b()->btnPlus->click();
        QCOMPARE(b()->edID->text(), QStringLiteral("2"));
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages.size(), qsizetype(1), 10000);
        QCOMPARE(m_dialogs.messages.first().icon, MessageIcon::Error);
        QVERIFY(!b()->Image1->hasPicture());
        QVERIFY(!b()->Image1->showsPreview());
    }
};

QTEST_MAIN(TestPictureWork)
#include "tst_picturework.moc"
