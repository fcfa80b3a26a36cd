// The memo's text without the widget: characters as Qt's own text classes see them (clusters), walks over
// long runs of flags, rows that fit in every script and are drawn composed, the keys the memo claims from
// its window, and the bounded undo history.
#include "MemoTexts.h"
#include "toolkit/memo/MemoClusters.h"
#include "toolkit/memo/MemoKeys.h"
#include "toolkit/memo/MemoLayout.h"
#include "toolkit/memo/MemoUndo.h"

#include <QFont>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace {

QList<qsizetype> walk(const MemoLayout& layout, bool forward) {
    QList<qsizetype> positions;
    qsizetype p = forward ? 0 : layout.text().size();
    positions << p;
    while (forward ? p < layout.text().size() : p > 0)
        positions << (p = forward ? layout.nextCharacter(p) : layout.previousCharacter(p));
    if (!forward)
        std::reverse(positions.begin(), positions.end());
    return positions;
}

MemoLayout layoutOf(const QString& text, int width) {
    MemoLayout layout;
    QFont font;
    font.setStyleStrategy(QFont::PreferNoShaping);
    layout.setFont(font);
    layout.setWidth(width);
    layout.setText(text);
    return layout;
}

// What a walk over a long run of flags is asked to do.
enum class FlagWalk {
    NextWord,
    PreviousWord,
    PreviousWordAfterBlank,
    WordAtPair,
    WordInsidePair,
    Forward,
    Backward,
    HeldLeft
};
} // namespace

class TestMemoLayout : public QObject {
    Q_OBJECT

private slots:
    // Cursor steps and Delete take whole characters as Qt's finder sees them, over the whole line; a flag
    // after a long run of regional indicators pairs as counted from the run's start.
    void charactersAreClusters_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("combining mark") << Stress;
        QTest::newRow("skin tone") << SkinTone;
        QTest::newRow("ZWJ family") << Family;
        QTest::newRow("flags") << Flags;
        QTest::newRow("Hangul jamo") << Jamo;
        QTest::newRow("Devanagari") << Devanagari;
        QTest::newRow("Arabic") << Arabic;
        QTest::newRow("keycap, heart") << Keycap;
        QTest::newRow("CR LF") << QStringLiteral("a\r\nб\r\n\r\n");
        QTest::newRow("marks on Cyrillic") << QStringLiteral("и\u0306й\u0306 ё\u0308");
        QTest::newRow("lone surrogates") << QStringLiteral("a\xD83D"
                                                           "b\xDC4D"
                                                           "c");
        QTest::newRow("long run of indicators") << QStringLiteral("\U0001F1F7").repeated(301) + Flags;
        // Over many of the walk's windows: runs of both parities, joined emoji, marks and CR LF between them.
        // (Not an emoji right after Devanagari: Qt's finder then breaks inside its surrogate pairs.)
        QTest::newRow("long mixed text") << (QStringLiteral("\U0001F1F7").repeated(151) + Family + Stress +
                                             QStringLiteral("\r\n") + QStringLiteral("\U0001F1FA").repeated(200) +
                                             Keycap + SkinTone + Devanagari + QStringLiteral(" x"))
                                                .repeated(4);
        // Longer than the stretch looked at: cut, but the steps still go forward to the end.
        QTest::newRow("long cluster") << QStringLiteral("e") + QString(300, QChar(0x301)) + QStringLiteral("x");
    }
    void charactersAreClusters() {
        QFETCH(QString, text);
        const MemoLayout layout = layoutOf(text, 200);
        const QList<qsizetype> expected = finderBoundaries(text);
        const QList<qsizetype> steps = walk(layout, true);
        QVERIFY(std::is_sorted(steps.begin(), steps.end()) && steps.back() == text.size());
        if (QTest::currentDataTag() == QLatin1String("long cluster"))
            return;
        for (qsizetype p = 0; p <= text.size(); ++p)
            QCOMPARE(layout.isCharacterStart(p), expected.contains(p));
        QCOMPARE(walk(layout, true), expected);
        QCOMPARE(walk(layout, false), expected);
        // Qt's own document takes the same steps.
        QTextDocument document(text);
        QTextCursor cursor(&document);
        if (!text.contains(u'\r')) {
            QList<qsizetype> documentSteps{0};
            while (cursor.movePosition(QTextCursor::NextCharacter))
                documentSteps << cursor.position();
            QCOMPARE(walk(layout, true), documentSteps);
        }
    }

    // Word moves, a double click's word and walks over a long run of flags read the run a bounded number of
    // times whatever its length: no step counts the run back to its start again. The run has an odd count
    // of indicators, so the last stands alone and a walk that pairs them from the wrong place shows.
    void flagRunsAreReadOnce_data() {
        QTest::addColumn<int>("operation");
        QTest::newRow("Ctrl+Right across the run") << int(FlagWalk::NextWord);
        QTest::newRow("Ctrl+Left across the run") << int(FlagWalk::PreviousWord);
        QTest::newRow("Ctrl+Left from after the blank") << int(FlagWalk::PreviousWordAfterBlank);
        QTest::newRow("word at a flag") << int(FlagWalk::WordAtPair);
        QTest::newRow("word inside a flag") << int(FlagWalk::WordInsidePair);
        QTest::newRow("one walk forward") << int(FlagWalk::Forward);
        QTest::newRow("one walk back") << int(FlagWalk::Backward);
        QTest::newRow("Left held across the run, a step at a time") << int(FlagWalk::HeldLeft);
    }
    void flagRunsAreReadOnce() {
        QFETCH(int, operation);
        const QString run = QStringLiteral("\U0001F1F7").repeated(40001);
        const QString text = QStringLiteral("select ") + run + QStringLiteral(" from");
        const qsizetype start = 7;
        const qsizetype end = start + run.size();
        const qsizetype middle = start + run.size() / 2 / 4 * 4; // between two flags
        const MemoLayout layout = layoutOf(text, 300);
        const qsizetype before = MemoClusters::work();
        switch (FlagWalk(operation)) {
        case FlagWalk::NextWord:
            QCOMPARE(layout.nextWord(start), end + 1);
            break;
        case FlagWalk::PreviousWord:
            QCOMPARE(layout.previousWord(end), start);
            break;
        case FlagWalk::PreviousWordAfterBlank:
            QCOMPARE(layout.previousWord(end + 1), start);
            break;
        case FlagWalk::WordAtPair:
            QCOMPARE(layout.wordAt(middle), std::pair(start, end));
            break;
        case FlagWalk::WordInsidePair:
            QCOMPARE(layout.wordAt(middle + 2), std::pair(start, end));
            break;
        case FlagWalk::Forward:
        case FlagWalk::Backward: {
            const bool forward = FlagWalk(operation) == FlagWalk::Forward;
            MemoClusters walk(text, forward ? start : end, true);
            QList<qsizetype> stops;
            for (qsizetype p = walk.position(); forward ? p < end : p > start;
                 p = forward ? walk.next() : walk.previous())
                stops << p;
            stops << walk.position();
            if (!forward)
                std::reverse(stops.begin(), stops.end());
            QCOMPARE(stops.size(), 20001 + 1);
            for (qsizetype i = 0; i + 1 < stops.size(); ++i)
                QCOMPARE(stops[i], start + 4 * i);
            QCOMPARE(stops.back(), end);
            break;
        }
        case FlagWalk::HeldLeft: {
            qsizetype steps = 0;
            for (qsizetype p = end; p > start; p = layout.previousCharacter(p))
                ++steps;
            QCOMPARE(steps, 20001);
            break;
        }
        }
        const qsizetype work = MemoClusters::work() - before;
        // A step at a time, each step reads one window of the finder's (a few hundred code units), never the run.
        const qsizetype bound =
            FlagWalk(operation) == FlagWalk::HeldLeft ? 4 * run.size() + 200 * 20001 : 4 * run.size();
        QVERIFY2(work <= bound,
                 qPrintable(QStringLiteral("%1 code units read for a run of %2").arg(work).arg(run.size())));
    }

    // A read-only memo takes from the window only the keys it acts on (moving, selecting, copying); an
    // editable one takes editing keys too, never the console's run shortcuts.
    void claimsOnlyTheKeysItUses_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("claimedReadOnly");
        QTest::addColumn<bool>("claimedEditable");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << true;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << int(Qt::NoModifier) << false << true;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier) << false << true;
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier) << false << true;
        QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier) << false << true;
        QTest::newRow("letter") << int(Qt::Key_X) << int(Qt::NoModifier) << false << true;
        QTest::newRow("Alt+letter") << int(Qt::Key_X) << int(Qt::AltModifier) << false << false;
        QTest::newRow("Left") << int(Qt::Key_Left) << int(Qt::NoModifier) << true << true;
        QTest::newRow("Shift+End") << int(Qt::Key_End) << int(Qt::ShiftModifier) << true << true;
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << int(Qt::NoModifier) << true << true;
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << true << true;
        QTest::newRow("Ctrl+A") << int(Qt::Key_A) << int(Qt::ControlModifier) << true << true;
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << false;
        QTest::newRow("F9") << int(Qt::Key_F9) << int(Qt::NoModifier) << false << false;
    }
    void claimsOnlyTheKeysItUses() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, claimedReadOnly);
        QFETCH(bool, claimedEditable);
        const QString text = key == Qt::Key_X && !(modifiers & Qt::ControlModifier) ? QStringLiteral("x") : QString();
        const QKeyEvent event(QEvent::ShortcutOverride, key, Qt::KeyboardModifiers(modifiers), text);
        QCOMPARE(memoClaimsKey(&event, true, true), claimedReadOnly);
        QCOMPARE(memoClaimsKey(&event, false, true), claimedEditable);
    }

    // Rows in every script fit the view as painted (shaped), end between characters, and cover the text.
    void rowsFitInEveryScript_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("Arabic") << Arabic.repeated(12);
        QTest::newRow("Arabic, one word") << QStringLiteral("بالعالم").repeated(60);
        QTest::newRow("Devanagari") << (Devanagari + u' ').repeated(15);
        QTest::newRow("Devanagari, one word") << QStringLiteral("क्षत्रिय").repeated(40);
        QTest::newRow("combining marks") << QStringLiteral("e\u0301\u0301a\u0308 ").repeated(60);
        QTest::newRow("emoji") << (Family + SkinTone + Flags.left(4) + Keycap).repeated(20);
        QTest::newRow("mixed") << (QStringLiteral("select ") + Arabic + Stress + Devanagari).repeated(10);
    }
    void rowsFitInEveryScript() {
        QFETCH(QString, text);
        for (const int width : {60, 133, 325}) {
            const MemoLayout layout = layoutOf(text, width);
            const QList<qsizetype> boundaries = finderBoundaries(text);
            qsizetype covered = 0;
            for (qsizetype row = 0; row < layout.rowCount(); ++row) {
                const MemoLayout::Row& r = layout.row(row);
                QCOMPARE(r.start, covered);
                QVERIFY2(boundaries.contains(r.end), qPrintable(QString::number(r.end)));
                // As the memo draws the row (its trailing blanks may hang past the edge).
                QTextLayout drawn;
                layout.shapeRow(row, drawn);
                const double painted = drawn.lineAt(0).naturalTextWidth();
                const bool oneCharacter = layout.nextCharacter(r.start) >= r.end;
                QVERIFY2(painted <= width + 0.5 || oneCharacter,
                         qPrintable(QStringLiteral("row %1 at %2: %3 px").arg(row).arg(width).arg(painted)));
                covered = r.end;
            }
            QCOMPARE(covered, text.size());
        }
    }

    // Sequences a font composes (a flag, a skin tone, a joined family, a keycap) are drawn as Qt's own edits
    // draw them, one glyph where the font has one, not as the characters they are made of.
    void sequencesDrawnComposed_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("flags") << QStringLiteral("x ") + Flags + QStringLiteral(" y");
        QTest::newRow("skin tone") << SkinTone;
        QTest::newRow("ZWJ family") << Family;
        QTest::newRow("keycap, heart") << Keycap;
        QTest::newRow("between Latin and Cyrillic")
            << QStringLiteral("select ") + Flags.left(4) + QStringLiteral("шест");
    }
    void sequencesDrawnComposed() {
        QFETCH(QString, text);
        const MemoLayout layout = layoutOf(text, 1000);
        QCOMPARE(layout.rowCount(), 1);
        QTextLayout memo;
        layout.shapeRow(0, memo);
        QFont full = layout.font();
        full.setStyleStrategy(QFont::PreferDefault);
        QTextLayout qt(text, full);
        qt.beginLayout();
        qt.createLine().setLineWidth(1e6);
        qt.endLayout();
        const auto glyphs = [](const QTextLayout& shaped) {
            qsizetype count = 0;
            for (const QGlyphRun& run : shaped.glyphRuns())
                count += run.glyphIndexes().size();
            return count;
        };
        QCOMPARE(glyphs(memo), glyphs(qt));
    }

    // The undo history keeps at most 64 MB of text, dropping the oldest steps first; the newest step stays
    // however large.
    void undoHistoryIsBounded() {
        MemoUndo history;
        const QString step(12 * 1024 * 1024, u'x'); // 24 MB
        for (int n = 0; n < 4; ++n)
            history.record({n, QString(), step, 0, 0, false});
        QVERIFY(history.bytes() <= MemoUndo::Limit);
        QCOMPARE(history.undo().position, 3);
        QCOMPARE(history.undo().position, 2);
        QVERIFY(!history.canUndo());
        history.record({0, QString(), QString(33 * 1024 * 1024, u'y'), 0, 0, false});
        QVERIFY(!history.canRedo());
        QVERIFY(history.canUndo());
        QCOMPARE(history.undo().inserted.size(), 33 * 1024 * 1024);
    }
};

QTEST_MAIN(TestMemoLayout)
#include "tst_memolayout.moc"
