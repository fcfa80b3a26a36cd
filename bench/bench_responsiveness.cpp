// Responsiveness of the real windows while a server action runs: a 10 ms timer on the GUI thread notes the
// longest interval between its firings from the click until the result is painted (a window that paints and
// answers keeps it near 10 ms), beside the action's total time, each the best of three runs, for a
// 1,000,000-row console run, an update with a 2 MB picture and "->>" on 10,000 pictured rows, all over TCP
// with TLS as the program asks for it. The floor is the same timer in an idle event loop. The work the
// program does on the GUI thread itself (handing a million rows to the grid, decoding a picture for the
// view) is timed on its own. Then pictures: "->" to a row with a 108 MP photo that carries a preview, the
// time to the first picture on screen and to the sharp one beside their floors, and the longest gap of each
// picture step at 108 MP JPEG and 100 MP PNG. Exits non-zero when a target is missed.
#include "../tests/support/PreviewFixture.h"
#include "BenchSupport.h"
#include "Forms.h"
#include "core/browser/BrowserState.h"
#include "core/browser/RecordWindow.h"
#include "core/connect/SettingsFile.h"
#include "core/console/ConsoleRun.h"
#include "core/picture/Base64.h"
#include "core/picture/JpegPreview.h"
#include "core/picture/PicturePreview.h"
#include "core/picture/PictureText.h"
#include "toolkit/Dialogs.h"
#include "unmain1.h"
#include "unusershow.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace bench;

namespace {

constexpr int ConsoleRows = 1000000;
constexpr int BrowserRows = 10000;
constexpr int Repeats = 3;
constexpr double GapTargetMs = 100;
// Through the network stack, as a remote server is reached; the sandbox server offers TLS.
const char* const Host = "127.0.0.1";

// A message box would wait for a click that never comes: any message ends the benchmark with its text. A file
// prompt is answered with fileName when one is set.
class NoDialogs final : public Dialogs {
public:
    void showMessage(QWidget*, const QString& text) override { fail(text); }
    void messageDlg(QWidget*, const QString&, const QString& text, MessageIcon) override { fail(text); }
    std::optional<QString> openFileName(QWidget*, const FileRequest&) override { return answer(); }
    std::optional<QString> saveFileName(QWidget*, const FileRequest&) override { return answer(); }

    QString fileName;

private:
    std::optional<QString> answer() const {
        if (fileName.isEmpty())
            fail(QStringLiteral("file prompt"));
        return fileName;
    }
    [[noreturn]] static void fail(const QString& text) {
        std::fprintf(stderr, "the action failed: %s\n", qPrintable(text));
        std::exit(1);
    }
};

struct Figures {
    double longestGapMs = 1e18;
    double totalMs = 1e18;
};

// One run of the action with the 10 ms timer on the GUI thread, until its result is painted. The handler
// returns when the action has ended, whether it waited on the server or kept the event loop running.
Figures watch(const std::function<void()>& action) {
    settle();
    QElapsedTimer clock;
    clock.start();
    const double gap = longestGapMs([&] {
        action();
        settle();
    });
    return {gap, clock.nsecsElapsed() / 1e6};
}

// The best gap and the best total of three runs; prepare runs before each, outside the watched part, and
// check after it.
Figures bestOfRuns(const std::function<void()>& prepare, const std::function<void()>& action,
                   const std::function<bool()>& check) {
    Figures best;
    for (int i = 0; i < Repeats; ++i) {
        prepare();
        const Figures f = watch(action);
        if (!check()) {
            std::fprintf(stderr, "the action did not give its result\n");
            std::exit(1);
        }
        best.longestGapMs = std::min(best.longestGapMs, f.longestGapMs);
        best.totalMs = std::min(best.totalMs, f.totalMs);
    }
    return best;
}

void printAction(const char* what, const Figures& f) {
    std::printf("%-44s %12.1f %12.1f\n", what, f.longestGapMs, f.totalMs);
}

// A picture figure that could not be taken ends the benchmark.
[[noreturn]] void failPicture(int line) {
    std::fprintf(stderr, "bench_responsiveness.cpp:%d: the picture step did not give its result\n", line);
    std::exit(1);
}

// Until the row's photo has replaced its preview.
void waitForSharpPicture(TfrmUserShow* browser) {
    while (!browser->Image1->hasPicture() || browser->Image1->showsPreview())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// A bare client over the same TLS sending what the browser's cycle for the position sends (the count, the
// record statement), handing the row's Foto text to show.
void floorCycle(std::uint32_t position, const std::function<void(QByteArrayView)>& show) {
    MYSQL record;
    MYSQL* c = connectAdmin(&record, BrowserDatabase, true);
    const auto query = [c](const QByteArray& sql) {
        if (mysql_real_query(c, sql.constData(), static_cast<unsigned long>(sql.size())))
            fail(sql.constData(), c);
    };
    query("select Count(ID) from user");
    MYSQL_RES* r = mysql_store_result(c);
    if (!r || !mysql_fetch_row(r))
        failPicture(__LINE__);
    mysql_free_result(r);
    query(recordStatementFor(c, position));
    r = mysql_store_result(c);
    MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
    if (!row || !row[3])
        failPicture(__LINE__);
    show(QByteArrayView(row[3], qsizetype(mysql_fetch_lengths(r)[3])));
    mysql_free_result(r);
    mysql_close(c);
}

QByteArray encoded(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

void writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        failPicture(__LINE__);
}

// "->" to a 108 MP phone photo (an EXIF thumbnail and an MPF preview of 1920 x 1440) and every picture step at
// 108 MP JPEG and 100 MP PNG. Gives its targets, to be checked with the others.
struct Target {
    std::string what;
    double ours;
    double limit;
    const char* unit;
};
std::vector<Target> pictureFigures(TfrmUserShow* browser, NoDialogs& dialogs) {
    std::vector<Target> targets;
    QByteArray jpeg;
    {
        const QImage pixels = photo(12000, 9000);
        ExifLayout exif;
        exif.thumbnail = jpegOf(pixels.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        MpfLayout mpf;
        mpf.preview = jpegOf(pixels.scaled(1920, 1440, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        jpeg = withMpf(withExif(jpegOf(pixels), exif), mpf);
    }
    QImage drawing(10000, 10000, QImage::Format_RGB32);
    {
        // A drawing, not a photo: smooth, so that its PNG has a drawing's size.
        QPainter painter(&drawing);
        QLinearGradient gradient(0, 0, drawing.width(), drawing.height());
        gradient.setColorAt(0, QColor(200, 40, 40));
        gradient.setColorAt(1, QColor(40, 60, 220));
        painter.fillRect(drawing.rect(), gradient);
    }
    const QByteArray png = encoded(drawing, "png", 80);
    const QByteArray text = JpegToText(jpeg);
    QTemporaryDir files;
    const QString jpegFile = files.filePath(QStringLiteral("photo.jpg"));
    const QString pngFile = files.filePath(QStringLiteral("drawing.png"));
    const QString savedFile = files.filePath(QStringLiteral("saved.jpg"));
    writeFile(jpegFile, jpeg);
    writeFile(pngFile, png);
    MYSQL record;
    MYSQL* admin = connectAdmin(&record, BrowserDatabase);
    exec(admin, "UPDATE user SET Foto = '" + text + "' WHERE ID = 2");
    std::printf("\n108 MP photo with an MPF preview and an EXIF thumbnail: JPEG %.1f MB, text %.1f MB; 100 MP PNG "
                "%.1f MB\n",
                jpeg.size() / 1e6, text.size() / 1e6, png.size() / 1e6);

    const auto showFirst = [browser] {
        RecordPos = 0;
        browser->ConnectUser(SqlStatement::none(), recordWindowQuery(0));
        settle();
    };
    // From the press: the first picture painted (the preview), the sharp picture painted, the longest gap.
    double firstMs = 1e18, sharpMs = 1e18, stepGapMs = 1e18;
    for (int i = 0; i < Repeats; ++i) {
        showFirst();
        QElapsedTimer clock;
        double first = 0;
        const Figures f = watch([&] {
            clock.start();
            browser->btnPlus->click();
            if (!browser->Image1->showsPreview()) {
                std::fprintf(stderr, "row %s, picture %d, preview from the text %d\n",
                             qPrintable(browser->edID->text()), int(browser->Image1->hasPicture()),
                             int(bool(previewFromText(text, browser->Image1->fit()))));
                failPicture(__LINE__);
            }
            settle();
            first = clock.nsecsElapsed() / 1e6;
            waitForSharpPicture(browser);
            settle();
        });
        if (browser->Image1->picture().jpegData() != jpeg)
            failPicture(__LINE__);
        firstMs = std::min(firstMs, first);
        sharpMs = std::min(sharpMs, f.totalMs);
        stepGapMs = std::min(stepGapMs, f.longestGapMs);
    }
    // The floors: the bare cycle, then the Base64 of the leading segments and of the preview and the preview's
    // decode (TurboJPEG, then the same final scaling); or the bare cycle and the full decode's floor.
    const PictureFit fit = browser->Image1->fit();
    const QSize drawn = fit.pixels(QSize(12000, 9000)).drawn; // the 108 MP photo on the screen's pixels
    const std::optional<JpegPreviewRange> range = findJpegPreview(jpeg);
    const qint64 leadingEnd = readJpegLeadingSegments(jpeg).scanHeaderEnd;
    if (!range)
        failPicture(__LINE__);
    const double previewFloorMs = bestMs([&] {
        floorCycle(1, [&](QByteArrayView foto) {
            const QByteArray leading = Base64::decodeTolerant(foto.first(Base64::encodedSize(leadingEnd)));
            const qint64 firstGroup = range->offset / 3;
            const QByteArray groups =
                Base64::decodeTolerant(foto.sliced(firstGroup * 4, Base64::encodedSize(range->end() - firstGroup * 3)));
            const QImage decoded = turboJpegDecode(groups.mid(range->offset - firstGroup * 3, range->length), drawn);
            if (leading.isEmpty() || decoded.scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).isNull())
                failPicture(__LINE__);
        });
    });
    const double sharpFloorMs = bestMs([&] {
        floorCycle(1, [&](QByteArrayView foto) {
            if (floorPictureFromText(foto, fit).isNull())
                failPicture(__LINE__);
        });
    });
    std::printf("  \"->\" to the photo: first picture %8.1f ms (floor %.1f ms, %.2fx; %.2fx of the sharp one)\n",
                firstMs, previewFloorMs, firstMs / previewFloorMs, firstMs / sharpMs);
    std::printf("  \"->\" to the photo: sharp picture %8.1f ms (floor %.1f ms, %.2fx), longest gap %.1f ms\n", sharpMs,
                sharpFloorMs, sharpMs / sharpFloorMs, stepGapMs);
    targets.push_back({"\"->\" 108 MP: first picture / its floor", firstMs / previewFloorMs, 1.2, "x"});
    targets.push_back({"\"->\" 108 MP: first picture / sharp picture", firstMs / sharpMs, 0.4, "x"});
    targets.push_back({"\"->\" 108 MP: sharp picture / its floor", sharpMs / sharpFloorMs, 1.1, "x"});
    targets.push_back({"\"->\" 108 MP: longest gap", stepGapMs, GapTargetMs, "ms"});

    // The picture steps, each from the picture the step works on.
    // Proportional off before the picture comes, so that the step switches it on: the picture shrunk to the
    // view, which for a picture held whole means scaling all its pixels.
    const auto hold = [browser](const QByteArray& bytes, const char* format, bool proportional = true) {
        return [browser, bytes, format, proportional] {
            browser->cbProp->setChecked(proportional);
            browser->Image1->setPicture(Picture::fromData(bytes, format, browser->Image1->fit()));
        };
    };
    const auto load = [&](const QString& name) {
        return [&dialogs, browser, name] {
            dialogs.fileName = name;
            browser->btnLoadPicture->click();
        };
    };
    const auto save = [&] {
        dialogs.fileName = savedFile;
        browser->btnSaveJpeg->click();
    };
    const auto update = [&] {
        showFirst();
        browser->Image1->setPicture(Picture::fromData(png, "png"));
    };
    struct PictureStep {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> step;
        std::function<bool()> check;
    };
    const std::vector<PictureStep> steps = {
        {"load 108 MP JPEG file", [browser] { browser->Image1->clear(); }, load(jpegFile),
         [&] { return browser->Image1->picture().jpegData() == jpeg; }},
        {"load 100 MP PNG file", [browser] { browser->Image1->clear(); }, load(pngFile),
         [&] { return browser->Image1->picture().size() == QSize(10000, 10000); }},
        {"save 108 MP JPEG picture", hold(jpeg, "jpeg"), save,
         [&] { return QFileInfo(savedFile).size() == jpeg.size(); }},
        {"save 100 MP PNG picture (encoded)", hold(png, "png"), save, [&] { return QFileInfo(savedFile).size() > 0; }},
        {"Proportional on, 108 MP JPEG picture", hold(jpeg, "jpeg", false), [browser] { browser->cbProp->click(); },
         [browser] { return browser->Image1->proportional(); }},
        {"Proportional on, 100 MP PNG picture", hold(png, "png", false), [browser] { browser->cbProp->click(); },
         [browser] { return browser->Image1->proportional(); }},
        {"update with 100 MP PNG picture (encoded)", update, [browser] { browser->btnUpdate->click(); },
         [&] { return value(admin, "SELECT LENGTH(Foto) > 1000000 FROM user WHERE ID = 1") == 1; }},
    };
    for (const PictureStep& s : steps) {
        const Figures f = bestOfRuns(s.prepare, s.step, s.check);
        printAction(s.what, f);
        targets.push_back({std::string(s.what) + ": longest gap", f.longestGapMs, GapTargetMs, "ms"});
    }
    dialogs.fileName.clear();
    mysql_close(admin);
    return targets;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DBCONSOLE_BROWSER_HOST", Host);
    qputenv("DBCONSOLE_BROWSER_DATABASE", BrowserDatabase);
    QApplication app(argc, argv);

    const BrowserPictures pictures;
    const QByteArray &small = pictures.small, &big = pictures.big;
    const QByteArray &smallText = pictures.smallText, &bigText = pictures.bigText;
    QElapsedTimer setup;
    setup.start();
    setUpConsoleTable(ConsoleRows);
    setUpBrowserTable(smallText, BrowserRows);
    std::printf("set-up: %d rows x 10 columns; %d rows with pictures of %.0f KB; update picture %.2f MB: %.1f s\n",
                ConsoleRows, BrowserRows, small.size() / 1024.0, big.size() / 1048576.0, setup.nsecsElapsed() / 1e9);

    NoDialogs dialogs;
    Forms forms(dialogs);
    TfrmMySQL5* console = frmMySQL5;
    TfrmUserShow* browser = frmUserShow;
    console->edHost->setText(QString::fromLatin1(Host));
    console->edDB->setText(QString::fromLatin1(ConsoleDatabase));
    console->memSQL->setPlainText(QString::fromLatin1(consoleQuery(ConsoleRows)));
    console->show();
    browser->show();
    settle();

    std::printf("\n%-44s %12s %12s\n", "", "longest gap", "total");
    const Figures idle = watch([] {
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
    });
    printAction("floor: idle event loop, 1 s", idle);

    // The grid keeps its previous result until the next one replaces it; each run starts from the 5 × 5 grid.
    const auto smallGrid = [console] { console->SG1->setTable(FlatTable(5, 5)); };
    const Figures run = bestOfRuns(
        smallGrid, [console] { console->btnConnect->click(); },
        [console] { return console->SG1->rowCount() == ConsoleRows + 1; });
    printAction("console run, 1,000,000 rows", run);

    const auto showFirst = [browser] {
        RecordPos = 0;
        browser->ConnectUser(SqlStatement::none(), recordWindowQuery(0));
    };
    showFirst();
    MYSQL record;
    MYSQL* admin = connectAdmin(&record, BrowserDatabase);
    const Figures update = bestOfRuns(
        [&] {
            exec(admin, "UPDATE user SET Foto = '" + smallText + "' WHERE ID = 1");
            showFirst();
            browser->Image1->setPicture(Picture::fromJpegData(big));
        },
        [browser] { browser->btnUpdate->click(); },
        [&] { return value(admin, "SELECT LENGTH(Foto) FROM user WHERE ID = 1") == bigText.size(); });
    printAction("browser update with a 2 MB picture, TLS", update);

    const Figures last = bestOfRuns(
        showFirst, [browser] { browser->btnMax->click(); }, [] { return RecordPos == BrowserRows - 1; });
    printAction("browser \"->>\" on 10,000 pictured rows, TLS", last);
    mysql_close(admin);

    std::printf("\nwork on the GUI thread, each on its own (best of %d)\n", Repeats);
    {
        RunSettings settings{{console->edHost->text().toUtf8(), console->edLog->text().toUtf8(),
                              console->edPass->text().toUtf8(), console->edDB->text().toUtf8()},
                             consoleQuery(ConsoleRows),
                             TlsSettings::load(settingsFilePath()),
                             ConnectTimeout::load(settingsFilePath())};
        double handMs = 1e18;
        for (int i = 0; i < Repeats; ++i) {
            smallGrid();
            settle();
            RunOutcome outcome = runConsoleQuery(settings);
            if (!outcome.grid)
                return 1;
            handMs = std::min(handMs, timeMs([&] {
                                  console->SG1->setTable(std::move(*outcome.grid));
                                  settle();
                              }));
        }
        std::printf("  %-52s %9.1f ms\n", "handing 1,000,000 rows to the grid, painted", handMs);
    }
    const PictureFit view = browser->Image1->fit();
    auto decodeLine = [&](const char* what, const QByteArray& text) {
        std::printf("  %-52s %9.1f ms\n", what, bestMs([&] { (void)PictureFromText(text.constData(), view); }));
    };
    decodeLine("decoding the 270 KB picture for the view", smallText);
    decodeLine("decoding the 2 MB picture for the view", bigText);
    {
        const QByteArray photoText = Base64::encode(jpegOf(photo(12000, 9000))) + "\r\n";
        decodeLine("decoding a 108 MP photo for the view", photoText);
    }

    const std::vector<Target> pictureTargets = pictureFigures(browser, dialogs);

    std::printf("\ntargets (the floor's longest gap: %.1f ms)\n", idle.longestGapMs);
    Targets targets;
    targets.atMost("console run: longest gap", run.longestGapMs, GapTargetMs, "ms");
    targets.atMost("browser update: longest gap", update.longestGapMs, GapTargetMs, "ms");
    targets.atMost("browser \"->>\": longest gap", last.longestGapMs, GapTargetMs, "ms");
    for (const Target& t : pictureTargets)
        targets.atMost(t.what.c_str(), t.ours, t.limit, t.unit);
    return targets.exitCode();
}
