// Pictures: the Foto text format, the picture holder and its format table, the JPEG writer, and the image
// view with its scaling rule.
#include "PipeWatch.h"
#include "core/picture/Base64.h"
#include "core/picture/Picture.h"
#include "core/picture/PictureError.h"
#include "core/picture/PictureFit.h"
#include "core/picture/PictureText.h"
#include "toolkit/ImageView.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <QScopeGuard>

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Each pixel depends on nothing but its position and the image size, so two calls with the same
// size give equal images. fileExtensionChoosesTheDecoder relies on this when it encodes the
// picture a second time to recognise JPEG content. The gradients keep rows and columns distinct,
// so shifted or missing lines show in a comparison.
QImage colourful(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x * y) & 255));
    return image;
}

// Ends the program through qFatal on failure, because a helper that returns a value cannot use
// QVERIFY and the _data slots call it too. With optimize set, the JPEG writer computes Huffman
// tables for this image instead of storing the standard ones, which keeps tiny fixtures small.
QByteArray encodeWith(const QImage& image, const char* format, bool optimize = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setOptimizedWrite(optimize);
    if (!writer.write(image))
        qFatal("cannot write the fixture: %s", qPrintable(writer.errorString()));
    return bytes;
}

// JPEG data of exactly n bytes: a real JPEG with a comment segment after SOI that takes up the difference.
QByteArray jpegOfSize(const QImage& image, qsizetype n) {
    QByteArray jpeg = encodeWith(image, "jpeg", true);
    // The 4 bytes are the comment segment's own marker and length field. For n = 300 and a JPEG of
    // 250 bytes, filler is 46 and the segment takes 50 bytes, which gives exactly 300.
    const qsizetype filler = n - jpeg.size() - 4;
    if (filler < 0)
        qFatal("fixture JPEG too large for %lld bytes", qlonglong(n));
    QByteArray comment("\xFF\xFE", 2);
    // A JPEG segment length is stored high byte first and counts its own two bytes but not the
    // marker, hence filler + 2. A filler of 46 is written as 0x00 0x30, that is 48.
    comment.append(char((filler + 2) >> 8)).append(char((filler + 2) & 0xFF)).append(filler, 'c');
    jpeg.insert(2, comment);
    return jpeg;
}

// The expected column value, built with Qt's encoder and not with PictureToText, so that the tests
// hold the program's output against something made separately.
QByteArray textOf(const QByteArray& bytes) {
    return bytes.toBase64() + "\r\n";
}

// The JPEG frame's start-of-frame marker (0xC0 baseline, 0xC2 progressive, ...) and its component count.
struct Frame {
    // Stays 0 when the walk in frameOf meets no frame header, so a comparison with a real marker
    // then fails.
    int marker = 0;
    int components = 0;
    // The values in the order the file stores them, which is zigzag and not row by row. Empty when
    // no table came before the scan.
    QList<int> firstQuantTable;
};

// Walks the header segments one by one: 0xFF, a marker byte, a two-byte length, then the payload.
// It stops at the first byte that is not 0xFF, at the start of the scan, or when fewer than four
// bytes remain.
Frame frameOf(const QByteArray& jpeg) {
    Frame frame;
    qsizetype i = 2; // after SOI
    while (i + 4 <= jpeg.size() && uchar(jpeg[i]) == 0xFF) {
        const int marker = uchar(jpeg[i + 1]);
        const int length = uchar(jpeg[i + 2]) << 8 | uchar(jpeg[i + 3]);
        // Byte i + 4 holds the table's precision and number, so its 64 one-byte values start at i
        // + 5. Later tables, such as the one for chrominance, are passed over once the first is
        // kept.
        if (marker == 0xDB && frame.firstQuantTable.isEmpty()) {
            for (int k = 0; k < 64; ++k)
                frame.firstQuantTable.append(uchar(jpeg[i + 5 + k]));
        }
        // 0xC4, 0xC8 and 0xCC lie in the range of the frame markers but do not start a frame: they
        // are the Huffman tables, a reserved code and the arithmetic coding conditions.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            frame.marker = marker;
            // After marker and length come one byte of sample precision, two of height and two of
            // width, which puts the component count at offset 9.
            frame.components = uchar(jpeg[i + 9]);
        }
        // Compressed data follows the scan header and is not divided into segments with lengths,
        // so the walk cannot go on past it.
        if (marker == 0xDA)
            break;
        // The length counts its own two bytes but not the two of the marker.
        i += 2 + length;
    }
    return frame;
}

// The folder must exist already. The file object closes on return, so the content has left its
// buffer by the time the caller hands the path to the code under test.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A file that is missing or cannot be opened reads as empty, so a comparison with the expected
// content fails instead of stopping the program.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Callers take an empty result to mean that nothing was raised. An error without a message must
// therefore come back as some text, or it would pass for success. Exceptions of other types go
// through to the test framework.
QString pictureErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const PictureError& error) {
        return error.message().isEmpty() ? QStringLiteral("(empty message)") : error.message();
    }
    return QString();
}

} // namespace

// Qt Test runs a slot once for each row that its _data namesake adds. The slots share no members
// and each makes its own pictures and temporary folder, so any of them can run alone. What reaches
// beyond a slot is the process state that filesThatCannotBeUsed changes: the file size limit,
// which it puts back, and a signal's handling.
class TestPicture : public QObject {
    Q_OBJECT

private slots:
    // ---- the Foto text ----

    void textLengthAndEnding_data() {
        // Base64 turns each started group of 3 bytes into 4 characters, and the line end adds 2.
        // So 300 bytes give 100 groups and 402 characters, while 301 and 302 both need 101 groups
        // and give 406, differing only in the padding.
        QTest::addColumn<int>("jpegSize");
        QTest::addColumn<int>("textSize");
        QTest::addColumn<QByteArray>("ending");
        QTest::newRow("300 bytes") << 300 << 402 << QByteArray("\r\n");
        QTest::newRow("301 bytes") << 301 << 406 << QByteArray("==\r\n");
        QTest::newRow("302 bytes") << 302 << 406 << QByteArray("=\r\n");
    }
    void textLengthAndEnding() {
        QFETCH(int, jpegSize);
        QFETCH(int, textSize);
        QFETCH(QByteArray, ending);
        const QByteArray jpeg = jpegOfSize(QImage(1, 1, QImage::Format_Grayscale8), jpegSize);
        QCOMPARE(jpeg.size(), jpegSize);
        const std::optional<Picture> picture = PictureFromText(textOf(jpeg).constData());
        QVERIFY(picture);
        const QByteArray text = PictureToText(*picture);
        QCOMPARE(text.size(), textSize);
        QVERIFY(text.endsWith(ending));
        // The other two endings also finish in CR LF, so endsWith alone would let unwanted padding
        // through in the row without any.
        if (ending == "\r\n")
            QVERIFY(text.at(text.size() - 3) != '=');
        // The data is one unbroken line: the only line end is the final one.
        QVERIFY(!text.chopped(2).contains('\r') && !text.chopped(2).contains('\n'));
        QCOMPARE(text, textOf(jpeg));
    }

    // JPEG loses detail whenever it is encoded, so a picture that went back through its pixels
    // could come out with other bytes. The checks on jpegData and PictureToJpeg show that the
    // bytes read are kept and handed on.
    void textRoundTripIsByteExact() {
        const QImage image = colourful(64, 48);
        const QByteArray jpeg = encodeWith(image, "jpeg");
        const QByteArray text = textOf(jpeg);
        const std::optional<Picture> picture = PictureFromText(text.constData());
        QVERIFY(picture);
        QCOMPARE(picture->jpegData(), jpeg);
        QCOMPARE(PictureToJpeg(*picture), jpeg);
        QCOMPARE(picture->image(), QImage::fromData(jpeg, "jpeg"));
        // Stored again and again without a change of picture: the same text every time.
        QByteArray again = text;
        for (int i = 0; i < 3; ++i)
            again = PictureToText(*PictureFromText(again.constData()));
        QCOMPARE(again, text);
    }

    void shortValuesHoldNoPicture_data() {
        // The limit lies between 50 and 51 characters: up to 50 the value means no picture and
        // raises nothing, from 51 on it is decoded, and a failure to decode is an error.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("isNull");
        QTest::addColumn<bool>("decoded");                          // a decoded value here raises, since it is no JPEG
        const QByteArray notJpeg = QByteArray("QUJD").repeated(13); // 52 data characters
        QTest::newRow("NULL") << QByteArray() << true << false;
        QTest::newRow("empty") << QByteArray("") << false << false;
        QTest::newRow("marker") << QByteArray(EmptyPictureMarker) << false << false;
        QTest::newRow("50 bytes") << notJpeg.left(50) << false << false;
        QTest::newRow("51 bytes") << notJpeg.left(51) << false << true;
        // 103 bytes in the array, but the field is passed as a C string, so its length is 50 and
        // what follows the NUL must not count.
        QTest::newRow("50 bytes before a NUL") << notJpeg.left(50) + '\0' + notJpeg << false << false;
    }
    void shortValuesHoldNoPicture() {
        QFETCH(QByteArray, value);
        QFETCH(bool, isNull);
        QFETCH(bool, decoded);
        QCOMPARE(QByteArray(EmptyPictureMarker).size(), 10);
        // constData() of a null QByteArray points to an empty string and is not a null pointer, so
        // the NULL row needs its own flag to reach PictureFromText as nullptr.
        const char* field = isNull ? nullptr : value.constData();
        std::optional<Picture> picture;
        // When the call raises, the assignment does not happen. The picture therefore stays unset
        // in every row, whether the value was too short or failed to decode.
        const QString error = pictureErrorOf([&] { picture = PictureFromText(field); });
        QCOMPARE(!error.isEmpty(), decoded);
        QVERIFY(!picture);
    }

    // The rules these rows fix: bytes outside the alphabet are skipped wherever they stand; the
    // first = ends the data; a last group of two or three characters counts only if a = follows
    // it, and one = is enough; a single character carries 6 bits, less than a byte, and gives
    // nothing.
    void tolerantDecoding_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("whole group") << QByteArray("QUJD") << QByteArray("ABC");
        QTest::newRow("two characters and =") << QByteArray("QUJDRA==") << QByteArray("ABCD");
        QTest::newRow("two characters and one =") << QByteArray("QUJDRA=") << QByteArray("ABCD");
        QTest::newRow("three characters and =") << QByteArray("QUJDREU=") << QByteArray("ABCDE");
        // RA holds the 8 bits of D, yet without a = the unfinished group is dropped and only ABC
        // remains. textLackingItsFinalGroupShowsWhole meets the same rule with a picture.
        QTest::newRow("two characters, no =") << QByteArray("QUJDRA") << QByteArray("ABC");
        QTest::newRow("three characters, no =") << QByteArray("QUJDREU") << QByteArray("ABC");
        QTest::newRow("one character") << QByteArray("QUJDR") << QByteArray("ABC");
        QTest::newRow("one character and =") << QByteArray("QUJDR===") << QByteArray("ABC");
        QTest::newRow("= at a group's start") << QByteArray("QUJD=QUJD") << QByteArray("ABC");
        QTest::newRow("the first = ends the data") << QByteArray("QUJDRA==QUJD") << QByteArray("ABCD");
        QTest::newRow("= after skipped bytes") << QByteArray("QUJDRA\r\n==") << QByteArray("ABCD");
        QTest::newRow("blanks between groups") << QByteArray(" QUJD QUJD\tRA== ") << QByteArray("ABCABCD");
        // The explicit length is needed because of the NUL before the last letter. Seven bytes are
        // written out, and the eighth is the literal's own terminating NUL, which is skipped as
        // well.
        QTest::newRow("bytes inside a group") << QByteArray("Q\x80U\xFFJ\0D", 8) << QByteArray("ABC");
        QTest::newRow("only skipped bytes") << QByteArray(60, ' ') << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void tolerantDecoding() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(Base64::decodeTolerant(text), bytes);
    }

    // The decoder's fast path takes whole runs of data characters; skipped bytes at any position must
    // hand over to the byte-by-byte path and back without losing or shifting a bit.
    void decodingSurvivesBytesAnywhere() {
        // A fixed seed gives the same 200 rounds on every run, so a failure can be repeated.
        QRandomGenerator random(7);
        // Length given because of the NUL in the middle. The minus sign is here on purpose: it is
        // a data character in the URL variant of base64, but this decoder must skip it.
        const QByteArray skipped("\r\n \t\0\x7F\x80\xFF-.", 10);
        for (int round = 0; round < 200; ++round) {
            // Sizes run from 0 to 399, which covers empty input and all three lengths of the last
            // group.
            QByteArray bytes(int(random.bounded(0, 400)), Qt::Uninitialized);
            for (char& c : bytes)
                c = char(random.bounded(256));
            const QByteArray clean = Base64::encode(bytes);
            QCOMPARE(clean, bytes.toBase64());
            QByteArray noisy;
            for (char c : clean) {
                if (c == '=')
                    break;
                // Each draw adds a skipped byte with a chance of one in six and then draws again,
                // so runs of several skipped bytes occur as well as stretches of clean data.
                while (random.bounded(6) == 0)
                    noisy.append(skipped.at(random.bounded(int(skipped.size()))));
                noisy.append(c);
            }
            // The padding goes back on whole, since a last group without its = would be dropped
            // and the round would lose one or two bytes. When the size is a multiple of 3 there is
            // no =, and mid() from the end adds nothing.
            noisy.append(clean.mid(clean.indexOf('=') < 0 ? clean.size() : clean.indexOf('=')));
            QCOMPARE(Base64::decodeTolerant(noisy), bytes);
        }
    }

    void lineBrokenTextGivesTheSamePicture_data() {
        // The line lengths are all multiples of 4, so here the separators fall between groups.
        // Breaks inside a group are left to the decoder tests above.
        QTest::addColumn<int>("lineLength");
        QTest::addColumn<QByteArray>("separator");
        QTest::newRow("76 and CR LF") << 76 << QByteArray("\r\n");
        QTest::newRow("64 and LF") << 64 << QByteArray("\n");
        QTest::newRow("blanks between groups") << 4 << QByteArray(" ");
    }
    void lineBrokenTextGivesTheSamePicture() {
        QFETCH(int, lineLength);
        QFETCH(QByteArray, separator);
        const QByteArray jpeg = encodeWith(colourful(40, 30), "jpeg");
        const QByteArray base64 = jpeg.toBase64();
        QByteArray text;
        for (qsizetype i = 0; i < base64.size(); i += lineLength)
            text += base64.mid(i, lineLength) + separator;
        const std::optional<Picture> picture = PictureFromText(text.constData());
        QVERIFY(picture);
        QCOMPARE(picture->jpegData(), jpeg);
        // Storing the picture again does not bring the line breaks back: the text comes out as one
        // line with a single CR LF.
        QCOMPARE(PictureToText(*picture), textOf(jpeg));
    }

    // Stored texts that stop after the last whole group lose one or both bytes of the end-of-image marker.
    void textLackingItsFinalGroupShowsWhole_data() {
        QTest::addColumn<int>("remainder");
        QTest::newRow("one byte cut") << 1;
        QTest::newRow("two bytes cut") << 2;
    }
    void textLackingItsFinalGroupShowsWhole() {
        QFETCH(int, remainder);
        const QImage image = colourful(40, 30);
        const QByteArray plain = encodeWith(image, "jpeg");
        // Rounding down to a multiple of 3 and adding the remainder leaves exactly that many bytes
        // in the last group. With 1000 plain bytes and remainder 1 the target is 1020 + 1 = 1021,
        // and cutting one byte leaves 1020, or 340 whole groups. The 20 extra bytes make room for
        // the comment segment.
        const QByteArray jpeg = jpegOfSize(image, (plain.size() + 20) / 3 * 3 + remainder);
        const QByteArray shortened = jpeg.left(jpeg.size() - remainder);
        const QByteArray text = shortened.toBase64() + "\r\n";
        QVERIFY(!text.contains('='));
        // Shows that the fixture matches the case described: cutting the full text after its last
        // whole group gives the same bytes as cutting the JPEG itself.
        QCOMPARE(Base64::decodeTolerant(textOf(jpeg).left(text.size() - 2)), shortened);

        const std::optional<Picture> picture = PictureFromText(text.constData());
        QVERIFY(picture);
        QCOMPARE(picture->image(), QImage::fromData(jpeg, "jpeg")); // every pixel, the last rows too
        // Whatever is done to show the picture, the stored data is not completed: the text written
        // back still lacks the end of the marker.
        QCOMPARE(PictureToText(*picture), text);
    }

    void notJpegValueRaisesTheDecodersError_data() {
        // An empty expectedPart is contained in any message, so those rows ask only that some
        // error is raised and do not depend on its wording.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expectedPart");
        QTest::newRow("PNG data") << encodeWith(colourful(20, 20), "png").toBase64() << QString();
        QTest::newRow("plain words") << QByteArray("this is a long value but no picture at all, just words")
                                     << QString();
        // The asterisk is outside the base64 alphabet, so the value is long enough to be decoded
        // but yields no bytes.
        QTest::newRow("no bytes at all") << QByteArray(60, '*') << QString();
        QByteArray broken = encodeWith(colourful(40, 30), "jpeg");
        broken.truncate(200); // header whole, the image data and its tables gone
        QTest::newRow("broken JPEG") << broken.toBase64() << QString();
        // A few hundred bytes declaring 60000 × 60000 pixels: refused before anything is allocated.
        QByteArray huge = encodeWith(colourful(8, 8), "jpeg");
        // Start of the baseline frame header, in which the height is at offset 5 and the width at
        // offset 7, each high byte first. 0xEA60 is 60000; at four bytes a pixel such an image
        // would need 14.4 GB.
        const qsizetype sof = huge.indexOf("\xFF\xC0");
        huge[sof + 5] = char(0xEA), huge[sof + 6] = char(0x60), huge[sof + 7] = char(0xEA), huge[sof + 8] = char(0x60);
        QTest::newRow("huge declared size") << huge.toBase64() << QStringLiteral("allocation limit");
    }
    void notJpegValueRaisesTheDecodersError() {
        QFETCH(QByteArray, value);
        QFETCH(QString, expectedPart);
        // At 50 characters or fewer a value counts as no picture and raises nothing, so a shorter
        // row would not test the decoder.
        QVERIFY(value.size() > 50);
        const QString error = pictureErrorOf([&] { (void)PictureFromText(value.constData()); });
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(expectedPart), qPrintable(error));
    }

    // ---- the picture holder ----

    void newJpegEncodingFromPixels_data() {
        // The grey rows matter because a JPEG writer may store a grey image with one component,
        // while the test asks for three in every case. The palette has only greys, and the ARGB
        // image is opaque, since it comes from an RGB one: that row is about the pixel format, not
        // about transparency.
        QTest::addColumn<QImage>("image");
        QTest::newRow("colour") << colourful(30, 20);
        QImage grey(30, 20, QImage::Format_Grayscale8);
        grey.fill(90);
        QTest::newRow("grey") << grey;
        QImage indexed(30, 20, QImage::Format_Indexed8);
        indexed.setColorTable({qRgb(0, 0, 0), qRgb(128, 128, 128), qRgb(255, 255, 255)});
        indexed.fill(1);
        QTest::newRow("grey palette") << indexed;
        QImage alpha = colourful(30, 20).convertToFormat(QImage::Format_ARGB32);
        QTest::newRow("with alpha") << alpha;
    }
    void newJpegEncodingFromPixels() {
        QFETCH(QImage, image);
        QTemporaryDir dir;
        // A BMP file brings pixels but no JPEG data, so PictureToJpeg has to encode and cannot
        // hand back bytes it already holds.
        const QString bmp = writeFile(dir, QStringLiteral("pic.bmp"), encodeWith(image, "bmp"));
        const Picture picture = Picture::fromFile(bmp);
        QVERIFY(!picture.hasJpegData());
        const QByteArray jpeg = PictureToJpeg(picture);
        // The table values checked below follow the usual libjpeg scaling, 50 percent at quality
        // 75 with integer division: (16 × 50 + 50) / 100 = 8 and (11 × 50 + 50) / 100 = 6.
        const Frame frame = frameOf(jpeg);
        QCOMPARE(frame.marker, 0xC0); // baseline
        QCOMPARE(frame.components, 3);
        // Quality 75 halves the standard luminance table: 16, 11 become 8, 6.
        QCOMPARE(frame.firstQuantTable.mid(0, 2), QList<int>({8, 6}));
        QCOMPARE(QImage::fromData(jpeg, "jpeg").size(), image.size());
        // The picture is encoded a second time here, so this also requires that the same pixels
        // give the same bytes each time.
        QCOMPARE(PictureToText(picture), textOf(jpeg));
    }

    void jpegFileKeepsItsOwnBytes() {
        QTemporaryDir dir;
        // Written with optimised tables, unlike the default output of encodeWith, so a holder that
        // encoded the pixels again with standard tables would give other bytes.
        const QByteArray jpeg = encodeWith(colourful(50, 40), "jpeg", true);
        const QString path = writeFile(dir, QStringLiteral("photo.JPG"), jpeg);
        const Picture picture = Picture::fromFile(path);
        QCOMPARE(picture.jpegData(), jpeg);
        QCOMPARE(PictureToText(picture), textOf(jpeg));
        // Saving writes the same bytes under exactly the name given, replacing what was there.
        const QString target = writeFile(dir, QStringLiteral("copy.png"), QByteArray("old content"));
        writeJpegFile(target, PictureToJpeg(picture));
        QCOMPARE(readFile(target), jpeg);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary left behind
    }

    // The folders are not created on the way, and the message names the full target path so that
    // the user can see which file failed.
    void writingToAMissingFolderRaises() {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("no/such/folder/x.jpg"));
        const QString error = pictureErrorOf([&] { writeJpegFile(target, QByteArray("data")); });
        QVERIFY2(error.contains(target), qPrintable(error));
        QVERIFY(!QFile::exists(target));
    }

    void filesThatCannotBeUsed_data() {
        // The kind steers the test: its ending decides between a pipe and an ordinary file, and
        // the whole word decides between loading, saving and saving under a limit.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error"); // %1: the file's name
        QTest::newRow("loading a named pipe nobody writes")
            << "load pipe" << QStringLiteral("Unable to open file \"%1\": это не обычный файл");
        QTest::newRow("saving onto a named pipe nobody reads")
            << "save pipe" << QStringLiteral("Unable to create file \"%1\": это не обычный файл");
        // The size limit's signal does not end the program; the error gives the system's reason for the short
        // write, as it would give "No space left on device" on a full disk.
        QTest::newRow("saving past the file size limit")
            << "save limit"
            << QStringLiteral("Unable to write file \"%1\": ") + QString::fromLocal8Bit(std::strerror(EFBIG));
    }
    // Each fails at once with the reason, never waiting for another program; a file already there stays.
    void filesThatCannotBeUsed() {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("photo.jpg"));
        std::optional<PipeWatch> watch;
        if (kind.endsWith(u"pipe")) {
            // Opening a pipe in the ordinary blocking way waits until another program opens its
            // other end, so code that did not look at the file type first could hang here.
            QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
            watch.emplace(name);
        } else {
            writeFile(dir, QStringLiteral("photo.jpg"), "old content");
        }
        rlimit before{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
        // The limit holds for the whole process. A failed check returns from the slot early, and
        // without this guard the tests that follow would run with the small limit.
        const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_FSIZE, &before); });
        if (kind == u"save limit") {
            // As a shell's "ulimit -f" leaves it: the signal ends a program that does not ignore it.
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit small = before;
            // Only the soft limit is lowered. The hard limit stays as it was, so raising the soft
            // one again needs no privilege. The 256 KiB written below cross these 64 KiB partway
            // through.
            small.rlim_cur = 64 * 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        const QString got = pictureErrorOf([&] {
            if (kind == u"load pipe")
                (void)Picture::fromFile(name);
            else
                writeJpegFile(name, QByteArray(256 * 1024, 'j'));
        });
        // Put back before the checks, so that output the test framework writes to a file is not
        // cut by the limit. The guard setting it once more changes nothing.
        setrlimit(RLIMIT_FSIZE, &before);
        QCOMPARE(got, error.arg(name));
        // The pipe is not read back, since that could block; the old content is compared only
        // where an ordinary file was in place.
        if (watch)
            QVERIFY(!watch->rescued());
        else
            QCOMPARE(readFile(name), QByteArray("old content"));
        // The System flag lists pipes and Hidden lists names with a leading dot, so a leftover
        // temporary file would show up under either kind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"photo.jpg"});
    }

    void fileExtensionChoosesTheDecoder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error"); // empty: loads
        const QImage image = colourful(16, 12);
        const QByteArray jpeg = encodeWith(image, "jpeg");
        const QByteArray png = encodeWith(image, "png");
        const QString unknown = QStringLiteral("Unknown picture extension");
        QTest::newRow("bmp") << "a.bmp" << encodeWith(image, "bmp") << QString();
        QTest::newRow("xpm") << "a.xpm" << encodeWith(image, "xpm") << QString();
        QTest::newRow("png") << "a.png" << png << QString();
        // The three portable formats store grey, black-and-white and colour pixels, so each
        // fixture is first brought to the pixel format that fits its extension.
        QTest::newRow("pgm") << "a.pgm" << encodeWith(image.convertToFormat(QImage::Format_Grayscale8), "pgm")
                             << QString();
        QTest::newRow("pbm") << "a.pbm" << encodeWith(image.convertToFormat(QImage::Format_Mono), "pbm") << QString();
        QTest::newRow("ppm") << "a.ppm" << encodeWith(image, "ppm") << QString();
        QTest::newRow("ico") << "a.ico" << encodeWith(image, "ico") << QString();
        // Icon resources hold square images of set sizes, so the 16 × 12 picture is scaled to 16 ×
        // 16.
        QTest::newRow("icns") << "a.icns" << encodeWith(QImage(image).scaled(16, 16), "icns") << QString();
        QTest::newRow("cur") << "a.cur" << encodeWith(image, "cur") << QString();
        QTest::newRow("jpg capitals") << "A.JPG" << jpeg << QString();
        QTest::newRow("jpeg mixed case") << "a.JpEg" << jpeg << QString();
        QTest::newRow("jpe") << "a.jpe" << jpeg << QString();
        QTest::newRow("jfif") << "a.jfif" << jpeg << QString();
        // The content of the unknown names is a valid PNG, so these rows fail because of the name
        // alone.
        QTest::newRow("gif") << "a.gif" << png << unknown;
        QTest::newRow("tiff") << "a.tiff" << png << unknown;
        QTest::newRow("no extension") << "picture" << png << unknown;
        QTest::newRow("dot in a folder name only") << "dir.png/picture" << png << unknown;
        QTest::newRow("ends in a dot") << "picture." << png << unknown;
        // The two mismatched rows show that the extension picks the decoder and the content is not
        // probed for another one, even though both files hold readable pictures.
        QTest::newRow("png content named jpg") << "a.jpg" << png << QStringLiteral("Unable to read image data");
        QTest::newRow("jpeg content named png") << "a.png" << jpeg << QStringLiteral("Unable to read image data");
        // Found by fuzzing: Qt's icns reader sizes a read buffer from a block header (8 GB here) before it
        // sees that the file is 290 bytes long. It must end as an ordinary unreadable picture.
        QTest::newRow("icns block longer than the file")
            << "a.icns"
            << QByteArray::fromHex(
                   "69636e7300000122544f43200000001069637034000000012c6370340000010a89504e470d0a1a0a0000000d49484452"
                   "000000100090916836000000097048597300000ec40000fbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfb"
                   "ffffffff84c3301805e12f24f89a34b12010a490294f29c4905a04aac5e05a0cee640f46bb2330303372ffffffffffff"
                   "ff84a483bbf0aab872251cc781580b1389895084918938cc446c8544622655c23e2e34a4ee0f33336b253a7ccab87d09"
                   "fb8bc45a090391ccda15be0823303033ddcdba04a8f9176243e88df117d2193e902c3b61800000000049454e44ae4260"
                   "82d2193e902c3b61800000000049454e44ae4260820049454e44ae426082d2193e902c3b61800000000049454e44ae42"
                   "6082")
            << QStringLiteral("Unable to read image data");
    }
    void fileExtensionChoosesTheDecoder() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QTemporaryDir dir;
        // Needed for the row with a folder in its name. For a bare file name the path is "." and
        // nothing new is created.
        QDir(dir.path()).mkpath(QFileInfo(name).path());
        const QString path = writeFile(dir, name, content);
        std::optional<Picture> picture;
        const QString raised = pictureErrorOf([&] { picture = Picture::fromFile(path); });
        if (error.isEmpty()) {
            QVERIFY2(raised.isEmpty(), qPrintable(raised));
            QVERIFY(!picture->isNull());
            // Only pictures loaded from JPEG content keep JPEG data. Encoding the same generated
            // image again gives identical bytes, which is how the JPEG rows are told apart.
            QCOMPARE(picture->hasJpegData(), content == encodeWith(colourful(16, 12), "jpeg"));
        } else {
            // Only the start is fixed, so a message may go on with details such as the file or the
            // decoder's reason.
            QVERIFY2(raised.startsWith(error), qPrintable(raised));
        }
    }

    void missingFileRaisesWithItsName() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gone.jpg"));
        const QString raised = pictureErrorOf([&] { (void)Picture::fromFile(path); });
        QVERIFY2(raised.contains(path), qPrintable(raised));
    }

    // The first entry gathers the same thirteen extensions that fileExtensionChoosesTheDecoder
    // loads, in table order, followed by one entry per format. A format added to the table changes
    // this text and needs a loading row there too.
    void filterListFollowsTheFormatTable() {
        QCOMPARE(pictureFileFilter(),
                 QStringLiteral("Graphic (*.bmp *.xpm *.png *.pbm *.pgm *.ppm *.ico *.icns *.cur *.jpg *.jpeg *.jpe "
                                "*.jfif);;Bitmaps (*.bmp);;Pixmap (*.xpm);;Portable Network Graphic (*.png);;"
                                "Portable PixMap (*.pbm *.pgm *.ppm);;Icon (*.ico);;OSX Icon Resource (*.icns);;"
                                "Cursor (*.cur);;Joint Picture Expert Group (*.jpg *.jpeg *.jpe *.jfif);;"
                                "All files (*)"));
    }

    // ---- the image view ----

    void scalingRule_data() {
        // In a view of 194 × 224, proportional alone shrinks but never enlarges: 388 × 112 is
        // halved to 194 × 56, while 100 × 50 stays as it is. Adding stretch lets it grow to 194 ×
        // 97. Stretch alone fills the view whatever the shape, and with neither flag the picture
        // keeps its size even beyond the edges.
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<bool>("proportional");
        QTest::addColumn<bool>("stretch");
        QTest::addColumn<QSize>("drawn");
        const QSize small(100, 50), wide(388, 112);
        QTest::newRow("small, proportional") << small << true << false << QSize(100, 50);
        QTest::newRow("wide, proportional") << wide << true << false << QSize(194, 56);
        QTest::newRow("small, both") << small << true << true << QSize(194, 97);
        QTest::newRow("wide, both") << wide << true << true << QSize(194, 56);
        QTest::newRow("small, stretch") << small << false << true << QSize(194, 224);
        QTest::newRow("wide, stretch") << wide << false << true << QSize(194, 224);
        QTest::newRow("small, neither") << small << false << false << QSize(100, 50);
        QTest::newRow("wide, neither") << wide << false << false << QSize(388, 112);
        QTest::newRow("tall, proportional") << QSize(100, 448) << true << false << QSize(50, 224);
        QTest::newRow("view size, proportional") << QSize(194, 224) << true << false << QSize(194, 224);
        // 194 × 3 / 7 is 83.14, and the fraction is dropped.
        QTest::newRow("rounds down") << QSize(7, 3) << true << true << QSize(194, 83);
        // 224 × 40000000 is about 9 × 10^9, past the range of a 32-bit int, so the products must
        // be formed in a wider type. The width comes to far less than one pixel and becomes 0.
        QTest::newRow("products past int") << QSize(1, 40000000) << true << false << QSize(0, 224);
    }
    void scalingRule() {
        QFETCH(QSize, picture);
        QFETCH(bool, proportional);
        QFETCH(bool, stretch);
        QFETCH(QSize, drawn);
        QCOMPARE(scaledPictureSize(picture, QSize(194, 224), proportional, stretch), drawn);
    }

    // The fixture is one flat colour, so scaling cannot blend in other shades and a pixel is
    // either exactly red or outside the picture. Each pair of checks looks at the last pixel drawn
    // and the first one beyond it.
    void viewDrawsFromTheTopLeftAtTheRuleSize() {
        ImageView view;
        QVERIFY(view.proportional() && !view.stretch() && !view.center());
        view.resize(194, 224);
        QImage red(388, 112, QImage::Format_RGB32);
        red.fill(Qt::red);
        view.setPicture(Picture(red));

        auto isRed = [](const QImage& frame, int x, int y) { return frame.pixel(x, y) == qRgb(255, 0, 0); };
        // grab() renders the widget without a window on the screen. The picture is drawn at 194 ×
        // 56, so row 55 is its last.
        QImage frame = view.grab().toImage();
        QCOMPARE(frame.size(), QSize(194, 224));
        QVERIFY(isRed(frame, 0, 0) && isRed(frame, 193, 55));
        QVERIFY(!isRed(frame, 0, 56) && !isRed(frame, 193, 223));

        view.setProportional(false); // neither flag: own size, cut at the edges
        frame = view.grab().toImage();
        QVERIFY(isRed(frame, 193, 111));
        QVERIFY(!isRed(frame, 0, 112));

        // Proportional is still off from the step before, so stretch fills the whole view; with
        // both flags on, the height would be 56 again.
        view.setStretch(true);
        QCOMPARE(view.pictureRect(), QRect(0, 0, 194, 224));
        frame = view.grab().toImage();
        QVERIFY(isRed(frame, 193, 223));

        view.clear();
        QVERIFY(!view.hasPicture());
        QVERIFY(view.pictureRect().isEmpty());
        QVERIFY(view.stretch()); // flags stay as set
    }
};

// Provides the application object that the widget in the image view test needs. The include after
// it is required because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestPicture)
#include "tst_picture.moc"
