#include "core/ResultFile.h"

#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Bytes that make a CSV field need quotes.
struct CsvSpecials {
    bool table[256] = {};
    constexpr CsvSpecials() {
        for (const unsigned char c : {',', '"', '\r', '\n'})
            table[c] = true;
    }
};
constexpr CsvSpecials Specials;

bool needsQuotes(const char* text, qsizetype size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (qsizetype i = 0; i < size; ++i)
        if (Specials.table[bytes[i]])
            return true;
    return false;
}

// Gathers the file's bytes in one chunk and hands each full chunk to the file; between chunks it tells the
// progress window how far it is and looks whether a stop was asked for.
class ChunkWriter {
public:
    ChunkWriter(QSaveFile& file, qsizetype rows)
        : m_file(file), m_rows(rows), m_buffer(std::make_unique<char[]>(ResultChunkBytes)) {
        WorkerAction::reportNote(resultRowsNote(0, rows));
    }

    void put(const char* text, qsizetype size) {
        if (size <= ResultChunkBytes - m_used) {
            std::memcpy(m_buffer.get() + m_used, text, static_cast<std::size_t>(size));
            m_used += size;
            return;
        }
        while (size > 0) {
            if (m_used == ResultChunkBytes)
                flush();
            const qsizetype part = std::min(size, ResultChunkBytes - m_used);
            std::memcpy(m_buffer.get() + m_used, text, static_cast<std::size_t>(part));
            m_used += part;
            text += part;
            size -= part;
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
    // The data row now being written (0 while the field names are).
    void setRow(qsizetype row) { m_row = row; }

    void flush() {
        if (m_used > 0 && m_file.write(m_buffer.get(), m_used) != m_used)
            throw ResultFileError(
                QStringLiteral("Unable to write file \"%1\": %2").arg(m_file.fileName(), m_file.errorString()));
        m_used = 0;
        WorkerAction::reportNote(resultRowsNote(std::max<qsizetype>(0, m_row - 1), m_rows));
        if (WorkerAction::stopRequestedHere())
            throw ResultFileError(
                QStringLiteral("сохранение остановлено, файл \"%1\" не изменён").arg(m_file.fileName()));
    }

private:
    QSaveFile& m_file;
    qsizetype m_rows;
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_used = 0;
    qsizetype m_row = 0;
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
    ChunkWriter out(file, std::max(0, rows - 1));
    try {
        const bool csv = format == ResultFormat::Csv;
        const char separator = csv ? ',' : '\t';
        for (int row = 0; row < rows; ++row) {
            out.setRow(row);
            for (int col = 0; col < cols; ++col) {
                if (col > 0)
                    out.put(separator);
                const QByteArrayView cell = table.cell(col, row);
                if (csv && needsQuotes(cell.data(), cell.size()))
                    out.putQuoted(cell.data(), cell.size());
                else
                    out.put(cell.data(), cell.size());
            }
            if (csv)
                out.put("\r\n", 2);
            else
                out.put('\n');
        }
        out.setRow(rows);
        out.flush();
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
