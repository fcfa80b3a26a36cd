#include "core/ResultFile.h"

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

#include <unistd.h>

namespace {

[[noreturn]] void throwStopped(const QString& fileName) {
    throw ResultFileError(QStringLiteral("сохранение остановлено, файл \"%1\" не записан").arg(fileName));
}

// Bytes that make a CSV field need quotes.
struct CsvQuoting {
    bool table[256] = {};
    constexpr CsvQuoting() {
        for (const unsigned char c : {',', '"', '\r', '\n'})
            table[c] = true;
    }
};
constexpr CsvQuoting Quoting;

// Whether a word may hold a byte that calls for quotes: it has a byte below ',' + 1, as all four are. Letters, digits
// and every byte of a character past ASCII are not.
bool mayNeedQuotes(std::uint64_t word) {
    constexpr std::uint64_t Ones = 0x0101010101010101ULL;
    constexpr std::uint64_t Highs = 0x8080808080808080ULL;
    return ((word - Ones * (',' + 1)) & ~word & Highs) != 0;
}

// Eight bytes at a time, looking closer only at a word that may hold such a byte.
bool needsQuotes(const char* text, qsizetype size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        if (!mayNeedQuotes(word))
            continue;
        for (qsizetype j = i; j < i + 8; ++j)
            if (Quoting.table[bytes[j]])
                return true;
    }
    for (; i < size; ++i)
        if (Quoting.table[bytes[i]])
            return true;
    return false;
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
    // after drain() the file's error string tells why.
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
            const bool written = m_file.write(chunk.data, chunk.size) == chunk.size;
            lock.lock();
            m_writing = false;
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
    bool m_quit = false;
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

    // A row none of whose cells needs quotes, which fits into the room left and whose bytes may be read 16
    // past its end: each cell of up to 16 bytes is copied as two words, then its separator or the line's end
    // (`after` of the last cell: two readable bytes, of which afterSize count).
    void putPlainRow(const FlatTable::RowView& row, char separator, const char* after, qsizetype afterSize) {
        const char* from = row.bytes;
        char* to = m_buffer + m_used;
        for (int col = 0; col < row.cols; ++col) {
            const std::uint32_t size = row.cellSize(col);
            if (size <= 16)
                std::memcpy(to, from, 16); // into the chunk's slack where the cell is shorter
            else
                std::memcpy(to, from, size);
            from += size;
            to += size;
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
    // end, `after`: two readable bytes, of which afterSize count), and checked for bytes that call for quotes as them.
    // False, having done nothing, for any other cell and for one that needs quotes.
    bool putShort(const char* text, qsizetype size, const char* after, qsizetype afterSize, const char* readEnd,
                  bool csv) {
        if (size > 16 || readEnd - text < 16 || ResultChunkBytes - m_used < size + afterSize)
            return false;
        std::uint64_t words[2];
        std::memcpy(words, text, sizeof words);
        if (csv) {
            // Bytes past the cell read as a letter.
            constexpr std::uint64_t Letters = 0x4141414141414141ULL;
            const std::uint64_t keep0 = size >= 8 ? ~0ULL : (1ULL << (8 * size)) - 1;
            const std::uint64_t keep1 = size >= 16 ? ~0ULL : size <= 8 ? 0 : (1ULL << (8 * (size - 8))) - 1;
            if ((mayNeedQuotes((words[0] & keep0) | (Letters & ~keep0)) ||
                 mayNeedQuotes((words[1] & keep1) | (Letters & ~keep1))) &&
                needsQuotes(text, size))
                return false;
        }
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
    // A field in quotes, its quotes doubled.
    void putQuoted(const char* text, qsizetype size) {
        put('"');
        const char* const end = text + size;
        while (text < end) {
            const auto* quote = static_cast<const char*>(std::memchr(text, '"', static_cast<std::size_t>(end - text)));
            const char* const stop = quote ? quote + 1 : end;
            put(text, stop - text);
            if (quote)
                put('"');
            text = stop;
        }
        put('"');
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

    [[noreturn]] void throwWriteError() const {
        throw ResultFileError(
            QStringLiteral("Unable to write file \"%1\": %2").arg(m_file.fileName(), m_file.errorString()));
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

QString resultRowsNote(qsizetype written, qsizetype rows) {
    return QStringLiteral("Записано строк: %1 из %2").arg(written).arg(rows);
}

void writeResultFile(const FlatTable& table, const QString& fileName, ResultFormat format) {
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
        qsizetype row = 0;
        // The arena's end: the last cell's.
        const QByteArrayView last = table.cell(cols - 1, rows - 1);
        const char* const readEnd = last.data() + last.size();
        table.forEachRow([&](const FlatTable::RowView& cells) {
            qsizetype bytes = 0;
            for (int col = 0; col < cols; ++col)
                bytes += cells.cellSize(col);
            // What the row takes when no cell needs quotes.
            const qsizetype plain = bytes + (cols - 1) + lineEnd.size();
            out.reserve(plain);
            if (out.room() >= plain && readEnd - cells.bytes >= bytes + 16 &&
                !(csv && needsQuotes(cells.bytes, bytes))) {
                out.putPlainRow(cells, separator[0], lineEnd.data(), lineEnd.size());
            } else {
                const char* at = cells.bytes;
                for (int col = 0; col < cols; ++col) {
                    const qsizetype size = cells.cellSize(col);
                    const bool ends = col + 1 == cols;
                    const char* const after = ends ? lineEnd.data() : separator;
                    const qsizetype afterSize = ends ? lineEnd.size() : 1;
                    if (!out.putShort(at, size, after, afterSize, readEnd, csv)) {
                        if (csv && needsQuotes(at, size))
                            out.putQuoted(at, size);
                        else
                            out.put(at, size);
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
            throw ResultFileError(QStringLiteral("Unable to write file \"%1\": %2")
                                      .arg(fileName, QString::fromLocal8Bit(std::strerror(errno))));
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
