// Saving the console's result as CSV: 1,000,000 rows × 10 columns (about 134 MB of cell text) from the grid to a
// file by the console's own save (the prompt answered at once, its worker, the chunked writer, the file beside
// the target synced and renamed into place), against the floor: the same bytes, made beforehand, written
// through one buffered stdio stream into a file beside the target, synced and renamed into place the same way
// (QSaveFile's commit syncs the data before the rename, so the floor does too). For information: the same
// file made cell by cell through stdio, and how long the floor's sync takes. Exits non-zero when the target
// is missed.
#include "BenchSupport.h"
#include "Forms.h"
#include "core/connect/TlsSettings.h"
#include "core/table/FlatTable.h"
#include "toolkit/Dialogs.h"
#include "unmain1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

#include <unistd.h>

using namespace bench;

namespace {

constexpr int Rows = 1000000;
constexpr double TimeTarget = 1.2;

// Answers the save prompt at once with the file name; anything else is a failure of the run.
class NamedFile final : public Dialogs {
public:
    QString name;
    QString failure;
    void showMessage(QWidget*, const QString& text) override { failure = text; }
    void messageDlg(QWidget*, const QString&, const QString& text, MessageIcon) override { failure = text; }
    std::optional<QString> openFileName(QWidget*, const FileRequest&) override { return std::nullopt; }
    std::optional<QString> saveFileName(QWidget*, const FileRequest&) override { return name; }
};

// Every cell through one stdio stream with a 1 MB buffer, quoted where CSV needs it, SQL NULL as the bare word.
void streamCsv(const FlatTable& table, std::FILE* out) {
    for (int row = 0; row < table.rowCount(); ++row) {
        for (int col = 0; col < table.colCount(); ++col) {
            if (col > 0)
                std::fputc(',', out);
            if (table.isNull(col, row)) {
                std::fwrite("NULL", 1, 4, out);
                continue;
            }
            const QByteArrayView cell = table.cell(col, row);
            const std::string_view text(cell.data(), static_cast<std::size_t>(cell.size()));
            if (text.find_first_of(",\"\r\n") == std::string_view::npos && text != "NULL") {
                std::fwrite(text.data(), 1, text.size(), out);
                continue;
            }
            std::fputc('"', out);
            for (const char c : text) {
                if (c == '"')
                    std::fputc('"', out);
                std::fputc(c, out);
            }
            std::fputc('"', out);
        }
        std::fwrite("\r\n", 1, 2, out);
    }
}

// The CSV bytes, made once outside the timing through a memory stream.
QByteArray csvBytes(const FlatTable& table) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    if (!out)
        std::exit(1);
    streamCsv(table, out);
    std::fclose(out);
    QByteArray bytes(data, static_cast<qsizetype>(size));
    std::free(data);
    return bytes;
}

struct Written {
    double totalMs = 1e18;
    double syncMs = 1e18;
};

// Into a file beside the target through one stdio stream with a 1 MB buffer, then synced and renamed into
// place; `write` fills the stream.
void saveThroughStream(const QByteArray& target, const std::function<void(std::FILE*)>& write, Written& best) {
    QElapsedTimer total;
    total.start();
    const QByteArray temp = target + ".tmp";
    std::FILE* out = std::fopen(temp.constData(), "wb");
    if (!out || std::setvbuf(out, nullptr, _IOFBF, 1 << 20) != 0)
        std::exit(1);
    write(out);
    if (std::fflush(out) != 0)
        std::exit(1);
    QElapsedTimer sync;
    sync.start();
    if (fdatasync(fileno(out)) != 0)
        std::exit(1);
    const double syncMs = sync.nsecsElapsed() / 1e6;
    if (std::fclose(out) != 0 || std::rename(temp.constData(), target.constData()) != 0)
        std::exit(1);
    best.totalMs = std::min(best.totalMs, total.nsecsElapsed() / 1e6);
    best.syncMs = std::min(best.syncMs, syncMs);
}

bool sameFile(const QString& a, const QString& b) {
    QFile x(a), y(b);
    return x.open(QIODevice::ReadOnly) && y.open(QIODevice::ReadOnly) && x.readAll() == y.readAll();
}

} // namespace

int main(int argc, char** argv) {
    initTlsEnvironment(); // as main does, before any thread exists
    setUpConsoleTable(Rows);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    NamedFile dialogs;
    Forms forms(dialogs);
    frmMySQL5->edHost->setText(QStringLiteral("localhost"));
    frmMySQL5->edDB->setText(QString::fromLatin1(ConsoleDatabase));
    frmMySQL5->memSQL->setPlainText(QString::fromLatin1(consoleQuery(Rows)));
    frmMySQL5->show();
    frmMySQL5->RunQuery();
    settle();
    const FlatTable& table = frmMySQL5->SG1->table();
    if (table.rowCount() != Rows + 1) {
        std::fprintf(stderr, "the console holds %d rows, not %d\n", table.rowCount(), Rows + 1);
        return 1;
    }

    // Beside the build, on the disk a user's files live on (not a memory file system).
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench_save-XXXXXX"));
    const QString ours = dir.filePath(QStringLiteral("result.csv"));
    dialogs.name = ours;

    const QByteArray bytes = csvBytes(table);
    const QString floorFile = dir.filePath(QStringLiteral("floor.csv"));
    const QString cellsFile = dir.filePath(QStringLiteral("cells.csv"));
    Written floor, cells;
    const auto writeBytes = [&](std::FILE* out) {
        for (qsizetype at = 0; at < bytes.size(); at += 1 << 20) {
            const std::size_t piece = static_cast<std::size_t>(std::min<qsizetype>(1 << 20, bytes.size() - at));
            if (std::fwrite(bytes.constData() + at, 1, piece, out) != piece)
                std::exit(1);
        }
    };
    const auto [oursMs, floorMs] = bestOfAlternating(
        [&] {
            frmMySQL5->SG1SaveClick();
            if (!dialogs.failure.isEmpty()) {
                std::fprintf(stderr, "save failed: %s\n", qPrintable(dialogs.failure));
                std::exit(1);
            }
        },
        [&] { saveThroughStream(QFile::encodeName(floorFile), writeBytes, floor); }, 9);
    for (int i = 0; i < 2; ++i)
        saveThroughStream(
            QFile::encodeName(cellsFile), [&](std::FILE* out) { streamCsv(table, out); }, cells);

    if (!sameFile(ours, floorFile) || !sameFile(ours, cellsFile)) {
        std::fprintf(stderr, "the saved file differs from the floor's\n");
        return 1;
    }
    const double mb = bytes.size() / 1e6;
    std::printf("\nresult: %d rows x 10 columns, CSV of %.1f MB\n", Rows, mb);
    std::printf("%-56s %8.1f ms (%.0f MB/s), of which the sync %.1f ms\n",
                "floor: the bytes through one stdio stream, sync, rename", floorMs, mb / floorMs * 1000, floor.syncMs);
    std::printf("%-56s %8.1f ms (information)\n", "the same made cell by cell through stdio, sync, rename",
                cells.totalMs);
    std::printf("%-56s %8.1f ms (%.0f MB/s)\n", "save from the console's grid", oursMs, mb / oursMs * 1000);
    Targets targets;
    targets.atMost("save / floor time", oursMs / floorMs, TimeTarget);
    return targets.exitCode();
}
