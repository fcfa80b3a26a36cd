// The SQL memos' colours: what each stretch of SQL is coloured as (the splitter's lexer, in pieces), the
// states the highlighting keeps after any edits against a lexing from scratch, that a typed key lexes a
// bounded amount whatever the text's size, the colours drawn and readable on any palette, and that colour
// never moves a glyph.
#include "Forms.h"
#include "ScriptedDialogs.h"
#include "toolkit/memo/Memo.h"
#include "toolkit/memo/MemoHighlight.h"
#include "unmain1.h"
#include "unusershow.h"
#include "unzapros.h"

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace {

using Style = MemoHighlight::Style;

QChar letterOf(Style style) {
    switch (style) {
    case Style::Plain:
        return u'P';
    case Style::Keyword:
        return u'K';
    case Style::String:
        return u'S';
    case Style::Number:
        return u'N';
    case Style::Comment:
        return u'C';
    case Style::Name:
        return u'I';
    case Style::Variable:
        return u'V';
    }
    return u'?';
}

// The coloured stretches of a text as "K:select N:1", lexed by a fresh highlighting.
QString coloured(const QString& text) {
    MemoHighlight highlight;
    QStringList parts;
    for (const MemoHighlight::Span& span : highlight.spans(text, 0, text.size()))
        parts << QString(letterOf(span.style)) + u':' + text.mid(span.start, span.end - span.start);
    return parts.join(u' ');
}

// A dump as a server's dump tool writes one: settings in executable comments, tables, long INSERT lines with
// escaped strings, comments, a procedure under another delimiter.
QString dumpText(int tables) {
    QString text = QStringLiteral("-- dump of db\n/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\n"
                                  "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;\n\n");
    for (int t = 0; t < tables; ++t) {
        const QString name = QStringLiteral("`t%1`").arg(t);
        text += QStringLiteral("DROP TABLE IF EXISTS %1;\n/*!40101 SET character_set_client = utf8 */;\n"
                               "CREATE TABLE %1 (\n  `id` int(11) NOT NULL AUTO_INCREMENT,\n"
                               "  `name` varchar(100) DEFAULT 'it''s',\n  PRIMARY KEY (`id`)\n) ENGINE=InnoDB;\n"
                               "# rows\nINSERT INTO %1 VALUES ")
                    .arg(name);
        for (int r = 0; r < 40 + t % 7 * 30; ++r)
            text += QStringLiteral("(%1,'a \\'quoted\\' \\\\ \"x\" /* not */ -- no',0x1F,x'41'),").arg(r);
        text += QStringLiteral("(0,NULL,1.5e+3,b'01');\n/* block\n   comment */\n");
    }
    text += QStringLiteral("DELIMITER ;;\nCREATE PROCEDURE p() BEGIN SELECT 1; SELECT 'a;b'; END ;;\n"
                           "DELIMITER ;\n/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;\n");
    return text;
}

// The text a memo draws: whether each pixel differs from the background (its ink), whatever its colour.
QImage inkOf(QWidget& widget) {
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = widget.palette().color(QPalette::Base).rgb();
    QImage ink(image.size(), QImage::Format_Mono);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink.setPixel(x, y, image.pixel(x, y) != background ? 1 : 0);
    return ink;
}

// A memo with highlighting, shown.
struct Shown {
    Memo memo;
    explicit Shown(int width = 400, int height = 300) {
        memo.setHighlighter(std::make_unique<MemoHighlight>());
        memo.resize(width, height);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
    }
    [[nodiscard]] qsizetype lexed() const { return memo.highlighter()->lexedUnits(); }
};

} // namespace

class TestHighlight : public QObject {
    Q_OBJECT
private slots:
    // Each kind of token in its colour, at line and stretch ends, unclosed ones running to the end.
    void colouredAsTheSplitterReads_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("keywords, any case") << QStringLiteral("select Name FROM t where") << "K:select K:FROM K:where";
        QTest::newRow("a reserved word after a dot names a column") << QStringLiteral("t.select, t . key") << "K:key";
        QTest::newRow("strings, escapes and doubled quotes")
            << QStringLiteral("'a''b' \"c\\\"d\" 'e\\\\'") << "S:'a''b' S:\"c\\\"d\" S:'e\\\\'";
        QTest::newRow("numbers") << QStringLiteral("1 0x1F x'41' B'01' 1.5 .5 1e+5 2E3 1abc 0xZZ")
                                 << "N:1 N:0x1F N:x'41' N:B'01' N:1.5 N:.5 N:1e+5 N:2E3";
        QTest::newRow("comments of each kind")
            << QStringLiteral("-- a\n# b\n/* c */ --x 1") << "C:-- a C:# b C:/* c */ N:1";
        QTest::newRow("executable comments are code") << QStringLiteral("/*!40101 SET x=1 */ /*M!100100 DROP */")
                                                      << "C:/*!40101 K:SET N:1 C:*/ C:/*M!100100 K:DROP C:*/";
        QTest::newRow("quoted names") << QStringLiteral("`a b` t.`key` `x``y`") << "I:`a b` I:`key` I:`x``y`";
        QTest::newRow("variables") << QStringLiteral("@a, @'b c', @@global.sql_mode, @`x`, @@x")
                                   << "V:@a V:@'b c' V:@@global.sql_mode V:@`x` V:@@x";
        QTest::newRow("DELIMITER line") << QStringLiteral("DELIMITER $$\nselect 1$$") << "K:DELIMITER $$ K:select N:1";
        QTest::newRow("a quote inside a comment opens nothing")
            << QStringLiteral("-- it's\nselect 'a'") << "C:-- it's K:select S:'a'";
        QTest::newRow("a comment mark inside a string comments nothing")
            << QStringLiteral("'-- x /* y' select") << "S:'-- x /* y' K:select";
        QTest::newRow("an unclosed string runs to the end")
            << QStringLiteral("select 'abc\ndef\nselect") << "K:select S:'abc\ndef\nselect";
        QTest::newRow("an unclosed comment runs to the end") << QStringLiteral("/* a\nselect\n") << "C:/* a\nselect\n";
        const QString longString = QStringLiteral("'") + QString(3 * MemoHighlight::Stretch, u'q') + u'\'';
        QTest::newRow("a string across stretches of a long line")
            << QStringLiteral("select ") + longString + QStringLiteral(", 1")
            << QStringLiteral("K:select S:") + longString + QStringLiteral(" N:1");
        const QString words = QStringLiteral("abc ").repeated(MemoHighlight::Stretch / 4 - 1);
        QTest::newRow("a keyword where a stretch ends")
            << words + QStringLiteral("select 1 ") + words + QStringLiteral("from 2") << "K:select N:1 K:from N:2";
    }
    void colouredAsTheSplitterReads() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(coloured(text), expected);
        // Asked for the end of the text only: the same colours, clipped.
        MemoHighlight highlight;
        const qsizetype from = text.size() / 3;
        for (const MemoHighlight::Span& span : highlight.spans(text, from, text.size())) {
            QVERIFY(span.start >= from);
            QVERIFY(coloured(text).contains(text.mid(span.start, span.end - span.start)));
        }
    }

    // Edits at the very place where what follows decides a token (the end of the text, the cut between two
    // stretches of a long line): the states kept before it are thrown away too.
    void editsWhereWhatFollowsDecides_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("at");
        QTest::addColumn<QString>("inserted");
        QTest::newRow("'--' at the end, then a letter") << QStringLiteral("select 1 --") << qsizetype(11) << "x";
        QTest::newRow("'-' at the end, then '- c'") << QStringLiteral("select 1 -") << qsizetype(10) << "- c";
        QTest::newRow("'/*' at the end, then '!'") << QStringLiteral("select /*") << qsizetype(9) << "!40101 x */";
        QTest::newRow("'DELIMI' at the start of a line, then 'TER'")
            << QStringLiteral("select 1;\nDELIMI") << qsizetype(16) << "TER $$\nselect 2;";
        // No blank to end the stretch after: it ends 12 units past 4 KB, on the "--".
        const QString words =
            QStringLiteral("abcdefg,").repeated(MemoHighlight::Stretch / 8) + QStringLiteral("abcdefghij");
        QTest::newRow("'--' where a stretch is cut")
            << words + QStringLiteral("--") + words << words.size() + 2 << " c";
        // A stretch ends after its last blank near 4 KB: a blank typed after that one moves the cut.
        const QString xs = QString(MemoHighlight::Stretch - 200, u'x');
        QTest::newRow("a blank where a stretch is cut") << xs + QStringLiteral(" ") + xs + QStringLiteral(" select 1")
                                                        << qsizetype(MemoHighlight::Stretch - 100) << " ";
    }
    void editsWhereWhatFollowsDecides() {
        QFETCH(QString, text);
        QFETCH(qsizetype, at);
        QFETCH(QString, inserted);
        MemoHighlight highlight;
        highlight.lexTo(text, text.size());
        text.insert(at, inserted);
        highlight.changed(at, 0, inserted.size());
        highlight.lexTo(text, text.size());
        MemoHighlight fresh;
        fresh.lexTo(text, text.size());
        QVERIFY(highlight.checkpoints() == fresh.checkpoints());
        QVERIFY(highlight.spans(text, 0, text.size()) == fresh.spans(text, 0, text.size()));
    }

    // After any edits, with colours asked here and there in between as painting would, the states kept
    // are those a lexing from scratch finds, and so are the colours.
    void statesAfterEditsAsFromScratch() {
        QRandomGenerator random(27);
        QString text = dumpText(60);
        MemoHighlight highlight;
        highlight.lexTo(text, 2000);
        const QStringList pieces = {QStringLiteral("'"),  QStringLiteral("\""),  QStringLiteral("`"),
                                    QStringLiteral("/*"), QStringLiteral("*/"),  QStringLiteral("-- "),
                                    QStringLiteral("\n"), QStringLiteral("\\"),  QStringLiteral("x"),
                                    QStringLiteral(";"),  QStringLiteral("/*!"), QStringLiteral("DELIMITER $$\n"),
                                    QStringLiteral("#"),  QStringLiteral(" ")};
        for (int step = 0; step < 400; ++step) {
            const auto at = qsizetype(random.bounded(int(text.size()) + 1));
            const qsizetype removed =
                random.bounded(3) == 0 ? std::min<qsizetype>(random.bounded(40), text.size() - at) : 0;
            const QString inserted =
                removed > 0 && random.bounded(2) == 0 ? QString() : pieces[random.bounded(pieces.size())];
            text.replace(at, removed, inserted);
            highlight.changed(at, removed, inserted.size());
            if (random.bounded(3) > 0) { // painted near the edit, or somewhere else
                const qsizetype from = random.bounded(2) ? at : qsizetype(random.bounded(int(text.size()) + 1));
                const std::vector<MemoHighlight::Span> painted = highlight.spans(text, from, from + 3000);
                MemoHighlight fresh;
                QVERIFY2(painted == fresh.spans(text, from, from + 3000), qPrintable(QString::number(step)));
            }
            if (step % 50 == 49) {
                highlight.lexTo(text, text.size());
                MemoHighlight fresh;
                fresh.lexTo(text, text.size());
                QVERIFY2(highlight.checkpoints() == fresh.checkpoints(), qPrintable(QString::number(step)));
            }
        }
    }

    // A key costs lexing about what is shown, never the whole text: after an opening quote at the top of
    // 100,000 lines, in the middle of them, at the end of a megabyte statement.
    void aKeyLexesWhatShows_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("at");
        QTest::addColumn<QString>("keys");
        const QString lines = QStringLiteral("insert into t values (1, 'a', \"b\"); -- row\n").repeated(100000);
        QTest::newRow("an opening quote at the top") << lines << qsizetype(0) << QStringLiteral("'abcdefghij");
        QTest::newRow("a comment opened in the middle")
            << lines << qsizetype(lines.size() / 2) << QStringLiteral("/*abcdefghij");
        const QString statement = QStringLiteral("insert into t values ") +
                                  QStringLiteral("(1,'some text',2.5),").repeated(1024 * 1024 / 20) +
                                  QStringLiteral("(0,'',0)");
        QTest::newRow("the end of a 1 MB statement") << statement << statement.size() << QStringLiteral(";select 1");
    }
    void aKeyLexesWhatShows() {
        QFETCH(QString, text);
        QFETCH(qsizetype, at);
        QFETCH(QString, keys);
        Shown shown;
        shown.memo.setPlainText(text);
        shown.memo.setFocus();
        shown.memo.setCursorPosition(at);
        shown.memo.viewport()->repaint();
        const qsizetype shows = shown.memo.paintedCharacters();
        for (const QChar key : keys) {
            const qsizetype before = shown.lexed();
            QTest::keyClicks(&shown.memo, QString(key));
            shown.memo.viewport()->repaint();
            const qsizetype lexed = shown.lexed() - before;
            // What shows, lexed twice at most (to keep its states, to colour it), and a stretch of a long line
            // on each side.
            QVERIFY2(lexed <= 2 * shows + 4 * MemoHighlight::Stretch,
                     qPrintable(QStringLiteral("%1 units for '%2' (%3 show)").arg(lexed).arg(key).arg(shows)));
        }
        // The colours shown are those of the text as it now is.
        const qsizetype top = shown.memo.cursorPosition() - 200;
        MemoHighlight fresh;
        MemoHighlight* kept = shown.memo.highlighter();
        QVERIFY(kept->spans(shown.memo.toPlainText(), top, top + 400) ==
                fresh.spans(shown.memo.toPlainText(), top, top + 400));
    }

    // The colours are drawn: a keyword's pixels are not plain text's; the log's plain memo stays plain.
    void coloursDrawn() {
        Memo memo; // not shown: no caret
        memo.setHighlighter(std::make_unique<MemoHighlight>());
        memo.resize(300, 80);
        QFont big = memo.font();
        big.setPointSize(28);
        memo.setFont(big);
        memo.setPlainText(QStringLiteral("SELECT xxxxxx"));
        const auto colours = highlightColors(memo.palette());
        QImage image = memo.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto has = [&](int fromX, int toX, const QColor& colour) {
            for (int y = 0; y < image.height(); ++y)
                for (int x = fromX; x < toX; ++x)
                    if (image.pixelColor(x, y) == colour)
                        return true;
            return false;
        };
        const int keywordEnd = QFontMetrics(big).horizontalAdvance(QStringLiteral("SELECT"));
        QVERIFY(has(0, keywordEnd, colours[std::size_t(Style::Keyword)]));
        QVERIFY(!has(0, keywordEnd, colours[std::size_t(Style::Plain)]));
        QVERIFY(has(keywordEnd + 10, image.width() - 20, colours[std::size_t(Style::Plain)]));
        QVERIFY(!has(keywordEnd + 10, image.width() - 20, colours[std::size_t(Style::Keyword)]));
        // A new palette brings its own colours.
        QPalette dark = memo.palette();
        dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
        dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
        memo.setPalette(dark);
        image = memo.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor darkKeyword = highlightColors(memo.palette())[std::size_t(Style::Keyword)];
        QVERIFY(darkKeyword != colours[std::size_t(Style::Keyword)]);
        QVERIFY(has(0, keywordEnd, darkKeyword));

        Memo plain;
        plain.setFont(big);
        plain.resize(300, 80);
        plain.setPlainText(QStringLiteral("SELECT xxxxxx"));
        const QImage plainImage = plain.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        bool colouredPixel = false;
        for (int y = 0; y < plainImage.height() && !colouredPixel; ++y)
            for (int x = 0; x < keywordEnd; ++x)
                colouredPixel = colouredPixel || plainImage.pixelColor(x, y) == colours[std::size_t(Style::Keyword)];
        QVERIFY(!colouredPixel);
    }

    // Only the SQL memos are coloured: the log and a picture's text stay plain.
    void onlyTheSqlMemosAreColoured() {
        ScriptedDialogs dialogs;
        Forms forms(dialogs);
        QVERIFY(frmMySQL5->memSQL->highlighter());
        QVERIFY(frmZapros->memZapros->highlighter());
        QVERIFY(!frmMySQL5->memLog->highlighter());
        QVERIFY(!frmUserShow->Memo1->highlighter());
    }

    // An input method's composition sits inside a row: the colours stay on their own characters around it.
    void coloursAroundAComposition() {
        Memo memo;
        memo.setHighlighter(std::make_unique<MemoHighlight>());
        memo.resize(500, 80);
        QFont big = memo.font();
        big.setPointSize(28);
        memo.setFont(big);
        memo.setPlainText(QStringLiteral("x SELECT"));
        memo.setCursorPosition(1);
        QInputMethodEvent composing(QStringLiteral("nnnn"), {});
        QApplication::sendEvent(&memo, &composing);
        const QImage image = memo.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor keyword = highlightColors(memo.palette())[std::size_t(Style::Keyword)];
        const QFontMetrics metrics(big);
        const auto hasKeyword = [&](const QString& before, const QString& through) {
            const int from = 4 + metrics.horizontalAdvance(before);
            const int to = 4 + metrics.horizontalAdvance(through);
            for (int y = 0; y < image.height(); ++y)
                for (int x = from; x < to; ++x)
                    if (image.pixelColor(x, y) == keyword)
                        return true;
            return false;
        };
        QVERIFY(!hasKeyword(QStringLiteral("x"), QStringLiteral("xnnnn")));
        QVERIFY(hasKeyword(QStringLiteral("xnnnn SELE"), QStringLiteral("xnnnn SELECT")));
    }

    // Every colour reads at 4.5:1 or better on the base of light, dark and grey palettes, and the kinds
    // stay apart from plain text.
    void readableOnEveryPalette_data() {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("the platform's") << QApplication::palette();
        QPalette dark;
        dark.setColor(QPalette::Base, QColor(0x23, 0x23, 0x23));
        dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
        dark.setColor(QPalette::Link, QColor(0x2a, 0x82, 0xda));
        dark.setColor(QPalette::LinkVisited, QColor(0x80, 0x40, 0xa0));
        dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
        QTest::newRow("dark") << dark;
        QPalette black = dark;
        black.setColor(QPalette::Base, Qt::black);
        black.setColor(QPalette::Link, QColor(0, 0, 0x80));
        black.setColor(QPalette::LinkVisited, QColor(0x40, 0, 0x40));
        QTest::newRow("black, with dark links") << black;
        QPalette grey = dark;
        grey.setColor(QPalette::Base, QColor(0x77, 0x77, 0x77));
        grey.setColor(QPalette::Text, Qt::black);
        QTest::newRow("mid grey") << grey;
    }
    void readableOnEveryPalette() {
        QFETCH(QPalette, palette);
        const auto colours = highlightColors(palette);
        const QColor base = palette.color(QPalette::Base);
        for (int style = 1; style < MemoHighlight::StyleCount; ++style) {
            const double contrast = contrastRatio(colours[std::size_t(style)], base);
            QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("style %1: %2").arg(style).arg(contrast)));
            QVERIFY(colours[std::size_t(style)] != colours[0] || colours[0] == Qt::black || colours[0] == Qt::white);
        }
        QCOMPARE(colours[std::size_t(Style::Plain)], palette.color(QPalette::Text));
        QVERIFY(colours[std::size_t(Style::Keyword)] != colours[std::size_t(Style::String)]);
        QVERIFY(colours[std::size_t(Style::String)] != colours[std::size_t(Style::Comment)]);
        // WCAG's own figures: black on white is 21:1, a colour on itself 1:1.
        QCOMPARE(qRound(contrastRatio(Qt::black, Qt::white)), 21);
        QCOMPARE(contrastRatio(base, base), 1.0);
    }

    // Colour changes no glyph's place: the memo draws the same ink with and without it, in every script,
    // with marks, emoji and shaped scripts next to quotes and inside strings, and while composing.
    void colourMovesNoGlyph_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("Latin") << QStringLiteral("select `id`, 'x' from t -- c\nwhere a=1.5 and @v;");
        QTest::newRow("a mark after a quote") << QStringLiteral("select 'e'\u0301 , `n`\u0308x, 'a\u0301b'");
        QTest::newRow("Arabic and Devanagari in strings")
            << QStringLiteral("select 'مرحبا بالعالم', 'क्षत्रिय' from `جدول`");
        QTest::newRow("emoji after quotes")
            << QStringLiteral("select '\U0001F468\u200D\U0001F469\u200D\U0001F467'\U0001F44D\U0001F3FD, "
                              "'\U0001F1FA\U0001F1E6'");
    }
    void colourMovesNoGlyph() {
        QFETCH(QString, text);
        Memo plain;
        Memo highlighted;
        highlighted.setHighlighter(std::make_unique<MemoHighlight>());
        for (Memo* memo : {&plain, &highlighted}) {
            memo->resize(500, 200);
            memo->setPlainText(text.repeated(3));
            memo->setCursorPosition(20); // a selection
            memo->moveCursor(QTextCursor::Right, QTextCursor::KeepAnchor);
            QVERIFY(memo->hasSelection());
            memo->setCursorPosition(text.size() + 12); // a composition inside the second copy
            QInputMethodEvent composing(QStringLiteral("ni'x"), {});
            QApplication::sendEvent(memo, &composing);
        }
        QCOMPARE(inkOf(*highlighted.viewport()), inkOf(*plain.viewport()));
    }
};

QTEST_MAIN(TestHighlight)
#include "tst_highlight.moc"
