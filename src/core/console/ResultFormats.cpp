/*
 * Turns a chosen set of rows and columns of a table into one block of text: tab-separated, CSV,
 * INSERT statements, JSON or Markdown. copyRows makes a Copier for a single run, which writes what
 * precedes the rows, then the rows in span order, then what closes them, all into one growing
 * buffer. Row 0 of the table supplies the field names. Delimited fields go through
 * appendResultField, so they match a saved result file; the other formats use the escaping helpers
 * at the top. A stop request is noticed between rows and ends the run with an exception, so no
 * partial text is returned.
 */
#include "core/console/ResultFormats.h"

#include "core/console/ResultFile.h"

#include <QByteArrayView>

namespace {

// Rows between two looks at a stop and two reports to the progress window.
constexpr int RowsPerLook = 4096;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Two upper-case digits a byte, with no prefix: the caller adds 0x or X'…'. The buffer grows once,
// and the write pointer is taken after that because resizing may move the data.
void appendHex(QByteArray& out, QByteArrayView bytes) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    const qsizetype at = out.size();
    out.resize(at + 2 * bytes.size());
    char* to = out.data() + at;
    for (const char b : bytes) {
        // Plain char may be signed; without the cast a byte such as 0xAF could give a negative
        // index instead of A and F.
        const auto c = static_cast<unsigned char>(b);
        *to++ = Digits[c >> 4];
        *to++ = Digits[c & 15];
    }
}

// A backtick inside the name is doubled so that it doesn't end the identifier: a`b becomes `a``b`.
void appendIdentifier(QByteArray& out, QByteArrayView name) {
    out += '`';
    for (const char c : name) {
        if (c == '`')
            out += '`';
        out += c;
    }
    out += '`';
}

// A text as a quoted literal, escaped as the server reads it by default.
void appendSqlString(QByteArray& out, QByteArrayView text) {
    out += '\'';
    for (const char c : text) {
        switch (c) {
        case '\0':
            out += "\\0";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\x1a':
            out += "\\Z";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    out += '\'';
}

void appendJsonString(QByteArray& out, QByteArrayView text) {
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7f) {
            static constexpr char Digits[] = "0123456789abcdef";
            const char escape[6] = {'\\', 'u', '0', '0', Digits[u >> 4], Digits[u & 15]};
            out.append(escape, 6);
        } else {
            out += c;
        }
    }
    out += '"';
}

// A raw pipe would end the cell and a raw line break would end the table row, so the one is
// escaped and the other becomes <br>. CR LF counts as a single break: a, CR, LF, b gives a<br>b.
void appendMarkdownCell(QByteArray& out, QByteArrayView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '|' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\r' || c == '\n') {
            out += "<br>";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += c;
        }
    }
}

bool isNumber(ColumnKind kind) {
    return kind == ColumnKind::Decimal || kind == ColumnKind::Float;
}

// A value that is to be written as bytes: a binary column's, or bytes that are no UTF-8 text.
bool asBytes(const FlatTable& table, int col, QByteArrayView value) {
    // The column's kind decides first, so abc in a binary column is still written as bytes:
    // X'616263' in an INSERT, YWJj in JSON. Callers test for NULL before asking.
    return table.columnKind(col) == ColumnKind::Binary || !value.isValidUtf8();
}

class Copier {
public:
    Copier(const FlatTable& table, const CopySpan& span, CopyFormat format, bool bytesAsHex)
        : m_table(table), m_span(span), m_format(format), m_bytesAsHex(bytesAsHex) {}

    // Good for one call only, since the buffer is moved out at the end. head must come before the
    // rows because it also builds the INSERT prefix they repeat.
    QByteArray run() {
        head();
        for (int i = 0; i < m_span.rowCount; ++i) {
            // True at i = 0 as well, so a stop already requested ends the copy before the first
            // row; 10000 rows are checked at 0, 4096 and 8192.
            if (i % RowsPerLook == 0) {
                WorkerAction::reportNote(QStringLiteral("Скопировано строк: %1 из %2").arg(i).arg(m_span.rowCount));
                if (WorkerAction::stopRequestedHere())
                    throw CopyStoppedError();
            }
            row(m_span.tableRow(i), i);
        }
        tail();
        return std::move(m_out);
    }

private:
    [[nodiscard]] QByteArrayView name(int col) const { return m_table.cell(col, 0); }

    void head() {
        switch (m_format) {
        case CopyFormat::Tabs:
        case CopyFormat::Csv:
            // The names take the same path as data, so a name holding a separator is quoted or
            // escaped like any value.
            row(0, -1);
            break;
        case CopyFormat::Json:
            m_out += '[';
            break;
        case CopyFormat::Markdown:
            m_out += '|';
            for (const int col : m_span.cols) {
                m_out += ' ';
                appendMarkdownCell(m_out, name(col));
                m_out += " |";
            }
            m_out += "\n|";
            for (std::size_t c = 0; c < m_span.cols.size(); ++c)
                m_out += " --- |";
            m_out += '\n';
            break;
        case CopyFormat::Insert: {
            const QByteArray& table = m_table.sourceTable();
            m_insert = "INSERT INTO ";
            // With no source table known, table_name stands in so that the statement keeps its
            // shape.
            appendIdentifier(m_insert, table.isEmpty() ? QByteArrayView("table_name") : QByteArrayView(table));
            m_insert += " (";
            for (std::size_t c = 0; c < m_span.cols.size(); ++c) {
                if (c > 0)
                    m_insert += ", ";
                appendIdentifier(m_insert, name(m_span.cols[c]));
            }
            m_insert += ") VALUES (";
            break;
        }
        }
    }

    // With no rows the opening bracket is closed at once, giving []; otherwise the last object
    // still needs its line ended.
    void tail() {
        if (m_format == CopyFormat::Json)
            m_out += m_span.rowCount > 0 ? "\n]\n" : "]\n";
    }

    // One row; index -1 for the field names' row of the delimited formats.
    void row(int tableRow, int index) {
        switch (m_format) {
        case CopyFormat::Tabs:
        case CopyFormat::Csv: {
            const bool csv = m_format == CopyFormat::Csv;
            const ResultFormat format = csv ? ResultFormat::Csv : ResultFormat::Tabs;
            bool first = true;
            for (const int col : m_span.cols) {
                if (!first)
                    m_out += csv ? ',' : '\t';
                first = false;
                const QByteArrayView value = m_table.cell(col, tableRow);
                const bool null = m_table.isNull(col, tableRow);
                // Only the bytes count in this test, not the column's kind: readable text in a
                // binary column stays text. Hex digits contain no separator or quote, so they
                // bypass appendResultField.
                if (m_bytesAsHex && !null && !value.isValidUtf8()) {
                    m_out += "0x";
                    appendHex(m_out, value);
                } else {
                    appendResultField(m_out, value, null, format);
                }
            }
            m_out += csv ? "\r\n" : "\n";
            break;
        }
        case CopyFormat::Insert:
            m_out += m_insert;
            for (std::size_t c = 0; c < m_span.cols.size(); ++c) {
                if (c > 0)
                    m_out += ", ";
                const int col = m_span.cols[c];
                const QByteArrayView value = m_table.cell(col, tableRow);
                // NULL is tested first, so it stays distinct from an empty value, which comes out
                // as '' or, in a binary column, X''.
                if (m_table.isNull(col, tableRow)) {
                    m_out += "NULL";
                } else if (asBytes(m_table, col, value)) {
                    m_out += "X'";
                    appendHex(m_out, value);
                    m_out += '\'';
                } else if (isNumber(m_table.columnKind(col)) && isSqlNumber(value)) {
                    // The digits are copied as they stand, never converted, so 1.10 keeps its zero
                    // and long decimals lose nothing.
                    m_out += value;
                } else {
                    appendSqlString(m_out, value);
                }
            }
            m_out += ");\n";
            break;
        case CopyFormat::Json:
            // The comma goes before each object but the first, so none trails the last. The test
            // uses the position in the span, as the first copied row may be any row of the table.
            m_out += index == 0 ? "\n  {" : ",\n  {";
            for (std::size_t c = 0; c < m_span.cols.size(); ++c) {
                if (c > 0)
                    m_out += ", ";
                const int col = m_span.cols[c];
                const QByteArrayView key = name(col);
                // Keys have no column kind to consult, so only bytes that aren't UTF-8 turn a name
                // into Base64.
                if (key.isValidUtf8())
                    appendJsonString(m_out, key);
                else
                    appendJsonString(m_out, QByteArray(key.data(), key.size()).toBase64());
                m_out += ": ";
                const QByteArrayView value = m_table.cell(col, tableRow);
                if (m_table.isNull(col, tableRow))
                    m_out += "null";
                else if (asBytes(m_table, col, value))
                    appendJsonString(m_out, QByteArray(value.data(), value.size()).toBase64());
                else if (isNumber(m_table.columnKind(col)) && isJsonNumber(value))
                    m_out += value;
                else
                    appendJsonString(m_out, value);
            }
            m_out += '}';
            break;
        case CopyFormat::Markdown:
            m_out += '|';
            for (const int col : m_span.cols) {
                m_out += ' ';
                const QByteArrayView value = m_table.cell(col, tableRow);
                if (m_table.isNull(col, tableRow)) {
                    m_out += "*NULL*";
                } else if (asBytes(m_table, col, value)) {
                    m_out += "0x";
                    appendHex(m_out, value);
                } else {
                    appendMarkdownCell(m_out, value);
                }
                m_out += " |";
            }
            m_out += '\n';
            break;
        }
    }

    // Digits, a sign, a point and an exponent only: what may stand unquoted in a statement.
    static bool isSqlNumber(QByteArrayView text) {
        // An empty value left unquoted would put nothing between two commas.
        if (text.isEmpty())
            return false;
        for (const char c : text)
            if (!isDigit(c) && c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E')
                return false;
        // The first character matters too: -5 and .5 pass, while e5, which would read as a name,
        // and a lone minus are quoted.
        return isDigit(text.front()) || (text.size() > 1 && (text.front() == '-' || text.front() == '.'));
    }

    // Both references must outlive the run; nothing is copied from them up front.
    const FlatTable& m_table;
    const CopySpan& m_span;
    const CopyFormat m_format;
    // Read only for the two delimited formats; the others choose bytes or text through asBytes.
    const bool m_bytesAsHex;
    QByteArray m_insert; // INSERT INTO `t` (…) VALUES (
    QByteArray m_out;
};

} // namespace

// Follows the JSON grammar, which is stricter than SQL's: no leading plus, no bare point, no extra
// leading zeros. For 007 the scan takes one 0, finds neither point nor exponent, and stops at 1 of
// 3 characters, so the value is refused and the copier writes it as a string. -0.5e3 is read to
// its end and accepted.
bool isJsonNumber(QByteArrayView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && text[i] == '-')
        ++i;
    if (i >= n || !isDigit(text[i]))
        return false;
    if (text[i] == '0')
        ++i;
    else
        while (i < n && isDigit(text[i]))
            ++i;
    if (i < n && text[i] == '.') {
        ++i;
        if (i >= n || !isDigit(text[i]))
            return false;
        while (i < n && isDigit(text[i]))
            ++i;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (i >= n || !isDigit(text[i]))
            return false;
        while (i < n && isDigit(text[i]))
            ++i;
    }
    return i == n;
}

QByteArray copyRows(const FlatTable& table, const CopySpan& span, CopyFormat format, bool bytesAsHex) {
    return Copier(table, span, format, bytesAsHex).run();
}
