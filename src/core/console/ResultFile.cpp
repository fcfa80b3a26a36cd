#include "core/console/ResultFile.h"
#include "core/SafeFile.h"

#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

[[noreturn]] void throwStopped(const QString& fileName) {
    throw ResultFileError(QStringLiteral("сохранение остановлено, файл \"%1\" не записан").arg(fileName));
}

// Bytes that make a field need quotes (CSV) or an escape (tab-separated).
struct Specials {
    bool table[256] = {};
    constexpr Specials(const char* bytes, int count) {
        for (int i = 0; i < count; ++i)
            table[static_cast<unsigned char>(bytes[i])] = true;
    }
};
constexpr Specials CsvSpecials(",\"\r\n", 4);
// What LOAD DATA's default escape character reads back: NUL, tab, LF, CR and the backslash itself.
constexpr Specials TabSpecials("\0\t\n\r\\", 5);

const Specials& specialsFor(bool csv) {
    return csv ? CsvSpecials : TabSpecials;
}

constexpr std::uint64_t Ones = 0x0101010101010101ULL;
constexpr std::uint64_t Highs = 0x8080808080808080ULL;

// Whether a word has a byte below n (n at most 128).
bool hasByteBelow(std::uint64_t word, unsigned n) {
    return ((word - Ones * n) & ~word & Highs) != 0;
}

// Whether a word may hold a byte that calls for quotes or an escape. For CSV: a byte below ',' + 1, as all four
// are; for tab-separated text: one below CR + 1, or a backslash. Letters, digits and every byte of a character
// past ASCII are neither.
bool mayBeSpecial(std::uint64_t word, bool csv) {
    return csv ? hasByteBelow(word, ',' + 1)
               : hasByteBelow(word, '\r' + 1) || hasByteBelow(word ^ (Ones * static_cast<unsigned char>('\\')), 1);
}

// Eight bytes at a time, looking closer only at a word that may hold such a byte.
bool needsSpecial(const char* text, qsizetype size, bool csv) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const bool* special = specialsFor(csv).table;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        if (!mayBeSpecial(word, csv))
            continue;
        for (qsizetype j = i; j < i + 8; ++j)
            if (special[bytes[j]])
                return true;
    }
    for (; i < size; ++i)
        if (special[bytes[i]])
            return true;
    return false;
}

// A text that reads as SQL NULL where it stands unquoted in CSV.
bool isNullWord(const char* text, qsizetype size) {
    return size == 4 && std::memcmp(text, "NULL", 4) == 0;
}

// A field in quotes, its quotes doubled; put(const char*, qsizetype) takes the bytes.
template <typename Put> void putQuoted(const char* text, qsizetype size, Put&& put) {
    put("\"", 1);
    const char* const end = text + size;
    while (text < end) {
        const auto* quote = static_cast<const char*>(std::memchr(text, '"', static_cast<std::size_t>(end - text)));
        const char* const stop = quote ? quote + 1 : end;
        put(text, stop - text);
        if (quote)
            put("\"", 1);
        text = stop;
    }
    put("\"", 1);
}

// A tab-separated field with each special byte as its escape.
template <typename Put> void putEscaped(const char* text, qsizetype size, Put&& put) {
    const char* run = text;
    const char* const end = text + size;
    for (const char* at = text; at < end; ++at) {
        const unsigned char c = static_cast<unsigned char>(*at);
        if (!TabSpecials.table[c])
            continue;
        put(run, at - run);
        const char escape[2] = {'\\', c == 0 ? '0' : c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\\'};
        put(escape, 2);
        run = at + 1;
    }
    put(run, end - run);
}

// One field as the format writes it. CSV: SQL NULL as the bare word NULL, so a text that is that word, or that
// holds a comma, quote, CR or LF, in quotes. Tab-separated: SQL NULL as \N, the special bytes escaped.
template <typename Put> void putField(const char* text, qsizetype size, bool null, bool csv, Put&& put) {
    if (null)
        put(csv ? "NULL" : "\\N", csv ? 4 : 2);
    else if (!needsSpecial(text, size, csv) && !(csv && isNullWord(text, size)))
        put(text, size);
    else if (csv)
        putQuoted(text, size, put);
    else
        putEscaped(text, size, put);
}

// Chunks in turn: one is being filled while the others wait for the file or are being written, so that a
// write that takes longer now and then does not hold the filling up.
constexpr int ChunkCount = 4;

// Writes chunks to the file on a thread of its own, in the order they are handed over, so that the next chunks
// are made while earlier ones go to the file: saving costs the longer of the two, not their sum.
class ChunkFeeder {
public:
    explicit ChunkFeeder(QSaveFile& file) : m_file(file), m_thread([this] { run(); }) {}
    ~ChunkFeeder() {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    ChunkFeeder(const ChunkFeeder&) = delete;
    ChunkFeeder& operator=(const ChunkFeeder&) = delete;

    // Hands a chunk over, then waits until the chunk handed over ChunkCount - 1 chunks before it is written,
    // so that its buffer, the next to fill, is free. False when a write failed: nothing more is written, and
    // after drain() error() tells why.
    bool hand(const char* data, qsizetype size) {
        std::unique_lock lock(m_mutex);
        if (m_failed)
            return false;
        m_queue.push_back({data, size});
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_failed || m_queue.size() < std::size_t(ChunkCount); });
        return !m_failed;
    }
    // Waits until everything handed over is written, or a write failed; false when one did.
    bool drain() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queue.empty() || m_failed; });
        m_changed.wait(lock, [this] { return !m_writing; });
        return !m_failed;
    }
    // The system's reason for the failed write, once hand() or drain() said there was one.
    [[nodiscard]] QString error() {
        const std::lock_guard lock(m_mutex);
        return systemErrorText(m_error);
    }

private:
    struct Chunk {
        const char* data;
        qsizetype size;
    };

    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return (!m_queue.empty() && !m_failed) || m_quit; });
            if (m_quit)
                return;
            const Chunk chunk = m_queue.front();
            m_writing = true;
            lock.unlock();
            // Straight to the descriptor: after a short write (a full disk, the size limit) the file device
            // would say only "Unknown error", while the next write gives the system's reason.
            const bool written = writeWhole(m_file.handle(), chunk.data, chunk.size);
            const int error = errno;
            // The disk starts on the chunk now, while the next ones are made, so the sync at the commit waits
            // only for the last of them. A hint: where the system cannot, the commit's sync does it all.
            if (written)
                (void)::sync_file_range(m_file.handle(), m_written, chunk.size, SYNC_FILE_RANGE_WRITE);
            m_written += chunk.size;
            lock.lock();
            m_writing = false;
            if (!written && !m_failed)
                m_error = error;
            m_failed = m_failed || !written;
            m_queue.pop_front();
            m_changed.notify_all();
        }
    }

    QSaveFile& m_file;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Chunk> m_queue; // the front one is being written
    bool m_writing = false;
    bool m_failed = false;
    int m_error = 0;
    bool m_quit = false;
    off_t m_written = 0;  // by the feeder's thread only
    std::thread m_thread; // last: it starts once the rest is set up
};

// Gathers the file's bytes in chunks, filled in turn and handed to the feeder. Between chunks it tells the
// progress window how far it is and looks whether a stop was asked for.
class ChunkWriter {
public:
    ChunkWriter(QSaveFile& file, qsizetype rows) : m_file(file), m_rows(rows), m_feeder(file) {
        for (auto& chunk : m_chunks)
            chunk = std::make_unique<char[]>(ResultChunkBytes + Slack);
        m_buffer = m_chunks[0].get();
        WorkerAction::reportNote(resultRowsNote(0, rows));
    }

    // Room for size bytes in the chunk being filled, when a chunk can hold them: flushes first if needed.
    void reserve(qsizetype size) {
        if (size <= ResultChunkBytes && ResultChunkBytes - m_used < size)
            flush();
    }
    [[nodiscard]] qsizetype room() const { return ResultChunkBytes - m_used; }

    // A row none of whose cells needs quotes or escapes, which fits into the room left and whose bytes may be read
    // 16 past its end: each cell of up to 16 bytes is copied as two words, a NULL as `null` (four readable bytes, of
    // which nullSize count), then its separator or the line's end (`after` of the last cell: two readable bytes, of
    // which afterSize count).
    void putPlainRow(const FlatTable::RowView& row, char separator, const char* after, qsizetype afterSize,
                     const char* null, qsizetype nullSize) {
        const char* from = row.bytes;
        char* to = m_buffer + m_used;
        for (int col = 0; col < row.cols; ++col) {
            const std::uint32_t size = row.cellSize(col);
            if (row.isNull(col)) {
                std::memcpy(to, null, 4);
                to += nullSize;
            } else {
                if (size <= 16)
                    std::memcpy(to, from, 16); // into the chunk's slack where the cell is shorter
                else
                    std::memcpy(to, from, size);
                from += size;
                to += size;
            }
            if (col + 1 < row.cols) {
                *to++ = separator;
            } else {
                std::memcpy(to, after, 2);
                to += afterSize;
            }
        }
        m_used = to - m_buffer;
    }

    // Most cells are short: one of up to 16 bytes, which may be read as two whole words (readEnd: where the
    // bytes that may be read end), is copied as them together with what follows it (a separator or the line's
    // end, `after`: two readable bytes, of which afterSize count), and checked for bytes that call for quotes or
    // escapes as them. False, having done nothing, for any other cell and for one that needs quotes or escapes.
    bool putShort(const char* text, qsizetype size, const char* after, qsizetype afterSize, const char* readEnd,
                  bool csv) {
        if (size > 16 || readEnd - text < 16 || ResultChunkBytes - m_used < size + afterSize ||
            (csv && isNullWord(text, size)))
            return false;
        std::uint64_t words[2];
        std::memcpy(words, text, sizeof words);
        // Bytes past the cell read as a letter.
        constexpr std::uint64_t Letters = 0x4141414141414141ULL;
        const std::uint64_t keep0 = size >= 8 ? ~0ULL : (1ULL << (8 * size)) - 1;
        const std::uint64_t keep1 = size >= 16 ? ~0ULL : size <= 8 ? 0 : (1ULL << (8 * (size - 8))) - 1;
        if ((mayBeSpecial((words[0] & keep0) | (Letters & ~keep0), csv) ||
             mayBeSpecial((words[1] & keep1) | (Letters & ~keep1), csv)) &&
            needsSpecial(text, size, csv))
            return false;
        // Into the chunk's slack where the cell and what follows it are shorter.
        std::memcpy(m_buffer + m_used, words, sizeof words);
        std::memcpy(m_buffer + m_used + size, after, 2);
        m_used += size + afterSize;
        return true;
    }

    void put(const char* text, qsizetype size) {
        if (size <= ResultChunkBytes - m_used) {
            std::memcpy(m_buffer + m_used, text, static_cast<std::size_t>(size));
            m_used += size;
            return;
        }
        while (size > 0) {
            if (m_used == ResultChunkBytes)
                flush();
            const qsizetype piece = std::min(size, ResultChunkBytes - m_used);
            std::memcpy(m_buffer + m_used, text, static_cast<std::size_t>(piece));
            m_used += piece;
            text += piece;
            size -= piece;
        }
    }
    void put(char c) {
        if (m_used == ResultChunkBytes)
            flush();
        m_buffer[m_used++] = c;
    }
    // Rows complete so far, the field names' included.
    void setRow(qsizetype row) { m_row = row; }

    void flush() {
        if (m_used > 0) {
            if (!m_feeder.hand(m_buffer, m_used))
                throwWriteError();
            m_current = (m_current + 1) % ChunkCount;
            m_buffer = m_chunks[m_current].get();
            m_used = 0;
        }
        WorkerAction::reportNote(resultRowsNote(std::max<qsizetype>(0, m_row - 1), m_rows));
        if (WorkerAction::stopRequestedHere())
            throwStopped(m_file.fileName());
    }
    // The last chunk handed over and everything written.
    void finish() {
        flush();
        if (!m_feeder.drain())
            throwWriteError();
    }

private:
    static constexpr qsizetype Slack = 16;

    [[noreturn]] void throwWriteError() {
        throw ResultFileError(
            QStringLiteral("Unable to write file \"%1\": %2").arg(m_file.fileName(), m_feeder.error()));
    }

    QSaveFile& m_file;
    qsizetype m_rows;
    std::unique_ptr<char[]> m_chunks[ChunkCount];
    int m_current = 0;
    char* m_buffer = nullptr;
    qsizetype m_used = 0;
    qsizetype m_row = 0;
    // Last: its thread is joined before the chunks it may be writing go.
    ChunkFeeder m_feeder;
};

} // namespace

ResultFormat resultFormatFor(const QString& fileName) {
    return fileName.endsWith(QLatin1String(".tsv"), Qt::CaseInsensitive) ||
                   fileName.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)
               ? ResultFormat::Tabs
               : ResultFormat::Csv;
}

QByteArray tabSeparatedRows(const FlatTable& table, int firstRow, int lastRow, int firstCol, int lastCol,
                            bool bytesAsHex) {
    QByteArray text;
    const auto put = [&text](const char* bytes, qsizetype size) { text.append(bytes, size); };
    const auto field = [&](int col, int row) {
        const QByteArrayView cell = table.cell(col, row);
        const bool null = table.isNull(col, row);
        if (bytesAsHex && !null && !cell.isValidUtf8())
            text += "0x" + cell.toByteArray().toHex().toUpper();
        else
            putField(cell.data(), cell.size(), null, false, put);
    };
    const auto line = [&](int row) {
        field(0, row);
        for (int col = std::max(firstCol, 1); col <= lastCol && col < table.colCount(); ++col) {
            text += '\t';
            field(col, row);
        }
        text += '\n';
    };
    line(0);
    for (int row = std::max(firstRow, 1); row <= lastRow && row < table.rowCount(); ++row)
        line(row);
    return text;
}

void appendResultField(QByteArray& out, QByteArrayView value, bool null, ResultFormat format) {
    putField(value.data(), value.size(), null, format == ResultFormat::Csv,
             [&out](const char* bytes, qsizetype size) { out.append(bytes, size); });
}

QString resultRowsNote(qsizetype written, qsizetype rows) {
    return QStringLiteral("Записано строк: %1 из %2").arg(written).arg(rows);
}

void writeResultFile(const FlatTable& table, const QString& fileName, ResultFormat format) {
    // A named pipe or a device under the name is not replaced by the file, nor written into.
    if (isSpecialFile(fileName))
        throw ResultFileError(QStringLiteral("Unable to create file \"%1\": %2").arg(fileName, notRegularFileText()));
    keepFileSizeLimitAnError();
    QSaveFile file(fileName);
    // No writing in place where no new file may be made: the file appears whole or not at all. The chunks are
    // the buffer, so the device keeps none of its own.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw ResultFileError(QStringLiteral("Unable to create file \"%1\": %2").arg(fileName, file.errorString()));
    const int cols = table.colCount();
    const int rows = table.rowCount();
    try {
        ChunkWriter out(file, std::max(0, rows - 1));
        WorkerAction::TestGate::holdHere();
        const bool csv = format == ResultFormat::Csv;
        // Each two bytes long, for putShort; the separator counts one.
        const char separator[2] = {csv ? ',' : '\t', '\0'};
        const QByteArrayView lineEnd = csv ? QByteArrayView("\r\n") : QByteArrayView("\n\0", 1);
        // Four bytes long, for putPlainRow; as putField writes it.
        const QByteArrayView nullText = csv ? QByteArrayView("NULL") : QByteArrayView("\\N\0\0", 2);
        qsizetype row = 0;
        // The arena's end: the last cell's.
        const QByteArrayView last = table.cell(cols - 1, rows - 1);
        const char* const readEnd = last.data() + last.size();
        const auto put = [&out](const char* text, qsizetype size) { out.put(text, size); };
        table.forEachRow([&](const FlatTable::RowView& cells) {
            qsizetype bytes = 0;
            int nulls = 0;
            bool nullWord = false;
            for (int col = 0; col < cols; ++col) {
                const std::uint32_t size = cells.cellSize(col);
                nullWord = nullWord || (csv && isNullWord(cells.bytes + bytes, size));
                nulls += cells.isNull(col) ? 1 : 0;
                bytes += size;
            }
            // What the row takes when no cell needs quotes or escapes.
            const qsizetype plain = bytes + nulls * nullText.size() + (cols - 1) + lineEnd.size();
            out.reserve(plain);
            if (out.room() >= plain && readEnd - cells.bytes >= bytes + 16 && !nullWord &&
                !needsSpecial(cells.bytes, bytes, csv)) {
                out.putPlainRow(cells, separator[0], lineEnd.data(), lineEnd.size(), nullText.data(), nullText.size());
            } else {
                const char* at = cells.bytes;
                for (int col = 0; col < cols; ++col) {
                    const qsizetype size = cells.cellSize(col);
                    const bool ends = col + 1 == cols;
                    const char* const after = ends ? lineEnd.data() : separator;
                    const qsizetype afterSize = ends ? lineEnd.size() : 1;
                    const bool null = cells.isNull(col);
                    if (null || !out.putShort(at, size, after, afterSize, readEnd, csv)) {
                        putField(at, size, null, csv, put);
                        out.put(after, afterSize);
                    }
                    at += size;
                }
            }
            out.setRow(++row);
        });
        out.setRow(rows);
        out.finish();
        // The sync of a large file takes a while, and a stop asked for during it must still leave the named
        // file as it was: sync here, look at the stop, and only then rename (commit's own sync is then quick).
        if (::fsync(file.handle()) != 0)
            throw ResultFileError(
                QStringLiteral("Unable to write file \"%1\": %2").arg(fileName, systemErrorText(errno)));
        if (WorkerAction::stopRequestedHere())
            throwStopped(fileName);
    } catch (...) {
        // The file beside the named one goes; the named one was never touched.
        file.cancelWriting();
        throw;
    }
    if (!file.commit())
        throw ResultFileError(QStringLiteral("Unable to write file \"%1\": %2").arg(fileName, file.errorString()));
}

QString ResultSaveAction::doing() const {
    return QStringLiteral("Сохранение результата…");
}
