// The SQL scanner and splitter without a server: where statements start and end, whatever pieces the
// input comes in, which servers run a statement of executable comments, and the statement under a caret.
#include "core/sql/SqlScanner.h"
#include "core/sql/SqlSplitter.h"

#include <QTest>

namespace {

// Bytes of a literal, NULs included.
template <std::size_t N> QByteArray bytes(const char (&literal)[N]) {
    // N counts the NUL that ends the literal, so one is taken off: "a\0b" has N = 4 and gives 3
    // bytes. The explicit length matters, as a QByteArray made from the pointer alone would stop
    // at the first NUL.
    return QByteArray(literal, N - 1);
}

// A statement as the cases write it: "line:text"; a command or fault "line:#kind argument".
QByteArray described(const SqlSplitter::Statement& statement) {
    // Indexed by the number of the SqlCommand value, so the order must follow the enum; a command
    // added there needs its name at the same place here.
    static const char* const names[] = {"",          "use",         "source", "charset",  "quit", "sandbox", "nodelim",
                                        "backslash", "unsupported", "inside", "unclosed", "nul",  "utf16"};
    const QByteArray line = QByteArray::number(statement.line) + ':';
    if (statement.command == SqlCommand::None)
        return line + statement.text.toByteArray();
    QByteArray out = line + '#' + names[int(statement.command)];
    if (!statement.argument.isEmpty())
        out += ' ' + statement.argument.toByteArray();
    return out;
}

// Splits the input given in pieces of the size (0: whole), reading each statement as soon as it is there.
QByteArrayList splitInPieces(const QByteArray& input, qsizetype pieceSize) {
    SqlSplitter splitter;
    QByteArrayList out;
    // Size 0 takes the whole input in one step. The floor of 1 keeps the step positive for an
    // empty input, where the loop does not run at all and only finish() is tested.
    const qsizetype step = pieceSize > 0 ? pieceSize : std::max<qsizetype>(input.size(), 1);
    for (qsizetype at = 0; at < input.size(); at += step) {
        // The last piece may be shorter, as sliced() must stay inside the input: 10 bytes in steps
        // of 7 give 7 and then 3.
        splitter.append(QByteArrayView(input).sliced(at, std::min(step, input.size() - at)));
        // Everything that is complete is read before the next piece is added. The description
        // copies the bytes, so the list does not depend on what the splitter keeps.
        while (const auto statement = splitter.next())
            out << described(*statement);
    }
    // Only now can the splitter know that no more input follows. The second loop collects what had
    // to wait for that, such as a last statement without a delimiter.
    splitter.finish();
    while (const auto statement = splitter.next())
        out << described(*statement);
    return out;
}

// Owns its bytes, unlike SqlToken, which gives only offsets into the current piece and so would
// mean nothing once the next piece is set.
struct Token {
    SqlTokenKind kind;
    QByteArray text;
    bool operator==(const Token& other) const { return kind == other.kind && text == other.text; }
};

// The tokens of the input given in pieces of the size; the undecided rest of a piece starts the next one,
// and the parts of a token cut by a piece's end are joined again.
QList<Token> tokensInPieces(const QByteArray& input, qsizetype pieceSize) {
    // The piece size must be at least 1 for an input that is not empty; with 0 the position would
    // never reach the end and the loop would not stop.
    SqlScanner scanner;
    QList<Token> tokens;
    bool joinNext = false;
    QByteArray carried;
    qsizetype at = 0;
    while (true) {
        const qsizetype take = std::min(pieceSize, input.size() - at);
        // The scanner is given a raw pointer into this array, so the array has to live until the
        // inner loop is done with it.
        const QByteArray piece = carried + input.mid(at, take);
        at += take;
        // The flag tells the scanner that nothing follows, so it need not hold back an ending that
        // more bytes could change.
        const bool last = at == input.size();
        scanner.setInput(piece.constData(), piece.size(), last);
        SqlToken token;
        while (scanner.next(token)) {
            // Token offsets count from the start of this piece, carried bytes included, and not
            // from the start of the input.
            const QByteArray text = piece.mid(token.begin, token.end - token.begin);
            // Equal kinds alone are no reason to join: 'a''b' is two quoted tokens side by side.
            // Only the open flag of the token before tells a cut token from two neighbours.
            if (joinNext && !tokens.isEmpty() && tokens.last().kind == token.kind)
                tokens.last().text += text;
            else
                tokens.push_back({token.kind, text});
            joinNext = token.open;
        }
        // What lies behind the scanner's position was not given out as a token; dropping it here
        // would lose bytes at a piece's end.
        carried = piece.mid(scanner.position());
        if (last)
            return tokens;
    }
}

} // namespace

namespace QTest {
// Lets a failed comparison print the kind's number and the text instead of nothing useful. It must
// be a specialization inside the QTest namespace to be found, and Qt Test frees the returned
// string.
template <> char* toString(const Token& token) {
    return QTest::toString(QByteArray::number(int(token.kind)) + ':' + token.text);
}
} // namespace QTest

// Most cases are table rows: an input and what must come out, written in the short form that
// described() produces. One test function then runs each row in several ways, so a new rule of the
// syntax usually needs a new row and no new code. The last tests drive the splitter directly, for
// its memory use, changing quoting rules, server versions and the caret.
class TestSqlSplit : public QObject {
    Q_OBJECT

private slots:
    // The number before the colon is the line, counted from 1, where the statement's own text
    // starts, not where its delimiter stands. Blanks and plain comments at both ends are not part
    // of the text.
    void statements_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArrayList>("statements");

        // Quotes.
        QTest::newRow("plain") << QByteArray("SELECT 1;SELECT 2;") << QByteArrayList{"1:SELECT 1", "1:SELECT 2"};
        QTest::newRow("last without a delimiter")
            << QByteArray("SELECT 1;\n  SELECT 2  \n") << QByteArrayList{"1:SELECT 1", "2:SELECT 2"};
        QTest::newRow("single quotes") << QByteArray("SELECT 'a;b';") << QByteArrayList{"1:SELECT 'a;b'"};
        // Without the C++ escapes the input reads 'a\';b', 'c\\';SELECT 2. The first backslash
        // keeps the string open; in the second string the backslash is itself escaped, so the
        // quote closes it and the semicolon splits.
        QTest::newRow("backslash escape") << QByteArray("SELECT 'a\\';b', 'c\\\\';SELECT 2")
                                          << QByteArrayList{"1:SELECT 'a\\';b', 'c\\\\'", "1:SELECT 2"};
        QTest::newRow("doubled quote") << QByteArray("SELECT 'it''s;';") << QByteArrayList{"1:SELECT 'it''s;'"};
        QTest::newRow("double quotes") << QByteArray("SELECT \"a;\\\";b\", \"x\"\";\";")
                                       << QByteArrayList{"1:SELECT \"a;\\\";b\", \"x\"\";\""};
        // The first name ends right after its backslash, so the next semicolon splits. The doubled
        // backtick in the second name keeps it open, so the semicolon there does not.
        QTest::newRow("backticks take no escapes")
            << QByteArray("SELECT `a\\`;SELECT `b``;c`;") << QByteArrayList{"1:SELECT `a\\`", "1:SELECT `b``;c`"};
        QTest::newRow("quotes inside other quotes")
            << QByteArray("SELECT '\"`;', \"'`;\", `'\";`;") << QByteArrayList{"1:SELECT '\"`;', \"'`;\", `'\";`"};
        QTest::newRow("string over lines")
            << QByteArray("SELECT 'a;\nb;\nc';\nSELECT 2;") << QByteArrayList{"1:SELECT 'a;\nb;\nc'", "4:SELECT 2"};
        // A NUL inside a string is data and passes through unchanged, while one outside a string
        // is reported as a fault further down. The expected text needs bytes() as well, or it
        // would end at the NUL.
        QTest::newRow("bytes that are not UTF-8")
            << bytes("INSERT INTO t VALUES ('\xff\xfe;\x80\\'\0;', 0x00);SELECT 2")
            << QByteArrayList{bytes("1:INSERT INTO t VALUES ('\xff\xfe;\x80\\'\0;', 0x00)"), "1:SELECT 2"};
        // An open string is still given out, with its semicolon and line break, since both belong
        // to the string. An open comment is reported as a fault instead.
        QTest::newRow("string never closed")
            << QByteArray("SELECT 1; SELECT 'abc;\n") << QByteArrayList{"1:SELECT 1", "1:SELECT 'abc;\n"};

        // Comments.
        QTest::newRow("dashes and a blank")
            << QByteArray("SELECT 1 -- c;\n, 2;") << QByteArrayList{"1:SELECT 1 -- c;\n, 2"};
        // Both are comments, but only the first has code after it and stays in the text. The
        // second stands at the end and is left out.
        QTest::newRow("dashes and a tab or a line break")
            << QByteArray("SELECT 1 --\tc;\n, 2 --\n;") << QByteArrayList{"1:SELECT 1 --\tc;\n, 2"};
        // In "--1" and "---" no blank follows the first two dashes, so they are operators and the
        // semicolon after them still splits.
        QTest::newRow("dashes without a blank are code")
            << QByteArray("SELECT 1 --1;SELECT 2 ---;") << QByteArrayList{"1:SELECT 1 --1", "1:SELECT 2 ---"};
        // The end of the input counts like a blank after the dashes. In pieces this is decided
        // only when the input is known to be over.
        QTest::newRow("dashes at the very end") << QByteArray("SELECT 1 --") << QByteArrayList{"1:SELECT 1"};
        QTest::newRow("hash") << QByteArray("SELECT 1 # c;\n, 2;") << QByteArrayList{"1:SELECT 1 # c;\n, 2"};
        QTest::newRow("block comment") << QByteArray("SELECT /* ; ' \" */ 1;/**/SELECT 2;")
                                       << QByteArrayList{"1:SELECT /* ; ' \" */ 1", "1:SELECT 2"};
        QTest::newRow("block comment over lines")
            << QByteArray("SELECT 1 /* a\n;\n*/ + 1;") << QByteArrayList{"1:SELECT 1 /* a\n;\n*/ + 1"};
        QTest::newRow("comments around a statement are left out")
            << QByteArray("-- head\n/* b */ SELECT 1 /* t */ ; # tail\n") << QByteArrayList{"2:SELECT 1"};
        QTest::newRow("statements of only comments")
            << QByteArray(";;\n-- x\n;\n/* y */;\n# z\n ; SELECT 1;") << QByteArrayList{"6:SELECT 1"};
        QTest::newRow("slash and star alone")
            << QByteArray("SELECT 4/2*1;SELECT 2 /;") << QByteArrayList{"1:SELECT 4/2*1", "1:SELECT 2 /"};

        // Executable comments.
        QTest::newRow("executable comment is code")
            << QByteArray("/*!40101 SET NAMES utf8mb4 */;\n/*M!100616 SET @a = 1 */ ;")
            << QByteArrayList{"1:/*!40101 SET NAMES utf8mb4 */", "2:/*M!100616 SET @a = 1 */"};
        // The semicolon inside is part of the comment's code and must reach the server with it;
        // splitting there would send two broken halves.
        QTest::newRow("executable comment stays whole")
            << QByteArray("SELECT 1 /*!50000 ; */ + 1;") << QByteArrayList{"1:SELECT 1 /*!50000 ; */ + 1"};
        // The first closing mark is inside a string and the second ends the inner comment. Only
        // the third closes the executable comment, and only the semicolon after it splits.
        QTest::newRow("quotes and comments inside an executable comment")
            << QByteArray("/*!40101 SET @a = '*/;' /* ; */ */;SELECT 2")
            << QByteArrayList{"1:/*!40101 SET @a = '*/;' /* ; */ */", "1:SELECT 2"};
        // A dump's first line has no delimiter: it goes with the next statement, and a server below the
        // version skips it there.
        QTest::newRow("the sandbox line of a dump")
            << QByteArray("/*M!999999\\- enable the sandbox mode */ \n-- MariaDB dump\n/*!40101 SET @a=1 */;")
            << QByteArrayList{"1:/*M!999999\\- enable the sandbox mode */ \n-- MariaDB dump\n/*!40101 SET @a=1 */"};
        // Three executable comments form a single statement up to the ;; delimiter. The lone
        // semicolons in the body are text, one of them inside quotes.
        QTest::newRow("a dump's trigger")
            << QByteArray("DELIMITER ;;\n/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER tr "
                          "BEFORE INSERT ON t FOR EACH ROW BEGIN SET NEW.a = ';'; END */;;\nDELIMITER ;\n")
            << QByteArrayList{"2:/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER tr BEFORE "
                              "INSERT ON t FOR EACH ROW BEGIN SET NEW.a = ';'; END */"};

        // DELIMITER.
        QTest::newRow("delimiter and back")
            << QByteArray("DELIMITER //\nCREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END//\nDELIMITER ;\nSELECT 3;")
            << QByteArrayList{"2:CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END", "4:SELECT 3"};
        QTest::newRow("any case, blanks before, the rest of the line ignored")
            << QByteArray("-- c\n  delimiter $$ junk\nSELECT 1$$\n\tDeLiMiTeR ;;\nSELECT 2; SELECT 3;;\ndelimiter ;\n"
                          "SELECT 4")
            << QByteArrayList{"3:SELECT 1", "5:SELECT 2; SELECT 3", "7:SELECT 4"};
        // A dollar sign may be part of a word, yet the delimiter wins: a$$ ends the statement
        // after the a. The single dollar in $b is no delimiter and stays.
        QTest::newRow("a delimiter right after a word")
            << QByteArray("DELIMITER $$\nSELECT a$$SELECT $b$$") << QByteArrayList{"2:SELECT a", "2:SELECT $b"};
        QTest::newRow("a delimiter that looks like a comment")
            << QByteArray("DELIMITER //\nSELECT 1//* x */\n//\nDELIMITER --\nSELECT 2--")
            << QByteArrayList{"2:SELECT 1", "2:* x */", "5:SELECT 2"};
        // The word stands at the start of a line but in the middle of a statement, so it is plain
        // text and the semicolon stays the delimiter.
        QTest::newRow("not at the start of a statement")
            << QByteArray("SELECT 1\nDELIMITER //\nSELECT 2;") << QByteArrayList{"1:SELECT 1\nDELIMITER //\nSELECT 2"};
        // Here the word starts a statement but not a line, so the old delimiter goes on splitting.
        // A comment before it on the line is enough to make it plain text.
        QTest::newRow("not at the start of a line")
            << QByteArray("SELECT 1; DELIMITER //\nSELECT 2//;/* c */ DELIMITER ;\nSELECT 3;")
            << QByteArrayList{"1:SELECT 1", "1:DELIMITER //\nSELECT 2//", "2:DELIMITER", "3:SELECT 3"};
        // The fault takes its own line and the splitting goes on with the delimiter that was set
        // before.
        QTest::newRow("without a name the delimiter stays")
            << QByteArray("DELIMITER\nSELECT 1;\nDELIMITER \nSELECT 2;")
            << QByteArrayList{"1:#nodelim", "2:SELECT 1", "3:#nodelim", "4:SELECT 2"};
        // Quotes allow a blank in the name: "a b" is one delimiter and the x behind it is ignored.
        // It also cuts the word 2a, leaving SELECT 2.
        QTest::newRow("a quoted name loses its quotes")
            << QByteArray("DELIMITER ':'\nSELECT 1:\ndelimiter \"a b\" x\nSELECT 2a b\nDELIMITER `;;`\nSELECT 3;;")
            << QByteArrayList{"2:SELECT 1", "4:SELECT 2", "6:SELECT 3"};
        // Only quotes around the whole name are removed. The delimiter is a'b'c with its quotes,
        // and it is matched before the first quote could open a string.
        QTest::newRow("quotes inside a name stay")
            << QByteArray("DELIMITER a'b'c\nSELECT 1a'b'c") << QByteArrayList{"2:SELECT 1"};
        QTest::newRow("a backslash is refused, the delimiter stays")
            << QByteArray("DELIMITER \\\\\nSELECT 1;\n\\d a\\b\nSELECT 2;")
            << QByteArrayList{"1:#backslash", "2:SELECT 1", "3:#backslash", "4:SELECT 2"};
        QTest::newRow("a word that only starts like it")
            << QByteArray("DELIMITERS;\ndelimit 1;") << QByteArrayList{"1:DELIMITERS", "2:delimit 1"};
        // Setting a delimiter gives out nothing by itself, and a line that ends with the input
        // instead of a line break is no fault.
        QTest::newRow("delimiter line at the very end")
            << QByteArray("SELECT 1;\nDELIMITER //") << QByteArrayList{"1:SELECT 1"};

        // The client's own commands.
        QTest::newRow("\\d sets the delimiter") << QByteArray("\\d //\nSELECT 1; SELECT 2//\n\\d ;\nSELECT 3;")
                                                << QByteArrayList{"2:SELECT 1; SELECT 2", "4:SELECT 3"};
        // \c throws away what was read of the current statement, so SELECT 3 never appears. The \g
        // and the semicolon at the end have nothing before them and send nothing.
        QTest::newRow("\\g and \\G send, \\c drops")
            << QByteArray("SELECT 1 \\g SELECT 2\\G\nSELECT 3 \\c SELECT 4;\\g;")
            << QByteArrayList{"1:SELECT 1", "1:SELECT 2", "2:SELECT 4"};
        QTest::newRow("backslashes in strings and comments are text")
            << QByteArray("SELECT '\\g', \"\\c\", `\\q` /* \\x */ -- \\d\n;")
            << QByteArrayList{"1:SELECT '\\g', \"\\c\", `\\q`"};
        // The text before \q comes out first and the quit after it; the SELECT behind it is never
        // given out.
        QTest::newRow("\\q sends the statement before it")
            << QByteArray("SELECT 1 \\q SELECT 2;") << QByteArrayList{"1:SELECT 1", "1:#quit"};
        QTest::newRow("\\q alone") << QByteArray("SELECT 1;\n\\q\nSELECT 2;")
                                   << QByteArrayList{"1:SELECT 1", "2:#quit"};
        QTest::newRow("use, source, charset with or without the delimiter")
            << QByteArray(
                   "use db1\nUSE `db 2`;\n\\u db3 extra\nsource  a/b.sql ;\n\\. c.sql\ncharset utf8mb4;\n\\C latin1\n")
            << QByteArrayList{"1:#use db1",      "2:#use db 2",        "3:#use db3",       "4:#source a/b.sql",
                              "5:#source c.sql", "6:#charset utf8mb4", "7:#charset latin1"};
        // With a delimiter "quit" is an ordinary statement; with more words behind it "exit" is
        // refused. The refusal ends the splitting, so neither the bare quit nor SELECT 2 follows.
        QTest::newRow("quit and exit alone on their line")
            << QByteArray("SELECT 1;\nquit;\nexit now\nquit  \nSELECT 2;")
            << QByteArrayList{"1:SELECT 1", "2:quit", "3:#unsupported"};
        QTest::newRow("exit ends the input")
            << QByteArray("SELECT 1;\nexit\nSELECT 2;") << QByteArrayList{"1:SELECT 1", "2:#quit"};
        // Both conditions are needed: "use" starts a line inside a statement, "source" starts a
        // statement in the middle of a line, and both remain text.
        QTest::newRow("commands only where a statement starts a line")
            << QByteArray("SELECT 1,\nuse\n;SELECT 2; source x\n;")
            << QByteArrayList{"1:SELECT 1,\nuse", "3:SELECT 2", "3:source x"};
        QTest::newRow("a command word inside a longer word")
            << QByteArray("useful;\nsources;") << QByteArrayList{"1:useful", "2:sources"};
        QTest::newRow("other commands stop the splitting")
            << QByteArray("SELECT 1;\n\\x\nSELECT 2;") << QByteArrayList{"1:SELECT 1", "2:#unsupported"};
        // The whole statement is withheld, not just the command: neither its first half nor SELECT
        // 3 comes out after the fault.
        QTest::newRow("a command that takes the line, inside a statement")
            << QByteArray("SELECT 1 \\u db\n, 2;\nSELECT 3;") << QByteArrayList{"1:#inside"};
        // Both spellings give the same command, and the splitting goes on after it, unlike after a
        // quit or an unsupported command.
        QTest::newRow("the sandbox") << QByteArray("\\-\nsandbox\nSELECT 1;")
                                     << QByteArrayList{"1:#sandbox", "2:#sandbox", "3:SELECT 1"};

        // What must not reach the server in silence.
        QTest::newRow("an executable comment never closed")
            << QByteArray("SELECT 1;\n/*!99999 SET @x=1;\nSELECT 2;\n") << QByteArrayList{"1:SELECT 1", "2:#unclosed"};
        // The fault names the line where the comment opens, not the end of the input, where the
        // missing close is noticed.
        QTest::newRow("a comment never closed")
            << QByteArray("SELECT 1;\n\n/* SET @x=1;\nSELECT 2;\n") << QByteArrayList{"1:SELECT 1", "3:#unclosed"};
        QTest::newRow("a NUL between statements")
            << bytes("SELECT 1;\n\0\nSELECT 2;") << QByteArrayList{"1:SELECT 1", "2:#nul"};
        // Even in a comment, which would be left out anyway, the NUL ends the splitting: SELECT 2
        // does not come out.
        QTest::newRow("a NUL in a comment")
            << bytes("SELECT 1;\n-- a\0b\nSELECT 2;") << QByteArrayList{"1:SELECT 1", "2:#nul"};
        // The three bytes of the mark are dropped; left in place they would become part of the
        // first statement's text.
        QTest::newRow("a UTF-8 byte-order mark") << QByteArray("\xEF\xBB\xBFSELECT 1;") << QByteArrayList{"1:SELECT 1"};
        QTest::newRow("UTF-16 with its mark") << bytes("\xFF\xFES\0E\0L\0;\0") << QByteArrayList{"1:#utf16"};
        QTest::newRow("UTF-16 without a mark") << bytes("S\0E\0L\0;\0") << QByteArrayList{"1:#utf16"};
        // The UTF-32 mark is reported under the same name as UTF-16, so the three wide encodings
        // tested share one fault.
        QTest::newRow("UTF-32 big-endian") << bytes("\0\0\xFE\xFF\0\0\0S") << QByteArrayList{"1:#utf16"};

        // Line ends.
        QTest::newRow("CR LF") << QByteArray(
                                      "SELECT 1;\r\nSELECT 'a\r\nb' -- c;\r\n;\r\nDELIMITER //\r\nSELECT 3//\r\n")
                               << QByteArrayList{"1:SELECT 1", "2:SELECT 'a\r\nb'", "6:SELECT 3"};
        // No statement at all is expected here, not one with an empty text.
        QTest::newRow("empty") << QByteArray() << QByteArrayList{};
        QTest::newRow("blanks only") << QByteArray(" \n\t\r\n") << QByteArrayList{};
    }

    // The same statements whatever pieces the input comes in: a delimiter, a comment's start, an escape or
    // a DELIMITER line cut between two pieces at every place.
    void statements() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArrayList, statements);
        // 0 is the input whole, and 1 puts a cut between every two bytes. The other sizes cut at
        // other places and leave several bytes together on each side.
        for (const qsizetype piece : {0, 1, 2, 3, 5, 7, 13}) {
            const QByteArrayList got = splitInPieces(input, piece);
            // The message names the piece size, which a plain comparison of the lists would not
            // show. The parts are joined with a bar and read as Latin-1, so bytes that are not
            // UTF-8 can be printed too.
            QVERIFY2(got == statements,
                     qPrintable(QStringLiteral("pieces of %1: %2").arg(piece).arg(QString::fromLatin1(got.join('|')))));
        }
        // A text held whole, in UTF-16: the same statements at the same places (Latin-1 keeps each byte a unit).
        const QString text = QString::fromLatin1(input);
        QByteArrayList whole;
        // The spans count UTF-16 units. With Latin-1 each byte is exactly one unit, so the same
        // numbers cut the statement out of the byte input.
        for (const SqlSpan& span : splitSqlText(text))
            whole << input.mid(span.begin, span.end - span.begin);
        QByteArrayList texts;
        // Cuts off the line number: "1:SELECT 1" becomes "SELECT 1". The first colon is the right
        // one, as there are only digits before it; colons in the statement stay.
        for (const QByteArray& statement : statements)
            texts << statement.mid(statement.indexOf(':') + 1);
        // A text held whole has statements only: its commands and faults are the runner's, and a memo's
        // text has no byte-order mark.
        if (!input.startsWith("\xEF\xBB\xBF") &&
            std::none_of(texts.begin(), texts.end(), [](const QByteArray& t) { return t.startsWith('#'); }))
            QCOMPARE(whole, texts);
    }

    // What the highlighting will read: the kinds of the tokens, the same in pieces as whole.
    void tokens_data() {
        // The tokens of a row, put together, give back the input byte for byte: blanks, comments
        // and delimiters are tokens too, and nothing is skipped.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QList<Token>>("tokens");
        using K = SqlTokenKind;
        // A doubled quote is two quoted tokens side by side, not one string with an escape in it.
        // For splitting this makes no difference, as no delimiter fits between them.
        QTest::newRow("statement") << QByteArray("SELECT 'a''b', `c`;\n")
                                   << QList<Token>{
                                          {K::Word, "SELECT"},      {K::Blank, " "},     {K::SingleQuoted, "'a'"},
                                          {K::SingleQuoted, "'b'"}, {K::Symbol, ","},    {K::Blank, " "},
                                          {K::Backticked, "`c`"},   {K::Delimiter, ";"}, {K::Blank, "\n"}};
        // A line comment stops before the line feed but takes in the carriage return. The lone
        // dash at the end is a symbol, and a number counts as a word.
        QTest::newRow("comments") << QByteArray("-- a\n# b\r\n/* c */x -1")
                                  << QList<Token>{{K::LineComment, "-- a"},
                                                  {K::Blank, "\n"},
                                                  {K::LineComment, "# b\r"},
                                                  {K::Blank, "\n"},
                                                  {K::BlockComment, "/* c */"},
                                                  {K::Word, "x"},
                                                  {K::Blank, " "},
                                                  {K::Symbol, "-"},
                                                  {K::Word, "1"}};
        // The version digits belong to the opening token. The code inside gives the same kinds of
        // tokens as code outside, up to the closing token.
        QTest::newRow("executable comment") << QByteArray("/*!40101 SET @a=1*/ /*M! x */")
                                            << QList<Token>{{K::ExecOpen, "/*!40101"},
                                                            {K::Blank, " "},
                                                            {K::Word, "SET"},
                                                            {K::Blank, " "},
                                                            {K::Symbol, "@"},
                                                            {K::Word, "a"},
                                                            {K::Symbol, "="},
                                                            {K::Word, "1"},
                                                            {K::ExecClose, "*/"},
                                                            {K::Blank, " "},
                                                            {K::ExecOpen, "/*M!"},
                                                            {K::Blank, " "},
                                                            {K::Word, "x"},
                                                            {K::Blank, " "},
                                                            {K::ExecClose, "*/"}};
        // The command is one token with its name, up to the line break. After it ;; is a single
        // delimiter token, not two.
        QTest::newRow("delimiter line") << QByteArray("delimiter ;;\nSELECT 1;;")
                                        << QList<Token>{{K::DelimiterCommand, "delimiter ;;"},
                                                        {K::Blank, "\n"},
                                                        {K::Word, "SELECT"},
                                                        {K::Blank, " "},
                                                        {K::Word, "1"},
                                                        {K::Delimiter, ";;"}};
    }
    void tokens() {
        QFETCH(QByteArray, input);
        QFETCH(QList<Token>, tokens);
        for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(3), input.size()})
            QCOMPARE(tokensInPieces(input, piece), tokens);
    }

    // Only what was not given out yet is held: the statement being read and the rest of the last piece.
    void memoryFollowsTheLargestStatement() {
        SqlSplitter splitter;
        const QByteArray small = "INSERT INTO t VALUES (1, 'abc;def');\n";
        // 3 << 20 is 3,145,728 bytes of x, far more than one piece of 64 KiB, so this statement
        // has to be gathered over many pieces.
        const QByteArray big = "INSERT INTO t VALUES ('" + QByteArray(3 << 20, 'x') + "');\n";
        constexpr qsizetype Piece = 64 * 1024;
        QByteArray input;
        // The small statement has 37 bytes, so 100,000 of them make 3.7 million. That is already
        // more than the limit checked at the end, and a splitter that kept what it had given out
        // would fail.
        for (int i = 0; i < 100000; ++i)
            input += small;
        input += big;
        for (int i = 0; i < 100000; ++i)
            input += small;
        qsizetype mostHeld = 0;
        int count = 0;
        qsizetype longest = 0;
        for (qsizetype at = 0; at < input.size(); at += Piece) {
            splitter.append(QByteArrayView(input).sliced(at, std::min(Piece, input.size() - at)));
            // Measured right after a piece is added and before its statements are read, when the
            // most is held.
            mostHeld = std::max(mostHeld, splitter.heldBytes());
            while (const auto statement = splitter.next()) {
                ++count;
                longest = std::max(longest, statement->text.size());
            }
        }
        splitter.finish();
        // The last statement has its delimiter and was read in the loop; the line break after it
        // must not make another one.
        QVERIFY(!splitter.next());
        QCOMPARE(count, 200001);
        // The text is without its semicolon and line break, hence two bytes less.
        QCOMPARE(longest, big.size() - 2);
        QCOMPARE(splitter.inputBytes(), input.size());
        // The limit is the largest statement plus one piece, since a piece may bring the end of
        // one statement and many complete ones behind it.
        QVERIFY2(mostHeld <= big.size() + Piece, qPrintable(QString::number(mostHeld)));
    }

    // The quoting rules can change between statements, as the server's sql_mode does.
    void quotingFollowsTheServer() {
        SqlSplitter splitter;
        // All the text is in the splitter before the first statement is read. The test therefore
        // also shows that nothing is split ahead: a change of the rules must act on text already
        // held.
        splitter.append(
            "SELECT 'a\\';b';SELECT 'c\\';SELECT \"e\\\";SELECT \"g\\\";SELECT 'h\\';i';SELECT \"j\\\";k\";");
        splitter.finish();
        QCOMPARE(splitter.next()->text, QByteArrayView("SELECT 'a\\';b'"));
        // Without backslash escapes 'c\' is complete. Under the old rule its last quote would be
        // escaped and the string would run on into the next statements.
        splitter.setQuoting(false, false); // NO_BACKSLASH_ESCAPES
        QCOMPARE(splitter.next()->text, QByteArrayView("SELECT 'c\\'"));
        QCOMPARE(splitter.next()->text, QByteArrayView("SELECT \"e\\\""));
        // Escapes are on again, but a name takes none: "g\" ends at its second quote, while in
        // 'h\';i' the backslash keeps the string open.
        splitter.setQuoting(true, true); // ANSI_QUOTES: "..." is a name
        QCOMPARE(splitter.next()->text, QByteArrayView("SELECT \"g\\\""));
        QCOMPARE(splitter.next()->text, QByteArrayView("SELECT 'h\\';i'"));
        // Double quotes hold a string again, so the backslash escapes the quote inside and the
        // semicolon before the k does not split.
        splitter.setQuoting(true, false);
        QCOMPARE(splitter.next()->text, QByteArrayView("SELECT \"j\\\";k\""));
        QVERIFY(!splitter.next());
    }

    void serversThatRunAStatement_data() {
        QTest::addColumn<QByteArray>("statement");
        QTest::addColumn<bool>("onMariadb101119");
        QTest::addColumn<bool>("onMysql80030");
        // There is code outside the comment, so every server has something to run, whatever the
        // version inside asks for.
        QTest::newRow("plain code") << QByteArray("SELECT 1 /*!99999 +1 */") << true << true;
        QTest::newRow("no version") << QByteArray("/*! SELECT 1 */") << true << true;
        // A single digit is not read as a version but as the comment's code, so there is no
        // condition and both servers run it.
        QTest::newRow("too few digits to be a version") << QByteArray("/*!5 */") << true << true;
        QTest::newRow("old MySQL version") << QByteArray("/*!40101 SET NAMES utf8 */") << true << true;
        QTest::newRow("MySQL 5.7 and later") << QByteArray("/*!50700 SELECT 1 */") << false << true;
        // The comparison includes equality: 101119 runs on a server of just that version, and the
        // next row, one higher, does not. For MySQL 80030 both are too high.
        QTest::newRow("six digits at the server's") << QByteArray("/*!101119 SELECT 1 */") << true << false;
        QTest::newRow("six digits above") << QByteArray("/*!101120 SELECT 1 */") << false << false;
        QTest::newRow("MariaDB's own, five digits") << QByteArray("/*M!50700 SELECT 1 */") << true << true;
        QTest::newRow("the sandbox line") << QByteArray("/*M!999999\\- enable the sandbox mode */") << false << false;
        // The version would suit both servers, but with nothing inside there is no code to run.
        QTest::newRow("no code inside") << QByteArray("/*!40101 */") << false << false;
        // One comment that runs is enough: 101120 is above both servers, 40101 is below both.
        QTest::newRow("any comment that runs")
            << QByteArray("/*!101120 SET @a=1 */ /*!40101 , @b=2 */") << true << true;
    }
    void serversThatRunAStatement() {
        QFETCH(QByteArray, statement);
        QFETCH(bool, onMariadb101119);
        QFETCH(bool, onMysql80030);
        SqlSplitter splitter;
        splitter.append(statement);
        // The rows have no delimiter, so the statement comes out only after the end of the input
        // is declared.
        splitter.finish();
        const auto got = splitter.next();
        QVERIFY(got);
        // The splitter gives out the statement whole even when a server would skip it; whether to
        // run it is answered separately, by the version question below.
        QCOMPARE(got->text, QByteArrayView(statement));
        // The flag tells MariaDB from MySQL. It is needed besides the number, as the two servers
        // treat the same version in a comment differently.
        QCOMPARE(got->code.runsOn(101119, true), onMariadb101119);
        QCOMPARE(got->code.runsOn(80030, false), onMysql80030);
    }

    // The caret is marked "|" in the text; the statement expected is marked with [ ].
    void statementUnderTheCaret_data() {
        QTest::addColumn<QString>("marked");
        QTest::newRow("inside") << "SELECT 1; [SEL|ECT 2]; SELECT 3;";
        QTest::newRow("at its start") << "SELECT 1;[|SELECT 2];";
        QTest::newRow("at its end") << "[SELECT 1|]; SELECT 2";
        QTest::newRow("between it and its delimiter") << "[SELECT 1] | ; SELECT 2";
        // A caret behind the delimiter still means the statement before it, as long as it is on
        // the same line; the SELECT on the next line is not chosen.
        QTest::newRow("after its delimiter on the line") << "SELECT 0;\n[SELECT 1];  |\nSELECT 2;";
        QTest::newRow("the nearest that ended on the line") << "SELECT 0; [SELECT 1];  | \nSELECT 2;";
        // What counts is the line where the delimiter stands, not the line where the statement
        // starts.
        QTest::newRow("delimiter on the caret's line") << "[SELECT 1]\n; |\nSELECT 2;";
        // No statement ends on the caret's own line, so the choice goes forward to the next one
        // and not back.
        QTest::newRow("on a blank line: the next") << "SELECT 1;\n|\n[SELECT 2];";
        QTest::newRow("in a comment before it: the next") << "SELECT 1;\n-- a |note\n[SELECT 2];";
        QTest::newRow("before everything") << "|  [SELECT 1]; SELECT 2";
        QTest::newRow("last without a delimiter") << "SELECT 1;\n[SELECT 2\n  FROM t|]";
        // Without brackets the row expects no statement: the one above ended on another line and
        // none follows.
        QTest::newRow("nothing after the last line's end") << "SELECT 1;\n\n|";
        QTest::newRow("only comments") << "-- | note\n";
        QTest::newRow("empty") << "|";
        // The caret is behind a semicolon, but the delimiter is //, so the whole procedure is
        // found and not a part of its body.
        QTest::newRow("DELIMITER block") << "DELIMITER //\n[CREATE PROCEDURE p() BEGIN SELECT 1;| END]//\nDELIMITER ;";
    }
    void statementUnderTheCaret() {
        QFETCH(QString, marked);
        const qsizetype caretMark = marked.indexOf(u'|');
        QString text = marked;
        // The bar goes first, so that the brackets' places are measured without it. Each mark
        // removed shifts what stands behind it, which is why the marks are searched for and
        // removed one by one.
        text.remove(caretMark, 1);
        const qsizetype open = text.indexOf(u'[');
        // In "SELECT 1; [SEL|ECT 2]; SELECT 3;" the bar is at 14 and the bracket at 10, so the
        // caret moves to 13 once the bracket is gone. A caret before the bracket, or a row without
        // one, needs no change.
        const qsizetype caret = caretMark > open && open >= 0 ? caretMark - 1 : caretMark;
        text.remove(u'[');
        const qsizetype close = text.indexOf(u']');
        text.remove(u']');
        // Only a caret behind the closing bracket moves: in "[SELECT 1] | ; SELECT 2" it goes from
        // 11 to 10 for the first bracket and to 9 for the second.
        const qsizetype at = caret > close && close >= 0 ? caret - 1 : caret;
        const std::optional<SqlSpan> got = statementAtCaret(text, at);
        // Rows without brackets stop here, as there is no expected text to cut out; if a statement
        // was found, the message shows it.
        if (open < 0) {
            QVERIFY2(!got, qPrintable(got ? text.mid(got->begin, got->end - got->begin) : QString()));
            return;
        }
        QVERIFY(got);
        // Once all marks are gone, the two bracket places are the start and end of the expected
        // text: 10 and 18 in the first row, which gives "SELECT 2".
        QCOMPARE(text.mid(got->begin, got->end - got->begin), text.mid(open, close - open));
    }
};

// The splitter and scanner are plain code on bytes and strings, so the tests run without an
// application object or an event loop.
QTEST_APPLESS_MAIN(TestSqlSplit)
#include "tst_sqlsplit.moc"
