#pragma once

#include "core/MessageError.h"
#include "core/WorkerAction.h"
#include "core/table/FlatTable.h"

#include <QString>

// How a result is written to a file.
// Both read back by LOAD DATA to the same values (the user guide gives the statements).
enum class ResultFormat {
    Csv, // comma, CR LF; SQL NULL the bare word NULL; a field holding a comma, quote, CR or LF, or that is the
         // word NULL, quoted, its quotes doubled
    Tabs // tab, LF; SQL NULL \N; NUL, tab, LF, CR and backslash escaped as \0, \t, \n, \r, \\ (LOAD DATA's defaults)
};

// Tabs for a name ending in .tsv or .txt (any case), otherwise Csv.
[[nodiscard]] ResultFormat resultFormatFor(const QString& fileName);

// Why a result file was not written; the file of that name, if any, is as it was.
class ResultFileError : public MessageError {
public:
    using MessageError::MessageError;
};

// Bytes gathered before each write to the file: small enough that a chunk is still in the processor's cache
// when the file takes it.
inline constexpr qsizetype ResultChunkBytes = 1 << 18;

// Writes every row of the table (row 0, the field names, first), every cell whole as its UTF-8 bytes, into a
// file beside the named one that takes its name only once it is complete. Streamed from the table in chunks,
// never built whole. On an action's worker it reports the rows written and stops when asked; a stop, or any
// failure, leaves the named file untouched and throws ResultFileError.
void writeResultFile(const FlatTable& table, const QString& fileName, ResultFormat format);

// Column 0 and columns firstCol to lastCol (none when firstCol > lastCol) of the field names' row and of rows
// firstRow to lastRow, as a tab-separated file holds them: what the grid's Copy gives. With bytesAsHex, a value
// that is not UTF-8 text is written as 0x and its bytes' hex digits, for a clipboard's plain text.
[[nodiscard]] QByteArray tabSeparatedRows(const FlatTable& table, int firstRow, int lastRow, int firstCol, int lastCol,
                                          bool bytesAsHex);

// Appends one field as a file of the format writes it (SQL NULL, quotes or escapes as that format says).
void appendResultField(QByteArray& out, QByteArrayView value, bool null, ResultFormat format);

// The progress window's line for rows written so far out of the result's rows (field names not counted).
[[nodiscard]] QString resultRowsNote(qsizetype written, qsizetype rows);

// Writing a result file on a worker. A stop raises the flag the writer reads between chunks; the writer then
// drops the unfinished file, so the action waits for it rather than giving it up.
class ResultSaveAction final : public WorkerAction {
    Q_OBJECT
public:
    ResultSaveAction() = default;
    [[nodiscard]] QString doing() const override;
    [[nodiscard]] QString title() const override { return QStringLiteral("Сохранение результата"); }

protected:
    bool beginStop() override { return false; }
};
