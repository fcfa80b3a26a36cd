// Pictures: Base64 speed of the Foto text's encoder and tolerant decoder against memcpy and Qt's own
// codec, on 64 KB, 1 MB and 8 MB; and reading a 4000 × 3000 photo from its text against a plain JPEG load.
// Rates are in MB/s of binary data (the JPEG bytes), both ways; each figure is the best of several runs.
#include "core/Base64.h"
#include "core/PictureText.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

volatile qsizetype g_sink = 0; // keeps results alive so that no timed work is optimised away

// Best time of one call, in seconds: repeated until about budget seconds have passed (at least 3 runs).
double bestSeconds(const std::function<void()>& work, double budget = 0.4) {
    using Clock = std::chrono::steady_clock;
    double best = 1e30;
    double total = 0;
    for (int run = 0; run < 3 || total < budget; ++run) {
        const auto start = Clock::now();
        work();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::min(best, seconds);
        total += seconds;
    }
    return best;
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

// A photo-like picture: smooth shading with fine noise, so that the JPEG is of a camera's size.
QImage photo(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(1);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int noise = int(random.bounded(24));
            line[x] = qRgb((x * 255 / w + noise) & 255, (y * 255 / h + noise) & 255, ((x ^ y) + noise) & 255);
        }
    }
    return image;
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

void photoFigures() {
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(75);
        writer.write(photo(4000, 3000));
    }
    const QByteArray text = Base64::encode(jpeg) + "\r\n";
    const std::optional<Picture> check = PictureFromText(text.constData());
    if (!check || check->image().size() != QSize(4000, 3000)) {
        std::fprintf(stderr, "photo did not decode\n");
        std::exit(1);
    }
    const double plainS = bestSeconds(
        [&] {
            QImage image;
            image.loadFromData(jpeg);
            g_sink = g_sink + image.width();
        },
        1.5);
    const double fromTextS = bestSeconds(
        [&] {
            const std::optional<Picture> picture = PictureFromText(text.constData());
            g_sink = g_sink + picture->image().width();
        },
        1.5);
    std::printf("\n4000 x 3000 photo, JPEG %.2f MB, text %.2f MB (best of runs)\n", double(jpeg.size()) / 1e6,
                double(text.size()) / 1e6);
    std::printf("QImage::loadFromData   %8.1f ms\n", plainS * 1e3);
    std::printf("PictureFromText        %8.1f ms   (%.3fx the plain load)\n", fromTextS * 1e3, fromTextS / plainS);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    base64Figures();
    photoFigures();
    return 0;
}
