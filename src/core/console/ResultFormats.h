#pragma once

#include "core/MessageError.h"
#include "core/WorkerAction.h"
#include "core/table/FlatTable.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// The forms a part of a result is copied in.
enum class CopyFormat {
    Tabs,    // what Copy gives: tab-separated lines, the field names first (ResultFormat::Tabs)
    Csv,     // as the CSV file is written, the field names first (ResultFormat::Csv)
    Insert,  // one INSERT statement a row, for the result's table or `table_name`
    Json,    // an array of objects, one a row, keyed by the field names
    Markdown // a table: the field names as its header
};

// The part of a result to copy: columns in their order (table columns; 0 is the first field), and rowCount
// rows, the i-th being table row tableRow(i) (rows from 1: row 0 holds the field names).
struct CopySpan {
    std::vector<int> cols;
    int rowCount = 0;
    std::function<int(int)> tableRow;
};

// A copy stopped part-way; nothing was copied.
class CopyStoppedError : public MessageError {
public:
    CopyStoppedError() : MessageError(QStringLiteral("копирование остановлено")) {}
};

// The span's rows in the format, appended row by row to one buffer. Values:
// - Tabs and Csv: as the result's files hold them; with bytesAsHex a value that is not UTF-8 is 0x and its hex
//   digits instead (for a clipboard's plain text);
// - Insert: NULL as NULL, numbers as they are, binary values (and bytes that are not UTF-8) as X'…', other values
//   quoted with ', \, NUL, LF, CR and Ctrl+Z escaped as the server reads them; identifiers in backticks;
// - Json: null, numbers as numbers (a value that is not a JSON number stays a string), binary values (and bytes
//   that are not UTF-8) as their Base64 text, other values as strings;
// - Markdown: | and \ escaped, line breaks as <br>, NULL as *NULL*, binary values as 0x and hex digits.
// On an action's worker it reports the rows done and throws CopyStoppedError once a stop is asked for.
[[nodiscard]] QByteArray copyRows(const FlatTable& table, const CopySpan& span, CopyFormat format,
                                  bool bytesAsHex = false);

// Whether a value is a number as JSON writes one.
[[nodiscard]] bool isJsonNumber(QByteArrayView text);

// Copying a large part of a result on a worker.
class ResultCopyAction final : public WorkerAction {
    Q_OBJECT
public:
    ResultCopyAction() = default;
    [[nodiscard]] QString doing() const override { return QStringLiteral("Копирование результата…"); }
    [[nodiscard]] QString title() const override { return QStringLiteral("Копирование результата"); }

protected:
    // The copy reads the grid's table in place: the action waits for it to see the stop and end.
    bool beginStop() override { return false; }
};
