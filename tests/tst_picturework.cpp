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
#include "WindowTest.h"
#include "core/WorkerAction.h"
#include "core/picture/Base64.h"
#include "core/picture/PictureDecodeJob.h"
#include "core/picture/PictureText.h"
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
// How a picture action's worker is held at its start: not at all, held and stopped from the progress window,
// or held and let go.
enum class Hold { None, Stop, Release };

// A step's inputs: a JPEG photo with previews of itself and a PNG drawing, as bytes and as files.
struct Inputs {
    QByteArray photo;
    QByteArray png;
    QSize pngSize;
    QString jpegFile;
    QString pngFile;
};

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Hold)

class TestPictureWork : public WindowTest {
    Q_OBJECT

    BoxesAndScriptedFiles m_boxes;
    QTemporaryDir m_files;
    // Made once: a 100 MP photo with an EXIF thumbnail and an MPF preview and a 100 MP PNG, for the steps that
    // must keep the window painting; small ones for the steps held at the gate.
    Inputs m_large;
    Inputs m_small;
    QByteArray m_photoText;
    const Inputs* m_in = &m_large;
    qint64 m_idleGap = 0;

    QByteArray table() { return m_admin->value("SELECT GROUP_CONCAT(ID, Name, MD5(Foto) ORDER BY ID) FROM user"); }

    // The row's photo decoded in full: the preview gone, the picture there.
    void waitForSharpPicture() {
        QTRY_VERIFY_WITH_TIMEOUT(b()->Image1->hasPicture() && !b()->Image1->showsPreview(), 30000);
    }

    void run(Step step) {
        switch (step) {
        case Step::LoadJpeg:
        case Step::LoadPng:
            m_dialogs.fileAnswers << (step == Step::LoadJpeg ? m_in->jpegFile : m_in->pngFile);
            b()->btnLoadPicture->click();
            break;
        case Step::PastePng: {
            auto* mime = new QMimeData;
            mime->setData(QStringLiteral("image/png"), m_in->png);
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

    // What a step costs here and now, measured on the GUI thread: its work (what a step doing it there would
    // hold the window for), and the part it does there by design (the memo taking an update's new text).
    struct Cost {
        qint64 work = 0;
        qint64 onGuiThread = 0;
    };
    Cost costHere(Step step) {
        const PictureFit fit = b()->Image1->fit();
        const Picture& held = b()->Image1->picture();
        Cost cost;
        QElapsedTimer clock;
        clock.start();
        switch (step) {
        case Step::LoadJpeg:
        case Step::LoadPng:
            (void)Picture::fromFile(step == Step::LoadJpeg ? m_in->jpegFile : m_in->pngFile, fit).render(fit);
            break;
        case Step::PastePng:
            (void)Picture::fromData(m_in->png, "png", fit).render(fit);
            break;
        case Step::Save:
            (void)PictureToJpeg(held);
            break;
        case Step::Proportional:
            (void)held.render(PictureFit{fit.view, false, fit.stretch, fit.center});
            break;
        case Step::Update: {
            const QByteArray made = PictureToText(held);
            cost.work = clock.restart();
            const QString before = b()->Memo1->toPlainText();
            b()->Memo1->setPlainText(QString::fromLatin1(made));
            cost.onGuiThread = clock.elapsed();
            b()->Memo1->setPlainText(before);
            return cost;
        }
        case Step::ShowRow:
            (void)Picture::fromJpegData(Base64::decodeTolerant(m_photoText), fit);
            break;
        case Step::CopyImage:
            (void)held.image();
            break;
        }
        cost.work = clock.elapsed();
        return cost;
    }

    // The longest gap a step may leave in the GUI thread's ticks. Machines differ several times over in speed
    // (cores, load, the sanitizers, which slow the program's own code more than the image libraries), so the
    // limit is scaled from this machine's own figures rather than fixed: what the step does on the GUI thread
    // by design, and three quarters of its work on top (a step doing the work there would leave all of it),
    // at least ten idle gaps, for work too short to tell from the scheduler's own pauses.
    qint64 gapLimit(const Cost& cost) const { return cost.onGuiThread + std::max(cost.work * 3 / 4, 10 * m_idleGap); }

    // A photo of the given size, a square drawing, and their files.
    bool makeInputs(Inputs& in, QSize size, int pngSide, const QString& name) {
        const QImage pixels = scene(size.width(), size.height());
        MpfLayout mpf;
        mpf.preview =
            encodedImage(pixels.scaled(size / 6, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "jpeg", 80);
        ExifLayout exif;
        exif.thumbnail =
            encodedImage(pixels.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "jpeg", 80);
        in.photo = withMpf(withExif(encodedImage(pixels, "jpeg", 90), exif), mpf);
        in.pngSize = QSize(pngSide, pngSide);
        in.png = encodedImage(scene(in.pngSize.width(), in.pngSize.height()), "png", 80); // zlib level 1: quick to make
        in.jpegFile = m_files.filePath(name + QStringLiteral(".jpg"));
        in.pngFile = m_files.filePath(name + QStringLiteral(".png"));
        for (const auto& [file, bytes] : {std::pair{in.jpegFile, in.photo}, std::pair{in.pngFile, in.png}}) {
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                return false;
        }
        return true;
    }

private slots:
    void initTestCase() {
        connectAdminWithOwnProfile("t_picturework");
        QVERIFY(m_files.isValid());
        QVERIFY(makeInputs(m_large, QSize(11548, 8660), 10000, QStringLiteral("photo")));
        QVERIFY(makeInputs(m_small, QSize(700, 525), 600, QStringLiteral("small")));
        m_photoText = JpegToText(m_large.photo);
        // Large enough that the browser decodes it after the step, not within it.
        QVERIFY2(m_photoText.size() > TfrmUserShow::InlineDecodeChars, qPrintable(QString::number(m_photoText.size())));
        // The longest gap of the GUI thread at rest, on this machine as loaded now.
        const GapMeter idle;
        QTest::qWait(500);
        m_idleGap = idle.longest();
    }

    void init() {
        m_in = &m_large;
        freshUserTable(*m_admin, "t_picturework", "('a', '1', 'Пусто'), ('b', '2', 'Пусто')");
        QVERIFY(m_admin->exec("UPDATE user SET Foto = '" + m_photoText + "' WHERE ID = 2"));
        openForms();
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

    // Each step on a 100 MP picture keeps the window painting. Held at the start of its work and stopped from
    // the progress window, it leaves the picture, its text, the stored row, the files and the clipboard as they
    // were; held and let go, it ends as it does unheld.
    void stepsKeepPainting_data() {
        QTest::addColumn<Step>("step");
        QTest::addColumn<Hold>("hold");
        QTest::newRow("load JPEG") << Step::LoadJpeg << Hold::None;
        QTest::newRow("load JPEG, stopped") << Step::LoadJpeg << Hold::Stop;
        QTest::newRow("load JPEG, held then let go") << Step::LoadJpeg << Hold::Release;
        QTest::newRow("load PNG") << Step::LoadPng << Hold::None;
        QTest::newRow("load PNG, stopped") << Step::LoadPng << Hold::Stop;
        QTest::newRow("paste PNG") << Step::PastePng << Hold::None;
        QTest::newRow("paste PNG, stopped") << Step::PastePng << Hold::Stop;
        QTest::newRow("paste PNG, held then let go") << Step::PastePng << Hold::Release;
        QTest::newRow("save PNG picture") << Step::Save << Hold::None;
        QTest::newRow("save, stopped") << Step::Save << Hold::Stop;
        QTest::newRow("save, held then let go") << Step::Save << Hold::Release;
        QTest::newRow("Proportional off, PNG picture") << Step::Proportional << Hold::None;
        QTest::newRow("Proportional off, stopped") << Step::Proportional << Hold::Stop;
        QTest::newRow("update with PNG picture") << Step::Update << Hold::None;
        QTest::newRow("update, stopped") << Step::Update << Hold::Stop;
        QTest::newRow("update, held then let go") << Step::Update << Hold::Release;
        QTest::newRow("-> to a 100 MP photo") << Step::ShowRow << Hold::None;
        QTest::newRow("copied photo pasted as an image") << Step::CopyImage << Hold::None;
        QTest::newRow("copied photo pasted as an image, stopped") << Step::CopyImage << Hold::Stop;
        QTest::newRow("copied photo pasted as an image, held then let go") << Step::CopyImage << Hold::Release;
    }
    void stepsKeepPainting() {
        QFETCH(Step, step);
        QFETCH(Hold, hold);
        // Held work needs no size to be caught in the middle: small inputs do.
        m_in = hold == Hold::None ? &m_large : &m_small;
        // The steps that work on the picture held start from one whose every pixel is held: the PNG.
        if (step == Step::Save || step == Step::Proportional || step == Step::Update) {
            b()->Image1->setPicture(Picture(QImage(m_in->pngFile)));
            QVERIFY(b()->Image1->hasPicture());
        }
        if (step == Step::CopyImage)
            b()->Image1->setPicture(Picture::fromJpegData(m_in->photo, b()->Image1->fit()));
        m_copiedImage = QImage();
        const QByteArray picture = b()->Image1->hasPicture() ? md5(b()->Image1->picture().jpegData()) : "none";
        const QSize size = b()->Image1->picture().size();
        const QString text = b()->Memo1->toPlainText();
        const QByteArray before = table();

        std::optional<WorkerAction::TestGate> gate;
        if (hold != Hold::None)
            gate.emplace();
        // Once the progress window shows over the worker held at the gate: Escape, or the gate opened. Should
        // the window never come, the gate opens after a minute and the test fails.
        bool sawHeld = false;
        QElapsedTimer waited;
        waited.start();
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!gate || sawHeld)
                return;
            QWidget* progress = progressWindow();
            if (progress && gate->held() == 1) {
                sawHeld = true;
                if (hold == Hold::Stop)
                    QTest::keyClick(progress, Qt::Key_Escape);
                else
                    gate->open();
            } else if (waited.elapsed() > 60000) {
                gate->open();
            }
        });
        poll.start(10);
        // The window painting is what the unheld rows are about; the held ones are about the gate and the stop.
        const qint64 limit = hold == Hold::None ? gapLimit(costHere(step)) : 0;
        {
            const GapMeter gaps;
            run(step);
            if (step == Step::ShowRow)
                waitForSharpPicture();
            if (hold == Hold::None)
                QVERIFY2(gaps.longest() <= limit,
                         qPrintable(QStringLiteral("%1 ms, limit %2 ms").arg(gaps.longest()).arg(limit)));
        }
        QTRY_VERIFY(!WorkerAction::running());
        QVERIFY(m_dialogs.messages.isEmpty());
        QCOMPARE(sawHeld, hold != Hold::None);
        if (gate)
            QTRY_COMPARE(gate->held(), 0); // a stop lets the worker go too

        if (hold == Hold::Stop) {
            QCOMPARE(b()->Image1->hasPicture() ? md5(b()->Image1->picture().jpegData()) : "none", picture);
            QCOMPARE(b()->Image1->picture().size(), size);
            QCOMPARE(b()->Memo1->toPlainText(), text);
            QCOMPARE(table(), before);
            QVERIFY(!QFile::exists(m_files.filePath(QStringLiteral("saved.jpg"))));
            QVERIFY(b()->cbProp->isChecked());
            QVERIFY(b()->Image1->proportional());
            QVERIFY(m_copiedImage.isNull());
            return;
        }
        switch (step) {
        case Step::LoadJpeg:
        case Step::ShowRow:
            QCOMPARE(b()->Image1->picture().jpegData(), m_in->photo);
            break;
        case Step::CopyImage:
            QCOMPARE(m_copiedImage.size(), b()->Image1->picture().size());
            QCOMPARE(b()->Image1->picture().jpegData(), m_in->photo);
            break;
        case Step::LoadPng:
        case Step::PastePng:
            QCOMPARE(b()->Image1->picture().size(), m_in->pngSize);
            QVERIFY(!b()->Image1->picture().hasJpegData());
            break;
        case Step::Save: {
            QFile saved(m_files.filePath(QStringLiteral("saved.jpg")));
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(QImage::fromData(saved.readAll()).size(), m_in->pngSize);
            break;
        }
        case Step::Proportional:
            // At its own size, cut by the view.
            QVERIFY(!b()->Image1->proportional());
            QCOMPARE(b()->Image1->pictureRect(), QRect(QPoint(0, 0), m_in->pngSize));
            break;
        case Step::Update: {
            // The stored text is the memo's, and it holds the picture.
            const QByteArray stored = m_admin->value("SELECT Foto FROM user WHERE ID = 1");
            QCOMPARE(QString::fromLatin1(stored), b()->Memo1->toPlainText());
            const std::optional<Picture> back = PictureFromText(stored.constData());
            QVERIFY(back);
            QCOMPARE(back->size(), m_in->pngSize);
            break;
        }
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
        QCOMPARE(b()->Image1->picture().jpegData(), m_large.photo);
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
        QCOMPARE(b()->Image1->picture().jpegData(), m_large.photo);
    }

    // A run of "->" over rows of large photos decodes in full only the row it ends on: each step drops the
    // decode of the row it leaves. Each decode is held at its start, so none can end before the next step
    // however fast the machine; once the gate opens, every decode started is waited for before counting.
    void fastRunDecodesOnlyTheLastRow() {
        QVERIFY(m_admin->exec("INSERT INTO user (Name, Pass, Foto) SELECT 'c', '3', Foto FROM user WHERE ID = 2"));
        QVERIFY(m_admin->exec("INSERT INTO user (Name, Pass, Foto) SELECT 'd', '4', Foto FROM user WHERE ID = 2"));
        showRecordAt(0);
        QTRY_COMPARE_WITH_TIMEOUT(PictureDecodeJob::unfinishedJobs(), 0, 30000); // those of earlier tests
        const int before = PictureDecodeJob::completedDecodes();
        {
            WorkerAction::TestGate gate;
            for (int i = 0; i < 3; ++i)
                b()->btnPlus->click();
            QCOMPARE(b()->edID->text(), QStringLiteral("4"));
            QTRY_COMPARE(gate.held(), 1); // the last row's; the others were let go by their stop
            QVERIFY(b()->Image1->showsPreview());
        }
        waitForSharpPicture();
        QTRY_COMPARE_WITH_TIMEOUT(PictureDecodeJob::unfinishedJobs(), 0, 30000);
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
        QCOMPARE(b()->Image1->picture().jpegData(), m_large.photo);
        if (step == Step::Update) {
            QCOMPARE(m_admin->value("SELECT MD5(Foto) FROM user WHERE ID = 2"), stored);
            QCOMPARE(b()->Memo1->toPlainText().toLatin1(), m_photoText);
        } else {
            QFile saved(m_files.filePath(QStringLiteral("saved.jpg")));
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), m_large.photo);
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
        const QString name = jpeg ? m_large.jpegFile : m_large.pngFile;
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
        openForms(m_boxes);
        showRecordAt(0);
        // The same step on fresh windows, for how long it takes here.
        QElapsedTimer plain;
        plain.start();
        b()->btnMin2->click();
        const qint64 plainMs = plain.elapsed();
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
        // Nothing left over from the error holds it: about as quick as on fresh windows.
        QVERIFY2(next.elapsed() <= 3 * plainMs + 500,
                 qPrintable(QStringLiteral("%1 ms, fresh %2 ms").arg(next.elapsed()).arg(plainMs)));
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
