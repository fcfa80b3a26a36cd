// Pictures: Base64 speed of the Foto text's encoder and tolerant decoder against memcpy and Qt's own
// codec, on 64 KB, 1 MB and 8 MB; and showing 12, 50 and 108 MP photos from their text in the browser's view
// against the floor (the same Base64 decode, then TurboJPEG's scaled decode and the same final scaling), with
// a plain full-size JPEG load for information and the peak memory that showing takes; a 108 MP phone photo
// that carries a preview, the time to its preview beside the time to the sharp picture, and its decode on a
// worker, stoppable, beside the plain one. The allocator runs as the program's does: untuned.
// Rates are in MB/s of binary data (the JPEG bytes), both ways; each figure is the best of several runs.
#include "../tests/support/PhotoFixture.h"
#include "../tests/support/PreviewFixture.h"
#include "BenchSupport.h"
#include "core/picture/Base64.h"
#include "core/picture/JpegPreview.h"
#include "core/picture/PicturePreview.h"
#include "core/picture/PictureText.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

namespace {

const QSize ViewSize(194, 224); // the browser's image view

// The browser's view as the program sees it on this screen: without a window system here, the screen's
// pixels per view pixel are what QT_SCALE_FACTOR asks for (1 without it), and the floors decode for them too.
PictureFit viewFit() {
    const double factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
    return {ViewSize, true, false, false, factor > 0 ? factor : 1.0};
}

// A size in view pixels as the screen's pixels.
QSize onScreen(QSize view) {
    const qreal ratio = viewFit().ratio;
    return QSize(qRound(view.width() * ratio), qRound(view.height() * ratio));
}

volatile qsizetype g_sink = 0; // keeps results alive so that no timed work is optimised away

// Best time of one call, in seconds: repeated until about budget seconds have passed (at least 3 runs).
double bestSeconds(const std::function<void()>& work, double budget = 0.4) {
    return bench::bestMsWithin(work, budget) / 1e3;
}

double mbPerSecond(qsizetype bytes, double seconds) {
    return double(bytes) / 1e6 / seconds;
}

QByteArray randomBytes(qsizetype n) {
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator random(42);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), n / 4);
    return bytes;
}

QByteArray brokenIntoLines(const QByteArray& text) {
    QByteArray lines;
    lines.reserve(text.size() + text.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < text.size(); i += 76)
        lines.append(text.mid(i, 76)).append("\r\n");
    return lines;
}

void base64Figures() {
    std::printf("Base64, MB/s of binary data (best of runs)\n");
    std::printf("%-8s %9s %9s %9s %9s %9s %9s %9s %8s\n", "size", "memcpy", "encode", "Qt enc", "decode", "dec 76ln",
                "Qt dec", "Qt 76ln", "dec/Qt");
    for (const qsizetype size : {qsizetype(64) << 10, qsizetype(1) << 20, qsizetype(8) << 20}) {
        const QByteArray bytes = randomBytes(size);
        const QByteArray text = Base64::encode(bytes);
        const QByteArray lines = brokenIntoLines(text);
        if (Base64::decodeTolerant(lines) != bytes || text != bytes.toBase64()) {
            std::fprintf(stderr, "codec mismatch at %lld bytes\n", qlonglong(size));
            std::exit(1);
        }
        QByteArray copy(size, Qt::Uninitialized);
        const double memcpyS = bestSeconds([&] {
            std::memcpy(copy.data(), bytes.constData(), size_t(size));
            g_sink = g_sink + copy.at(size / 2);
        });
        // As PictureToText does it: one allocation for the text, the encoding, then CR LF.
        const double encodeS = bestSeconds([&] {
            const qsizetype encoded = Base64::encodedSize(bytes.size());
            QByteArray out(encoded + 2, Qt::Uninitialized);
            Base64::encode(bytes.constData(), bytes.size(), out.data());
            out[encoded] = '\r';
            out[encoded + 1] = '\n';
            g_sink = g_sink + out.size();
        });
        const double qtEncodeS = bestSeconds([&] { g_sink = g_sink + bytes.toBase64().size(); });
        const double decodeS = bestSeconds([&] { g_sink = g_sink + Base64::decodeTolerant(text).size(); });
        const double decodeLinesS = bestSeconds([&] { g_sink = g_sink + Base64::decodeTolerant(lines).size(); });
        const double qtDecodeS = bestSeconds([&] { g_sink = g_sink + QByteArray::fromBase64(text).size(); });
        const double qtDecodeLinesS = bestSeconds([&] { g_sink = g_sink + QByteArray::fromBase64(lines).size(); });
        const QByteArray label =
            size >= (1 << 20) ? QByteArray::number(size >> 20) + " MB" : QByteArray::number(size >> 10) + " KB";
        std::printf("%-8s %9.0f %9.0f %9.0f %9.0f %9.0f %9.0f %9.0f %7.1fx\n", label.constData(),
                    mbPerSecond(size, memcpyS), mbPerSecond(size, encodeS), mbPerSecond(size, qtEncodeS),
                    mbPerSecond(size, decodeS), mbPerSecond(size, decodeLinesS), mbPerSecond(size, qtDecodeS),
                    mbPerSecond(size, qtDecodeLinesS), qtDecodeS / decodeS);
    }
}

// What showing a record's picture takes: the text decoded for the browser's view at its starting
// settings, and the part the view draws.
QImage showInView(const QByteArray& text) {
    const PictureFit fit = viewFit();
    const std::optional<Picture> picture = PictureFromText(text.constData(), fit);
    return picture->render(fit);
}

// Peak memory of showing the text in the file, above what was in use before (the text included), in bytes:
// the kernel's high-water mark of resident memory, reset just before. Run in a fresh process, so that the
// allocator starts untuned as the program's does and memory freed by earlier work cannot hide the peak.
qint64 peakOfShowing(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = in.readAll();
    in.close();
    // The decoder's plugin and libraries are paged in by a small picture first, as by any earlier one.
    g_sink = g_sink + showInView(Base64::encode(bench::jpegOf(bench::photo(64, 48))) + "\r\n").width();
    const qint64 before = bench::statusKiB("VmRSS:");
    if (!bench::resetPeak())
        return -1;
    {
        const QImage shown = showInView(text);
        g_sink = g_sink + shown.width();
    }
    return (bench::statusKiB("VmHWM:") - before) * 1024;
}

// The same, in a new process of this program.
qint64 peakInFreshProcess(const QByteArray& text) {
    QTemporaryFile file;
    if (!file.open() || file.write(text) != text.size())
        return -1;
    file.close();
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak-of"), file.fileName()});
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return -1;
    bool ok = false;
    const qint64 peak = child.readAllStandardOutput().trimmed().toLongLong(&ok);
    return ok ? peak : -1;
}

bool photoFigures() {
    bench::Targets targets;
    const PictureFit fit = viewFit();
    std::printf("\nPhotos shown from their Foto text in the %d x %d view (proportional) at %.2g screen pixels per "
                "view pixel, best of runs, ours and the floor in turns.\nFloor: the same Base64 decode, TurboJPEG's "
                "decode at the smallest n/8 scale that covers the view's screen pixels, the same final scaling.\n",
                ViewSize.width(), ViewSize.height(), fit.ratio);
    for (const QSize size : {QSize(4000, 3000), QSize(8160, 6120), QSize(12000, 9000)}) {
        const QByteArray jpeg = bench::jpegOf(bench::photo(size.width(), size.height()));
        const QByteArray text = Base64::encode(jpeg) + "\r\n";
        const QSize drawn = fit.pixels(size).drawn;
        const QImage check = showInView(text);
        const QImage floorCheck = bench::floorPictureFromText(text, fit);
        if (check.size() != onScreen(QSize(194, 145)) || floorCheck.size() != check.size()) { // 4 : 3 fit the width
            std::fprintf(stderr, "photo did not show: %d x %d, floor %d x %d\n", check.width(), check.height(),
                         floorCheck.width(), floorCheck.height());
            std::exit(1);
        }
        const double mp = double(size.width()) * size.height() / 1e6;
        std::printf("%5.0f MP %5d x %-5d JPEG %6.2f MB  text %6.2f MB\n", mp, size.width(), size.height(),
                    double(jpeg.size()) / 1e6, double(text.size()) / 1e6);
        const int runs = mp > 20 ? 5 : 10;
        const auto [shownMs, floorMs] =
            bench::bestOfAlternating([&] { g_sink = g_sink + showInView(text).width(); },
                                     [&] { g_sink = g_sink + bench::floorPictureFromText(text, fit).width(); }, runs);
        const double turboMs = bench::bestMs([&] { g_sink = g_sink + bench::turboJpegDecode(jpeg, drawn).width(); });
        std::printf("    shown from its text                          %8.1f ms\n", shownMs);
        std::printf("    floor                                        %8.1f ms  (of which TurboJPEG's decode "
                    "alone %.1f ms)\n",
                    floorMs, turboMs);
        if (size.width() == 4000) {
            const double plainMs = bench::bestMs([&] {
                QImage image;
                image.loadFromData(jpeg, "jpeg");
                g_sink = g_sink + image.width();
            });
            std::printf("    full-size load (QImage::loadFromData)        %8.1f ms  (for information)\n", plainMs);
        }
        targets.atMost("shown / floor", shownMs / floorMs, 1.1);
        const qint64 peak = peakInFreshProcess(text);
        // Four view-sized 32-bit pictures and 8 MB beside the JPEG bytes (the text is in use before).
        const QSize view = onScreen(ViewSize);
        const qint64 budget = jpeg.size() + 4 * qint64(view.width()) * view.height() * 4 + (8 << 20);
        if (peak < 0)
            std::printf("    peak memory: not measurable here (/proc/self/clear_refs)\n");
        else
            targets.atMost("peak of showing above the text, MB (JPEG + 4 views + 8 MB)", double(peak) / 1048576,
                           double(budget) / 1048576, "MB");
    }
    return targets.met();
}

// Phone photos as they come: one stored on its side under orientation tag 6, one with a Display P3 profile,
// each beside the same photo plain, in turns, through the same path from the text to the view.
bool orientedAndProfiledFigures() {
    bench::Targets targets;
    QImage pixels = bench::photo(4000, 3000);
    const QByteArray plainText = Base64::encode(bench::jpegOf(pixels)) + "\r\n";
    const QByteArray orientedText = Base64::encode(withOrientationTag(bench::jpegOf(pixels), 6)) + "\r\n";
    pixels.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QByteArray profiledText = Base64::encode(bench::jpegOf(pixels)) + "\r\n";
    pixels = QImage();
    if (showInView(orientedText).size() != onScreen(QSize(168, 224)) ||
        showInView(profiledText).size() != onScreen(QSize(194, 145))) {
        std::fprintf(stderr, "an oriented or profiled photo did not show as it should\n");
        std::exit(1);
    }
    std::printf("\n12 MP photos shown from their Foto text, best of runs, each in turns with the plain one\n");
    const auto show = [](const QByteArray& text) { return [&text] { g_sink = g_sink + showInView(text).width(); }; };
    const auto [orientedMs, plainMs] = bench::bestOfAlternating(show(orientedText), show(plainText), 10);
    std::printf("    orientation tag 6, shown upright at 168 x 224 %8.1f ms  (plain %.1f ms)\n", orientedMs, plainMs);
    targets.atMost("oriented / plain", orientedMs / plainMs, 1.1);
    const auto [profiledMs, plainAgainMs] = bench::bestOfAlternating(show(profiledText), show(plainText), 10);
    std::printf("    Display P3 profile, converted to sRGB          %8.1f ms  (plain %.1f ms)\n", profiledMs,
                plainAgainMs);
    targets.atMost("profiled / plain", profiledMs / plainAgainMs, 1.1);
    return targets.met();
}

// A 108 MP phone photo as phones write it: an EXIF thumbnail of 160 x 120 and an MPF preview of 1920 x 1440
// after the primary image. The preview shows from the text (the Base64 of the leading segments and of the
// preview, the preview's decode) beside the sharp picture by the program's path, in turns; the target is
// 0.4x. The floor of the preview, for information: the Base64 of the same two ranges, found by the photo
// fixture's own offsets, then TurboJPEG's scaled decode of the preview and the same final scaling.
// Then the photo's decode on a worker that may be stopped, beside the plain decode (the same work plus a
// copy of the data in 4 KB pieces), and how soon a stop ends it.
bool previewFigures() {
    bench::Targets targets;
    const PictureFit fit = viewFit();
    QByteArray jpeg;
    {
        const QImage pixels = bench::photo(12000, 9000);
        ExifLayout exif;
        exif.orientation = 1;
        exif.thumbnail = bench::jpegOf(pixels.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        MpfLayout mpf;
        mpf.preview = bench::jpegOf(pixels.scaled(1920, 1440, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        jpeg = withMpf(withExif(bench::jpegOf(pixels), exif), mpf);
    }
    const QByteArray text = Base64::encode(jpeg) + "\r\n";
    const std::optional<JpegPreviewRange> range = findJpegPreview(jpeg);
    const std::optional<ViewPreview> preview = previewFromText(text, fit);
    const QSize drawn = onScreen(QSize(194, 145));
    if (!range || range->kind != JpegPreviewKind::MpfPreview || !preview || preview->image.size() != drawn ||
        showInView(text).size() != drawn) {
        std::fprintf(stderr, "the photo's preview did not show\n");
        std::exit(1);
    }
    const qint64 leadingEnd = readJpegLeadingSegments(jpeg).scanHeaderEnd;
    const auto floorPreview = [&] {
        const QByteArray leading = Base64::decodeTolerant(QByteArrayView(text).first(Base64::encodedSize(leadingEnd)));
        const qint64 first = range->offset / 3;
        const QByteArray groups = Base64::decodeTolerant(
            QByteArrayView(text).sliced(first * 4, Base64::encodedSize(range->end() - first * 3)));
        const QByteArray bytes = groups.mid(range->offset - first * 3, range->length);
        const QImage decoded = bench::turboJpegDecode(bytes, drawn);
        g_sink =
            g_sink + leading.size() + decoded.scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).width();
    };
    std::printf(
        "\n108 MP photo with an MPF preview of 1920 x 1440 and an EXIF thumbnail: JPEG %.2f MB, preview %.2f MB, "
        "text %.2f MB\n",
        double(jpeg.size()) / 1e6, double(range->length) / 1e6, double(text.size()) / 1e6);
    const auto [previewMs, sharpMs] =
        bench::bestOfAlternating([&] { g_sink = g_sink + previewFromText(text, fit)->image.width(); },
                                 [&] { g_sink = g_sink + showInView(text).width(); }, 5);
    const double floorMs = bench::bestMs(floorPreview, 5);
    std::printf("    preview shown from the text                  %8.1f ms  (its floor %.1f ms, %.2fx)\n", previewMs,
                floorMs, previewMs / floorMs);
    std::printf("    sharp picture shown from the text            %8.1f ms\n", sharpMs);
    targets.atMost("preview / sharp picture", previewMs / sharpMs, 0.4);

    // The decode a worker runs: JPEG bytes to the picture for the view.
    const std::atomic<bool> never{false};
    const auto [stoppableMs, plainMs] = bench::bestOfAlternating(
        [&] { g_sink = g_sink + Picture::fromJpegDataUnlessStopped(jpeg, fit, never)->heldSize().width(); },
        [&] { g_sink = g_sink + Picture::fromJpegData(jpeg, fit).heldSize().width(); }, 5);
    std::printf("    decode that can be stopped, not stopped      %8.1f ms  (plain %.1f ms)\n", stoppableMs, plainMs);
    targets.atMost("stoppable / plain decode", stoppableMs / plainMs, 1.05);
    // Stopped a third of the way in: the time from the stop to the worker's return, best of runs.
    double stoppedMs = 1e9;
    for (int run = 0; run < 5; ++run) {
        std::atomic<bool> stop{false};
        std::chrono::steady_clock::time_point stoppedAt;
        bool gaveUp = false;
        std::thread worker([&] { gaveUp = !Picture::fromJpegDataUnlessStopped(jpeg, fit, stop); });
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(plainMs / 3));
        stoppedAt = std::chrono::steady_clock::now();
        stop = true;
        worker.join();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stoppedAt).count();
        if (gaveUp)
            stoppedMs = std::min(stoppedMs, ms);
    }
    std::printf("    from a stop a third of the way in to the end %8.1f ms  (for information)\n", stoppedMs);
    return targets.met();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--peak-of") == 0) {
        std::printf("%lld\n", static_cast<long long>(peakOfShowing(QString::fromLocal8Bit(argv[2]))));
        return 0;
    }
    base64Figures();
    const bool photos = photoFigures();
    const bool tagged = orientedAndProfiledFigures();
    const bool previews = previewFigures();
    return photos && tagged && previews ? 0 : 1;
}
