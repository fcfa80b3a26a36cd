// The multi-line text control on its own: exact text, wrapping, editing keys, undo, clipboard, drops, the
// read-only form, and that layout and painting follow what shows rather than the length of a line.
#include "FormChecks.h"
#include "toolkit/Memo.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>

namespace {

// Where each row starts, read the way a user would walk it: Down, then Home.
QList<qsizetype> rowStarts(Memo& memo) {
    QList<qsizetype> starts;
    memo.moveCursor(QTextCursor::Start);
    for (int row = 0; row < memo.lineCount(); ++row) {
        memo.moveCursor(QTextCursor::StartOfLine);
        starts << memo.cursorPosition();
        memo.moveCursor(QTextCursor::Down);
    }
    return starts;
}

void showAt(Memo& memo, int width, int height) {
    memo.resize(width, height);
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
}

// A shown window with two memos, one above the other, for focus to move between.
struct TwoMemos : QWidget {
    Memo* memo = new Memo(this);
    Memo* other = new Memo(this);
    TwoMemos() {
        other->move(0, 150);
        resize(300, 300);
        show();
    }
};

} // namespace

class TestMemo : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QGuiApplication::clipboard()->clear(); }

    // LF, CR LF and a lone CR each end a line and stay in the text as they were.
    void linesEndAtEachKindOfBreak_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::newRow("empty") << QString() << 1;
        QTest::newRow("LF") << QStringLiteral("a\nb") << 2;
        QTest::newRow("mixed") << QStringLiteral("a\nb\rc\r\nd") << 4;
        QTest::newRow("trailing CR LF") << QStringLiteral("select 1;\r\n") << 2;
        QTest::newRow("empty lines") << QStringLiteral("\r\n\r\n\n\r") << 5;
        QTest::newRow("lone CR at the end") << QStringLiteral("x\r") << 2;
    }
    void linesEndAtEachKindOfBreak() {
        QFETCH(QString, text);
        QFETCH(int, lines);
        Memo memo;
        showAt(memo, 300, 120);
        memo.setPlainText(text);
        QCOMPARE(memo.toPlainText(), text);
        QCOMPARE(memo.blockCount(), lines);
        QCOMPARE(memo.lineCount(), lines); // short lines: one row each
    }

    // Rows end after a blank when the next word would not fit, and inside a word wider than the row; no row
    // is wider than the memo.
    void wrapsAfterBlanksAndInsideHugeWords() {
        Memo memo;
        showAt(memo, 240, 120);
        const QString words = QStringLiteral("select Name, Pass from user where ID between 10 and 20 order by Name; ");
        const QString word = QString(3000, u'Q');
        const QString text = words + words + word + QStringLiteral(" tail");
        memo.setPlainText(text);
        const QList<qsizetype> starts = rowStarts(memo);
        QCOMPARE(starts.first(), 0);
        const qsizetype wordAt = 2 * words.size();
        const int room = memo.viewport()->width() - 8;
        int wordRows = 0;
        for (qsizetype i = 1; i < starts.size(); ++i) {
            QVERIFY(starts[i] > starts[i - 1]);
            const QString row = text.mid(starts[i - 1], starts[i] - starts[i - 1]);
            QVERIFY2(memo.fontMetrics().horizontalAdvance(row.trimmed()) <= room + 2, qPrintable(row));
            if (starts[i] <= wordAt)
                QCOMPARE(text.at(starts[i] - 1), u' '); // a word is never cut while it fits a row
            else if (starts[i] < wordAt + word.size())
                ++wordRows;
        }
        const int perRow = room / memo.fontMetrics().horizontalAdvance(u'Q');
        QVERIFY2(wordRows >= word.size() / perRow - 1, qPrintable(QString::number(wordRows)));
    }

    // Typing, deleting and replacing a selection; Ctrl+Z takes back a typed word at once, Ctrl+Y makes it again.
    void typingDeletingAndUndo() {
        Memo memo;
        showAt(memo, 300, 120);
        memo.setFocus();
        QTest::keyClicks(&memo, QStringLiteral("select 1"));
        QTest::keyClick(&memo, Qt::Key_Return);
        QTest::keyClicks(&memo, QStringLiteral("from dual"));
        QCOMPARE(memo.toPlainText(), QStringLiteral("select 1\nfrom dual"));
        QTest::keyClick(&memo, Qt::Key_Backspace);
        QCOMPARE(memo.toPlainText(), QStringLiteral("select 1\nfrom dua"));
        QTest::keyClick(&memo, Qt::Key_Home, Qt::ShiftModifier);
        QTest::keyClicks(&memo, QStringLiteral("limit"));
        QCOMPARE(memo.toPlainText(), QStringLiteral("select 1\nlimit"));

        QTest::keySequence(&memo, QKeySequence::Undo); // the typed word, and the selection it replaced
        QCOMPARE(memo.toPlainText(), QStringLiteral("select 1\nfrom dua"));
        QCOMPARE(memo.selectedText(), QStringLiteral("from dua"));
        QTest::keySequence(&memo, QKeySequence::Undo);
        QCOMPARE(memo.toPlainText(), QStringLiteral("select 1\nfrom dual"));
        QTest::keySequence(&memo, QKeySequence::Redo);
        QTest::keySequence(&memo, QKeySequence::Redo);
        QCOMPARE(memo.toPlainText(), QStringLiteral("select 1\nlimit"));

        QTest::keyClick(&memo, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(&memo, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(memo.toPlainText(), QStringLiteral("1\nlimit"));
        memo.setPlainText(QStringLiteral("new"));
        QVERIFY(!memo.isUndoAvailable()); // a new text is not taken back into the old one
    }

    // A CR LF pair is one step for the cursor and for Backspace; nothing ever lands between its halves.
    void lineBreakPairsAreOneStep() {
        Memo memo;
        showAt(memo, 300, 120);
        memo.setPlainText(QStringLiteral("ab\r\ncd"));
        memo.setFocus();
        memo.setCursorPosition(2);
        QTest::keyClick(&memo, Qt::Key_Right);
        QCOMPARE(memo.cursorPosition(), 4);
        QTest::keyClick(&memo, Qt::Key_Left);
        QCOMPARE(memo.cursorPosition(), 2);
        memo.setCursorPosition(3);
        QCOMPARE(memo.cursorPosition(), 2);
        memo.setCursorPosition(4);
        QTest::keyClick(&memo, Qt::Key_Backspace);
        QCOMPARE(memo.toPlainText(), QStringLiteral("abcd"));
        QTest::keyClick(&memo, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(memo.selectedText(), QStringLiteral("cd"));
    }

    // Cut, copy and paste carry the text byte for byte, line breaks as they are.
    void clipboardKeepsTheTextExactly() {
        Memo memo;
        showAt(memo, 300, 120);
        const QString text = QStringLiteral("a\r\nb\tc\rд");
        memo.setPlainText(text);
        memo.setFocus();
        QTest::keySequence(&memo, QKeySequence::SelectAll);
        QTest::keySequence(&memo, QKeySequence::Cut);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QCOMPARE(memo.toPlainText(), QString());
        QTest::keySequence(&memo, QKeySequence::Paste);
        QTest::keySequence(&memo, QKeySequence::Paste);
        QCOMPARE(memo.toPlainText(), text + text);
        QCOMPARE(memo.blockCount(), 5);
    }

    // Tab leaves the memo where the window asks it to, and is typed otherwise.
    void tabMovesFocusOrIsTyped() {
        TwoMemos window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Memo* memo = window.memo;
        Memo* other = window.other;
        memo->setFocus();
        memo->setTabChangesFocus(false);
        QTest::keyClick(memo, Qt::Key_Tab);
        QCOMPARE(memo->toPlainText(), QStringLiteral("\t"));
        memo->setTabChangesFocus(true);
        QTest::keyClick(memo, Qt::Key_Tab);
        QTRY_VERIFY(other->hasFocus());
        QCOMPARE(memo->toPlainText(), QStringLiteral("\t"));
    }

    // The picture-text form: a megabyte on one line, wrapped in rows; it selects and copies but never changes.
    void readOnlyCopiesButNeverChanges() {
        Memo memo;
        memo.setReadOnly(true);
        showAt(memo, 448, 168);
        const QString text = QString(QLatin1String("QUJD")).repeated(250000) + QStringLiteral("\r\nlast");
        memo.setPlainText(text);
        QCOMPARE(memo.toPlainText(), text);
        QVERIFY2(memo.lineCount() > 5000, qPrintable(QString::number(memo.lineCount()))); // wrapped, not one row
        memo.setFocus();
        QTest::keySequence(&memo, QKeySequence::SelectAll);
        QTest::keySequence(&memo, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QTest::keyClicks(&memo, QStringLiteral("x"));
        QTest::keySequence(&memo, QKeySequence::Cut);
        QTest::keySequence(&memo, QKeySequence::Paste);
        QTest::keyClick(&memo, Qt::Key_Delete);
        QCOMPARE(memo.toPlainText(), text);
    }

    // A huge line costs a screenful to paint, typed into or pasted, and still after short lines follow it.
    void paintsOnlyWhatShows() {
        Memo memo;
        showAt(memo, 333, 91);
        const QString word = QStringLiteral("UPDATE user SET Foto = '") + QString(1000000, u'Q') + u'\'';
        QGuiApplication::clipboard()->setText(word);
        memo.setFocus();
        QTest::keySequence(&memo, QKeySequence::Paste);
        QCOMPARE(memo.toPlainText(), word);
        QVERIFY(memo.lineCount() > 10000);
        for (int i = 0; i < 3; ++i)
            memo.appendPlainText(QStringLiteral("short line %1").arg(i));
        memo.moveCursor(QTextCursor::Start);
        memo.setCursorPosition(500000);
        QTest::keyClicks(&memo, QStringLiteral("x"));
        memo.viewport()->repaint();
        QVERIFY(memo.paintedCharacters() > 0);
        QVERIFY2(memo.paintedCharacters() <= screenful(memo), qPrintable(QString::number(memo.paintedCharacters())));
        QCOMPARE(memo.toPlainText().size(), word.size() + 1 + 3 * 13);
    }

    // Whatever the edits, the rows are those a fresh layout of the same text gives.
    void editsLayOutAsAFreshLayoutWould() {
        Memo memo;
        Memo fresh;
        showAt(memo, 200, 150);
        showAt(fresh, 200, 150);
        const QStringList pieces{QStringLiteral("\n"), QStringLiteral("\r\n"),  QStringLiteral("\r"),
                                 QStringLiteral(" "),  QStringLiteral("word "), QStringLiteral("select * from user"),
                                 QString(300, u'Q'),   QStringLiteral("\t"),    QStringLiteral("д")};
        QRandomGenerator random(20261216);
        memo.setPlainText(QStringLiteral("start"));
        for (int step = 0; step < 1000; ++step) {
            const qsizetype size = memo.toPlainText().size();
            const qsizetype from = random.bounded(size + 1);
            const qsizetype to = std::min(size, from + random.bounded(qsizetype(40)));
            QString inserted;
            for (int n = random.bounded(4); n > 0; --n)
                inserted += pieces[random.bounded(int(pieces.size()))];
            if (random.bounded(4) == 0) {
                memo.appendPlainText(inserted);
            } else {
                memo.setCursorPosition(from);
                memo.setCursorPosition(to, QTextCursor::KeepAnchor);
                memo.insertPlainText(inserted);
            }
            if (step % 10 == 9) {
                fresh.setPlainText(memo.toPlainText());
                QCOMPARE(memo.lineCount(), fresh.lineCount());
                QCOMPARE(memo.blockCount(), fresh.blockCount());
                QCOMPARE(rowStarts(memo), rowStarts(fresh));
            }
        }
    }

    // Text dropped on the memo lands where it was dropped.
    void dropInsertsAtThePoint() {
        Memo memo;
        showAt(memo, 300, 120);
        memo.setPlainText(QStringLiteral("select  from user"));
        memo.setCursorPosition(7);
        const QPoint at(4 + int(memo.fontMetrics().horizontalAdvance(QStringLiteral("select "))) + 1, 8);
        QMimeData data;
        data.setText(QStringLiteral("*"));
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(memo.viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(memo.viewport(), &drop);
        QCOMPARE(memo.toPlainText(), QStringLiteral("select * from user"));

        memo.setReadOnly(true);
        QDragEnterEvent refused(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(memo.viewport(), &refused);
        QVERIFY(!refused.isAccepted());
    }

    // A click focuses the memo and puts the cursor at the character boundary nearest to it; Shift+click and
    // a double click select.
    void mouseSetsTheCursorAndSelects() {
        TwoMemos window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Memo* memo = window.memo;
        Memo* other = window.other;
        other->setFocus();
        memo->setPlainText(QStringLiteral("select Name\nfrom user"));
        const int row = memo->fontMetrics().lineSpacing();
        const auto at = [&](const QString& before, int line) {
            return QPoint(4 + memo->fontMetrics().horizontalAdvance(before) + 1, 4 + line * row + row / 2);
        };
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, at(QStringLiteral("sel"), 0));
        QTRY_VERIFY(memo->hasFocus());
        QCOMPARE(memo->cursorPosition(), 3);
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(QStringLiteral("from"), 1));
        QCOMPARE(memo->selectedText(), QStringLiteral("ect Name\nfrom"));
        QTest::mouseDClick(memo->viewport(), Qt::LeftButton, {}, at(QStringLiteral("from us"), 1));
        QCOMPARE(memo->selectedText(), QStringLiteral("user"));
    }

    // Assistive tools see editable text with its cursor, selection and character places, and may edit it
    // unless the memo is read-only.
    void accessibleAsEditableText() {
        Memo memo;
        showAt(memo, 300, 120);
        memo.setPlainText(QStringLiteral("select 1\r\nfrom dual"));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&memo);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QVERIFY(accessible->state().multiLine);
        QAccessibleTextInterface* text = accessible->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 19);
        QCOMPARE(text->text(10, 14), QStringLiteral("from"));
        QCOMPARE(accessible->text(QAccessible::Value), memo.toPlainText());
        text->setSelection(0, 0, 6);
        QCOMPARE(memo.selectedText(), QStringLiteral("select"));
        QCOMPARE(text->selectionCount(), 1);
        const QRect box = text->characterRect(12);
        QVERIFY(box.width() > 0);
        QCOMPARE(text->offsetAtPoint(QPoint(box.left() + 1, box.center().y())), 12);
        QVERIFY(accessible->editableTextInterface());
        accessible->editableTextInterface()->replaceText(0, 6, QStringLiteral("SELECT"));
        QCOMPARE(memo.toPlainText(), QStringLiteral("SELECT 1\r\nfrom dual"));

        memo.setReadOnly(true);
        QVERIFY(accessible->state().readOnly);
        QVERIFY(!accessible->editableTextInterface());
    }

    // Page Down moves view and cursor by a screen; Ctrl+End reaches the end of the text.
    void pagingMovesViewAndCursor() {
        Memo memo;
        showAt(memo, 300, 120);
        QStringList lines;
        for (int i = 0; i < 200; ++i)
            lines << QStringLiteral("line %1").arg(i);
        memo.setPlainText(lines.join(u'\n'));
        memo.setFocus();
        QTest::keyClick(&memo, Qt::Key_PageDown);
        const int page = memo.verticalScrollBar()->pageStep();
        QCOMPARE(memo.verticalScrollBar()->value(), page);
        QCOMPARE(memo.cursorPosition(), lines.mid(0, page).join(u'\n').size() + 1);
        QTest::keyClick(&memo, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(memo.cursorPosition(), memo.toPlainText().size());
        QCOMPARE(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum());
    }
};

QTEST_MAIN(TestMemo)
#include "tst_memo.moc"
