// Writes the seed corpora for the fuzz targets into the folder given, made at run time with Qt's own
// encoders so that no picture file is kept in the tree:
//   DIR/base64/         Base64 texts, whole, padded, line-broken, noisy
//   DIR/picture_text/   Foto values: a JPEG's text, line-broken, truncated, a huge declared size, garbage
//   DIR/picture_file/   one small file per format, its first byte choosing the extension (fuzz_picture_file)
//   DIR/jpeg_preview/   JPEG photos with an EXIF thumbnail, an MPF preview, both, each byte order
#include "../tests/support/PreviewFixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>

namespace {

// Set once in main before the first put, which builds its paths from it.
QString root;

// Red rises from left to right and green from top to bottom, while the product term gives blue a
// busy pattern; the mask keeps blue within 0 to 255. The pixels depend on nothing but the size, so
// equal calls give equal pictures.
QImage colourful(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x * y * 37) & 255));
    return image;
}

// Writes through a buffer into the returned array. A format that cannot be written ends the
// program with status 1, so no empty seed is stored in its place. The progressive flag has an
// effect only with formats that support it.
QByteArray encode(const QImage& image, const char* format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image)) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s: %s\n", format, qPrintable(writer.errorString()));
        std::exit(1);
    }
    return bytes;
}

// Creates the corpus folder when it is absent and replaces a file of the same name. A failed open
// or a short write ends the program with status 1.
void put(const QString& corpus, const QString& name, const QByteArray& bytes) {
    QDir().mkpath(root + QLatin1Char('/') + corpus);
    QFile file(root + QLatin1Char('/') + corpus + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// The separator follows the last piece too, and empty input gives empty text. The length must be
// positive, or the loop would never advance.
QByteArray lineBroken(const QByteArray& base64, int length, const QByteArray& separator) {
    QByteArray text;
    for (qsizetype i = 0; i < base64.size(); i += length)
        text += base64.mid(i, length) + separator;
    return text;
}

// Must match the table in fuzz_picture_file.cpp: the seed's first byte is the index of its extension.
enum Extension : char { Bmp, Xpm, Png, Pbm, Pgm, Ppm, Ico, Icns, Cur, Jpg, Jpeg, Jpe, Jfif, Gif, NoExtension };

// The target takes this byte modulo its table size of 16: Png is 2, so the content that follows is
// loaded as "input.png".
QByteArray withExtension(Extension extension, const QByteArray& content) {
    return QByteArray(1, char(extension)) + content;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    root = QString::fromLocal8Bit(argv[1]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps a reference to this count, so it is declared before the application and outlives
    // it. A count of 1 hides the DIR argument from Qt.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);

    const QImage image = colourful(16, 12);
    const QByteArray jpeg = encode(image, "jpeg");
    // A fixed seed makes the garbage bytes the same on every run.
    QRandomGenerator random(1);
    QByteArray garbage(96, Qt::Uninitialized);
    for (char& c : garbage)
        c = char(random.bounded(256));

    put("base64", "whole", "QUJD");
    put("base64", "padded", "QUJDRA==");
    put("base64", "padded-once", "QUJDREU=");
    // The length is given for an array holding raw bytes. The tolerant reader skips the space, the
    // line break, the tab and 0x80: QUJD gives "ABC", then QU with its "=" gives "A". The
    // characters after that "=" are ignored.
    put("base64", "noisy", QByteArray(" Q\r\nUJ\tD\x80QU=JD\xFF", 15));
    // The 96 bytes encode to 128 characters, which become lines of 76 and 52.
    put("base64", "line-broken", lineBroken(garbage.toBase64(), 76, "\r\n"));
    put("base64", "garbage", garbage);

    const QByteArray text = jpeg.toBase64() + "\r\n";
    put("picture_text", "jpeg", text);
    put("picture_text", "jpeg-progressive", encode(image, "jpeg", true).toBase64() + "\r\n");
    put("picture_text", "jpeg-grey", encode(image.convertToFormat(QImage::Format_Grayscale8), "jpeg").toBase64());
    put("picture_text", "line-broken", lineBroken(jpeg.toBase64(), 64, "\n"));
    // The picture is cut before encoding, so the Base64 itself is complete and only the JPEG ends
    // early.
    put("picture_text", "truncated", jpeg.left(jpeg.size() / 2).toBase64());
    // Complete Base64 has a length divisible by four, so this drops exactly the last group and the
    // decoded JPEG lacks its final one to three bytes.
    put("picture_text", "final-group-cut", jpeg.toBase64().left(jpeg.toBase64().size() / 4 * 4 - 4));
    QByteArray huge = jpeg;
    // FF C0 opens a baseline JPEG frame header. Two length bytes and one precision byte follow the
    // marker, so the height is at +5 and the width at +7. 0xEA60 is 60000: the header claims 60000
    // by 60000 over data for 16 by 12. Writing into the copy leaves jpeg as it was for the seeds
    // below.
    const qsizetype sof = huge.indexOf("\xFF\xC0");
    huge[sof + 5] = char(0xEA), huge[sof + 6] = char(0x60), huge[sof + 7] = char(0xEA), huge[sof + 8] = char(0x60);
    put("picture_text", "huge-declared-size", huge.toBase64());
    put("picture_text", "garbage", garbage);
    // In UTF-8 each byte of this word is above 0x7F, so the Base64 reader skips them all and gets
    // no data.
    put("picture_text", "marker", "Пусто");

    // Icns icons are square, so that seed cannot use the 16 by 12 picture.
    const QImage square = colourful(16, 16);
    put("picture_file", "bmp", withExtension(Bmp, encode(image, "bmp")));
    put("picture_file", "xpm", withExtension(Xpm, encode(colourful(6, 4), "xpm")));
    put("picture_file", "png", withExtension(Png, encode(image, "png")));
    put("picture_file", "pbm", withExtension(Pbm, encode(image.convertToFormat(QImage::Format_Mono), "pbm")));
    put("picture_file", "pgm", withExtension(Pgm, encode(image.convertToFormat(QImage::Format_Grayscale8), "pgm")));
    put("picture_file", "ppm", withExtension(Ppm, encode(image, "ppm")));
    put("picture_file", "ico", withExtension(Ico, encode(image, "ico")));
    put("picture_file", "icns", withExtension(Icns, encode(square, "icns")));
    put("picture_file", "cur", withExtension(Cur, encode(image, "cur")));
    put("picture_file", "jpg", withExtension(Jpg, jpeg));
    put("picture_file", "jpeg-progressive", withExtension(Jpeg, encode(image, "jpeg", true)));
    put("picture_file", "jpe-truncated", withExtension(Jpe, jpeg.left(jpeg.size() / 2)));
    put("picture_file", "jfif-huge-declared-size", withExtension(Jfif, huge));
    // Qt reads GIF but has no writer for it, so PNG bytes stand under that extension.
    put("picture_file", "gif-named-png-content", withExtension(Gif, encode(image, "png")));
    put("picture_file", "no-extension", withExtension(NoExtension, encode(image, "png")));
    put("picture_file", "png-garbage", withExtension(Png, garbage));

    // A photo large enough that its previews are worth showing, so that their decode is reached too.
    const QImage photo = colourful(320, 240);
    const QByteArray photoJpeg = encode(photo, "jpeg");
    ExifLayout exif;
    exif.orientation = 6;
    // Both previews keep the photo's 4:3 shape, 80 by 60 here and 120 by 90 below, and their
    // different sizes tell them apart. Orientation 6 means a quarter turn for display, so the 320
    // by 240 photo is shown upright.
    exif.thumbnail = encode(photo.scaled(80, 60), "jpeg");
    MpfLayout mpf;
    mpf.preview = encode(photo.scaled(120, 90), "jpeg");
    put("jpeg_preview", "exif", withExif(photoJpeg, exif));
    put("jpeg_preview", "mpf", withMpf(photoJpeg, mpf));
    // The EXIF data goes in first, so withMpf works on the photo's bytes with that segment already
    // in place.
    put("jpeg_preview", "both", withMpf(withExif(photoJpeg, exif), mpf));
    // Gives the two blocks opposite byte orders within one photo. The seeds above are already
    // written and keep the earlier settings.
    exif.littleEndian = true;
    mpf.littleEndian = false;
    put("jpeg_preview", "both-other-byte-orders", withMpf(withExif(photoJpeg, exif), mpf));
    put("jpeg_preview", "none", photoJpeg);
    put("jpeg_preview", "garbage", garbage);
    return 0;
}
