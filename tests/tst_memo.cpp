// The multi-line text control on its own: exact text, wrapping, editing keys, undo, clipboard, drops, the
// read-only form, and that layout and painting follow what shows rather than the length of a line; keys,
// typed input and input methods over whole characters, and what assistive tools hear. The text without the
// widget is tested in tst_memolayout.
#include "FormChecks.h"
#include "MemoTexts.h"
#include "toolkit/memo/Memo.h"
#include "toolkit/memo/MemoClusters.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTextCursor>

#include <algorithm>
#include <utility>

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

void typeKey(QWidget* widget, const QString& text, Qt::KeyboardModifiers modifiers = {}) {
    QKeyEvent press(QEvent::KeyPress, 0, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

// What a listening assistive tool receives, copied out of each event as it comes.
struct Heard {
    QAccessible::Event type;
    int position;
    QString text;
};

QList<Heard>* heardEvents = nullptr;

// An input method standing in for the platform's, which the offscreen platform lacks: it holds what it
// composes and commits it when asked (the platform asks it too whenever the focus leaves); on a reset it drops
// it, or, as some methods do, commits it.
struct StandInInputMethod {
    QString held;
    bool commitsOnReset = false;
    QList<Memo::InputMethodRequest> requests;

    void compose(Memo& memo, const QString& text) {
        held = text;
        QInputMethodEvent composing(text, {});
        QApplication::sendEvent(&memo, &composing);
    }
    void commit(Memo* memo) {
        if (held.isEmpty())
            return;
        QInputMethodEvent done;
        done.setCommitString(std::exchange(held, {}));
        QApplication::sendEvent(memo, &done);
    }
};

StandInInputMethod* standIn = nullptr;

void answerStandIn(Memo* memo, Memo::InputMethodRequest request) {
    standIn->requests << request;
    if (request == Memo::InputMethodRequest::Commit || standIn->commitsOnReset)
        standIn->commit(memo);
    else
        standIn->held.clear();
}

// A shown memo with the focus, its caret steady (not blinking), for what is drawn and what the input method
// is told.
struct FocusedMemo {
    Memo memo;
    int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    FocusedMemo() {
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        memo.resize(300, 120);
        memo.show();
        memo.activateWindow();
        memo.setFocus();
    }
    ~FocusedMemo() { QGuiApplication::styleHints()->setCursorFlashTime(flashTime); }
    FocusedMemo(const FocusedMemo&) = delete;
    FocusedMemo& operator=(const FocusedMemo&) = delete;

    void send(const QString& preedit, const QList<QInputMethodEvent::Attribute>& attributes,
              const QString& commit = {}) {
        QInputMethodEvent event(preedit, attributes);
        event.setCommitString(commit);
        QApplication::sendEvent(&memo, &event);
    }
    [[nodiscard]] QRect queried(Qt::InputMethodQuery query) const {
        return static_cast<const QWidget&>(memo).inputMethodQuery(query).toRect();
    }
    [[nodiscard]] QImage drawn() { return memo.viewport()->grab().toImage(); }
};

void hear(QAccessibleEvent* event) {
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto* insert = static_cast<QAccessibleTextInsertEvent*>(event);
        heardEvents->push_back({event->type(), insert->changePosition(), insert->textInserted()});
        break;
    }
    case QAccessible::TextRemoved: {
        auto* remove = static_cast<QAccessibleTextRemoveEvent*>(event);
        heardEvents->push_back({event->type(), remove->changePosition(), remove->textRemoved()});
        break;
    }
    case QAccessible::TextSelectionChanged: {
        auto* selection = static_cast<QAccessibleTextSelectionEvent*>(event);
        heardEvents->push_back(
            {event->type(), selection->selectionStart(), QString::number(selection->selectionEnd())});
        break;
    }
    default:
        heardEvents->push_back({event->type(), -1, {}});
    }
}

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
        const QStringList pieces{QStringLiteral("\n"),
                                 QStringLiteral("\r\n"),
                                 QStringLiteral("\r"),
                                 QStringLiteral(" "),
                                 QStringLiteral("word "),
                                 QStringLiteral("select * from user"),
                                 QString(300, u'Q'),
                                 QStringLiteral("\t"),
                                 QStringLiteral("д"),
                                 Stress,
                                 Arabic,
                                 Devanagari};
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
            QVERIFY(memo.layout().check());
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

    // Keys on the same texts: Left from the end lands before the whole last character, Delete at the start
    // takes the whole first one, Backspace takes an emoji or flag whole but only the last mark of a letter.
    void keysTakeWholeCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("leftFromEnd");
        QTest::addColumn<QString>("afterBackspace");
        QTest::addColumn<QString>("afterDelete");
        QTest::newRow("stress") << QStringLiteral("ше\u0301") << qsizetype(1) << QStringLiteral("ше")
                                << QStringLiteral("е\u0301");
        QTest::newRow("skin tone") << QStringLiteral("x\U0001F44D\U0001F3FD") << qsizetype(1) << QStringLiteral("x")
                                   << QStringLiteral("\U0001F44D\U0001F3FD");
        QTest::newRow("family") << QStringLiteral("x") + Family.chopped(1) << qsizetype(1) << QStringLiteral("x")
                                << Family.chopped(1);
        QTest::newRow("flag") << QStringLiteral("\U0001F1F7\U0001F1FA\U0001F1FA\U0001F1E6") << qsizetype(4)
                              << QStringLiteral("\U0001F1F7\U0001F1FA") << QStringLiteral("\U0001F1FA\U0001F1E6");
        QTest::newRow("CR LF") << QStringLiteral("a\r\n") << qsizetype(1) << QStringLiteral("a")
                               << QStringLiteral("\r\n");
        QTest::newRow("surrogate") << QStringLiteral("a\U0001F600") << qsizetype(1) << QStringLiteral("a")
                                   << QStringLiteral("\U0001F600");
        QTest::newRow("jamo") << Jamo.left(3) << qsizetype(0) << Jamo.left(2) << QString();
        QTest::newRow("devanagari") << QStringLiteral("नि") << qsizetype(0) << QStringLiteral("न") << QString();
    }
    void keysTakeWholeCharacters() {
        QFETCH(QString, text);
        QFETCH(qsizetype, leftFromEnd);
        QFETCH(QString, afterBackspace);
        QFETCH(QString, afterDelete);
        Memo memo;
        showAt(memo, 300, 120);
        memo.setFocus();
        memo.setPlainText(text);
        QTest::keyClick(&memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(&memo, Qt::Key_Left);
        QCOMPARE(memo.cursorPosition(), leftFromEnd);
        QTest::keyClick(&memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(&memo, Qt::Key_Backspace);
        QCOMPARE(memo.toPlainText(), afterBackspace);
        memo.setPlainText(text);
        QTest::keyClick(&memo, Qt::Key_Delete);
        QCOMPARE(memo.toPlainText(), afterDelete);
        // Nothing lands inside a character: a position inside one goes to its start.
        memo.setPlainText(text);
        memo.setCursorPosition(text.size() - 1);
        QVERIFY(finderBoundaries(text).contains(memo.cursorPosition()));
    }

    // Backspace after a letter (or digit) with combining marks takes the last code point, as Qt's own edits
    // do, so a mistyped accent or vowel sign goes alone; after an emoji sequence it takes the whole
    // character, also where the sequence starts with a digit or letter (keycaps, the information sign), which
    // Qt's edits would leave half drawn. Each text is typed a code point a key.
    void backspaceTakesAMarkOrAWholeEmoji_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("afterBackspace");
        QTest::addColumn<bool>("asQtsEdit");
        QTest::newRow("keycap") << QStringLiteral("1\uFE0F\u20E3") << QString() << false;
        QTest::newRow("keycap without selector") << QStringLiteral("#1\u20E3") << QStringLiteral("#") << false;
        QTest::newRow("letter with emoji selector") << QStringLiteral("\u2139\uFE0F") << QString() << false;
        QTest::newRow("heart with selector") << QStringLiteral("x\u2764\uFE0F") << QStringLiteral("x") << false;
        QTest::newRow("skin tone") << QStringLiteral("\U0001F44D\U0001F3FD") << QString() << false;
        QTest::newRow("skin tone on a letter") << QStringLiteral("a\U0001F3FD") << QString() << false;
        QTest::newRow("ZWJ family") << Family.chopped(1) << QString() << false;
        QTest::newRow("flag") << QStringLiteral("\U0001F1F7\U0001F1FA") << QString() << false;
        QTest::newRow("subdivision flag")
            << QStringLiteral("\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F") << QString()
            << false;
        QTest::newRow("letter with two accents")
            << QStringLiteral("e\u0301\u0302") << QStringLiteral("e\u0301") << true;
        QTest::newRow("stress on Cyrillic") << QStringLiteral("ше\u0301") << QStringLiteral("ше") << true;
        QTest::newRow("digit with a mark") << QStringLiteral("1\u0301") << QStringLiteral("1") << true;
        QTest::newRow("letter beyond the BMP with a mark")
            << QStringLiteral("\U0001D400\u0301") << QStringLiteral("\U0001D400") << true;
        QTest::newRow("Devanagari vowel sign") << QStringLiteral("नि") << QStringLiteral("न") << true;
        QTest::newRow("Devanagari conjunct with ZWJ")
            << QStringLiteral("\u0915\u094D\u200D\u0937") << QStringLiteral("\u0915\u094D\u200D") << true;
        QTest::newRow("Hangul jamo") << Jamo.left(3) << Jamo.left(2) << true;
    }
    void backspaceTakesAMarkOrAWholeEmoji() {
        QFETCH(QString, typed);
        QFETCH(QString, afterBackspace);
        QFETCH(bool, asQtsEdit);
        Memo memo;
        QPlainTextEdit reference;
        for (QWidget* widget : {static_cast<QWidget*>(&memo), static_cast<QWidget*>(&reference)}) {
            widget->show();
            QVERIFY(QTest::qWaitForWindowExposed(widget));
            for (const char32_t c : typed.toUcs4())
                typeKey(widget, QString::fromUcs4(&c, 1));
            QTest::keyClick(widget, Qt::Key_Backspace);
        }
        QCOMPARE(memo.toPlainText(), afterBackspace);
        QCOMPARE(memo.cursorPosition(), afterBackspace.size());
        if (asQtsEdit)
            QCOMPARE(reference.toPlainText(), memo.toPlainText());
    }

    // The same through the widget: Ctrl+Right and Ctrl+Left cross a long run of flags, and a double click in
    // it selects it, each reading the run a bounded number of times.
    void wordKeysAndDoubleClickCrossFlagRuns() {
        Memo memo;
        showAt(memo, 300, 120);
        memo.setFocus();
        const QString run = QStringLiteral("\U0001F1FA\U0001F1E6").repeated(20000) + QStringLiteral("\U0001F1F7");
        memo.setPlainText(QStringLiteral("x ") + run + QStringLiteral(" y"));
        const qsizetype end = 2 + run.size();
        const auto bounded = [&](qsizetype before) {
            const qsizetype work = MemoClusters::work() - before;
            return work <= 4 * run.size() ? QString() : QStringLiteral("%1 code units read").arg(work);
        };
        memo.setCursorPosition(2);
        qsizetype before = MemoClusters::work();
        QTest::keyClick(&memo, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(memo.cursorPosition(), end + 1);
        QVERIFY2(bounded(before).isEmpty(), qPrintable(bounded(before)));
        before = MemoClusters::work();
        QTest::keyClick(&memo, Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(memo.cursorPosition(), 2);
        QVERIFY2(bounded(before).isEmpty(), qPrintable(bounded(before)));
        const int row = memo.fontMetrics().lineSpacing();
        before = MemoClusters::work();
        QTest::mouseDClick(memo.viewport(), Qt::LeftButton, {},
                           QPoint(memo.viewport()->width() / 2, 4 + 2 * row + row / 2));
        QCOMPARE(memo.selectedText(), run);
        QVERIFY2(bounded(before).isEmpty(), qPrintable(bounded(before)));
    }

    // Typed keys are kept as a Qt plain-text edit keeps them, with the same modifiers: emoji (surrogate
    // pairs), ZWJ and ZWNJ (also with Ctrl+Shift, as some layouts send them), private use; Ctrl+letter is not
    // text. The typing of the issue's example, "ше́ст 👍🏽 🇷🇺", stays exactly as typed.
    void typedTextAsQtsEdit_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("stress, emoji, flag")
            << QStringList{QStringLiteral("ш"),          QStringLiteral("е"),          QStringLiteral("\u0301"),
                           QStringLiteral("с"),          QStringLiteral("т"),          QStringLiteral(" "),
                           QStringLiteral("\U0001F44D"), QStringLiteral("\U0001F3FD"), QStringLiteral(" "),
                           QStringLiteral("\U0001F1F7"), QStringLiteral("\U0001F1FA")}
            << int(Qt::NoModifier);
        QTest::newRow("ZWNJ with Shift") << QStringList{QStringLiteral("می"), QStringLiteral("\u200C")}
                                         << int(Qt::ShiftModifier);
        QTest::newRow("ZWJ with Ctrl+Shift")
            << QStringList{QStringLiteral("\u200D")} << int(Qt::ControlModifier | Qt::ShiftModifier);
        QTest::newRow("private use") << QStringList{QStringLiteral("\uE000")} << int(Qt::NoModifier);
        QTest::newRow("Ctrl+letter") << QStringList{QStringLiteral("q")} << int(Qt::ControlModifier);
        QTest::newRow("AltGr (Ctrl+Alt)")
            << QStringList{QStringLiteral("@")} << int(Qt::ControlModifier | Qt::AltModifier);
        QTest::newRow("control character") << QStringList{QStringLiteral("\x01")} << int(Qt::NoModifier);
    }
    void typedTextAsQtsEdit() {
        QFETCH(QStringList, keys);
        QFETCH(int, modifiers);
        Memo memo;
        QPlainTextEdit reference;
        for (QWidget* widget : {static_cast<QWidget*>(&memo), static_cast<QWidget*>(&reference)}) {
            widget->show();
            QVERIFY(QTest::qWaitForWindowExposed(widget));
            for (const QString& key : keys)
                typeKey(widget, key, Qt::KeyboardModifiers(modifiers));
        }
        QCOMPARE(memo.toPlainText(), reference.toPlainText());
    }

    // Input methods: the composition shows at the caret but is not text until committed; a commit replaces
    // it, a cancel removes it; what the method is told of the caret's line is bounded and consistent.
    void inputMethodsCompose_data() {
        QTest::addColumn<QStringList>("preedits");
        QTest::addColumn<QString>("commit");
        QTest::addColumn<QString>("text");
        QTest::newRow("compose, commit") << QStringList{QStringLiteral("n"), QStringLiteral("ni")}
                                         << QStringLiteral("你") << QStringLiteral("ab你");
        QTest::newRow("compose, cancel") << QStringList{QStringLiteral("k"), QStringLiteral("ka")} << QString()
                                         << QStringLiteral("ab");
        QTest::newRow("dead key") << QStringList{QStringLiteral("\u00B4")} << QStringLiteral("é")
                                  << QStringLiteral("abé");
    }
    void inputMethodsCompose() {
        QFETCH(QStringList, preedits);
        QFETCH(QString, commit);
        QFETCH(QString, text);
        Memo memo;
        showAt(memo, 300, 120);
        memo.setFocus();
        memo.setPlainText(QStringLiteral("ab"));
        memo.moveCursor(QTextCursor::End);
        for (const QString& preedit : preedits) {
            QInputMethodEvent composing(preedit, {});
            QApplication::sendEvent(&memo, &composing);
            QCOMPARE(memo.preeditText(), preedit);
            QCOMPARE(memo.toPlainText(), QStringLiteral("ab"));
            memo.viewport()->repaint();
        }
        QInputMethodEvent done;
        done.setCommitString(commit);
        QApplication::sendEvent(&memo, &done);
        QCOMPARE(memo.preeditText(), QString());
        QCOMPARE(memo.toPlainText(), text);

        // A megabyte line: the method hears a bounded stretch around the caret, with the caret in it.
        const QString line = QStringLiteral("word ").repeated(200000) + Stress;
        const QWidget& asWidget = memo;
        memo.setPlainText(line + QStringLiteral("\nnext"));
        memo.setCursorPosition(500001);
        const QString around = asWidget.inputMethodQuery(Qt::ImSurroundingText).toString();
        const int at = asWidget.inputMethodQuery(Qt::ImCursorPosition).toInt();
        QVERIFY2(around.size() <= 5000, qPrintable(QString::number(around.size())));
        QCOMPARE(around.mid(at, 4), line.mid(500001, 4));
        QCOMPARE(around.left(at).right(3), line.mid(500001 - 3, 3));
        memo.setCursorPosition(line.size() + 2);
        QCOMPARE(asWidget.inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("next"));
        QCOMPARE(asWidget.inputMethodQuery(Qt::ImCursorPosition).toInt(), 1);
    }

    // An input method may move the cursor or select in the text (the Selection attribute), counting from the
    // start of the text it was told of, after its commit; the composition then stands at the new cursor.
    // Positions inside a character go to its start; positions past the text, to its end.
    void inputMethodSelectsInTheText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("cursor");
        QTest::addColumn<QString>("commit");
        QTest::addColumn<QString>("preedit");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("after");
        QTest::addColumn<qsizetype>("anchorAfter");
        QTest::addColumn<qsizetype>("cursorAfter");
        const QString sql = QStringLiteral("select 1 from dual");
        QTest::newRow("moves the cursor")
            << sql << sql.size() << QString() << QString() << 7 << 0 << sql << qsizetype(7) << qsizetype(7);
        QTest::newRow("selects") << sql << sql.size() << QString() << QString() << 7 << 1 << sql << qsizetype(7)
                                 << qsizetype(8);
        QTest::newRow("selects backwards")
            << sql << sql.size() << QString() << QString() << 8 << -1 << sql << qsizetype(8) << qsizetype(7);
        QTest::newRow("after its commit")
            << QStringLiteral("select ") << qsizetype(7) << QStringLiteral("1") << QString() << 0 << 6
            << QStringLiteral("select 1") << qsizetype(0) << qsizetype(6);
        QTest::newRow("with a composition")
            << sql << sql.size() << QString() << QStringLiteral("ka") << 0 << 0 << sql << qsizetype(0) << qsizetype(0);
        QTest::newRow("from the start of the caret's line")
            << QStringLiteral("select 1\nfrom dual") << qsizetype(18) << QString() << QString() << 5 << 0
            << QStringLiteral("select 1\nfrom dual") << qsizetype(14) << qsizetype(14);
        const QString longLine = QString(5000, u'x');
        QTest::newRow("from the start of what the method heard of a long line")
            << longLine << qsizetype(5000) << QString() << QString() << 2047 << 0 << longLine << qsizetype(4999)
            << qsizetype(4999);
        const QString flag = QStringLiteral("ab\U0001F1F7\U0001F1FA");
        QTest::newRow("inside a flag") << flag << qsizetype(6) << QString() << QString() << 3 << 2 << flag
                                       << qsizetype(2) << qsizetype(2);
        QTest::newRow("past the end") << sql << qsizetype(0) << QString() << QString() << 100 << 0 << sql << sql.size()
                                      << sql.size();
    }
    void inputMethodSelectsInTheText() {
        QFETCH(QString, text);
        QFETCH(qsizetype, cursor);
        QFETCH(QString, commit);
        QFETCH(QString, preedit);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(QString, after);
        QFETCH(qsizetype, anchorAfter);
        QFETCH(qsizetype, cursorAfter);
        Memo memo;
        showAt(memo, 300, 120);
        memo.setPlainText(text);
        memo.setCursorPosition(cursor);
        QInputMethodEvent event(preedit, {{QInputMethodEvent::Selection, start, length, QVariant()}});
        event.setCommitString(commit);
        QApplication::sendEvent(&memo, &event);
        QCOMPARE(memo.toPlainText(), after);
        QCOMPARE(memo.anchorPosition(), anchorAfter);
        QCOMPARE(memo.cursorPosition(), cursorAfter);
        QCOMPARE(memo.preeditText(), preedit);
        if (!preedit.isEmpty()) { // committed where the method put the cursor
            QInputMethodEvent done;
            done.setCommitString(preedit);
            QApplication::sendEvent(&memo, &done);
            QCOMPARE(memo.toPlainText(), after.left(cursorAfter) + preedit + after.mid(cursorAfter));
        }
    }

    // An input method that shows its own cursor in the composition hides the caret (a Cursor attribute of
    // length 0); otherwise the caret is drawn inside the composition where the method puts it.
    void inputMethodMayHideTheCaret_data() {
        QTest::addColumn<QList<QInputMethodEvent::Attribute>>("attributes");
        QTest::addColumn<bool>("caretDrawn");
        QTest::newRow("no cursor attribute") << QList<QInputMethodEvent::Attribute>{} << true;
        QTest::newRow("cursor shown") << QList<QInputMethodEvent::Attribute>{{QInputMethodEvent::Cursor, 1, 1}} << true;
        QTest::newRow("cursor hidden") << QList<QInputMethodEvent::Attribute>{{QInputMethodEvent::Cursor, 1, 0}}
                                       << false;
    }
    void inputMethodMayHideTheCaret() {
        QFETCH(QList<QInputMethodEvent::Attribute>, attributes);
        QFETCH(bool, caretDrawn);
        FocusedMemo focused;
        QVERIFY(QTest::qWaitForWindowActive(&focused.memo));
        QTRY_VERIFY(focused.memo.hasFocus());
        focused.memo.setPlainText(QStringLiteral("select "));
        focused.memo.moveCursor(QTextCursor::End);
        focused.send(QStringLiteral("kana"), attributes);
        const QImage composing = focused.drawn();
        focused.memo.clearFocus(); // no caret at all
        QCOMPARE(focused.memo.preeditText(), QStringLiteral("kana"));
        QCOMPARE(composing != focused.drawn(), caretDrawn);
        // A later composition without the attribute shows the caret again.
        focused.memo.setFocus();
        QTRY_VERIFY(focused.memo.hasFocus());
        focused.send(QStringLiteral("kanaa"), {});
        const QImage shown = focused.drawn();
        focused.memo.clearFocus();
        QVERIFY(shown != focused.drawn());
    }

    // The candidate window is placed at the composition's cursor: the caret box the method is given is the
    // one the caret has at the same place once the composition is committed. The method hears of each move.
    void candidateWindowAtTheCompositionsCursor_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("cursor");
        QTest::addColumn<QString>("preedit");
        QTest::addColumn<int>("preeditCursor");
        QTest::newRow("at the end of the composition")
            << QStringLiteral("select ") << qsizetype(7) << QStringLiteral("kana") << 4;
        QTest::newRow("inside it") << QStringLiteral("select ") << qsizetype(7) << QStringLiteral("kana") << 2;
        QTest::newRow("at its start") << QStringLiteral("select ") << qsizetype(7) << QStringLiteral("kana") << 0;
        QTest::newRow("in the middle of a line")
            << QStringLiteral("select 1 from dual") << qsizetype(7) << QStringLiteral("\u304B\u306A") << 1;
        QTest::newRow("after marks") << QStringLiteral("x") << qsizetype(1) << QStringLiteral("e\u0301e\u0301") << 2;
        QTest::newRow("on the second line")
            << QStringLiteral("select 1\nfrom ") << qsizetype(14) << QStringLiteral("dual") << 3;
    }
    void candidateWindowAtTheCompositionsCursor() {
        QFETCH(QString, text);
        QFETCH(qsizetype, cursor);
        QFETCH(QString, preedit);
        QFETCH(int, preeditCursor);
        FocusedMemo focused;
        QVERIFY(QTest::qWaitForWindowActive(&focused.memo));
        QTRY_VERIFY(focused.memo.hasFocus());
        Memo& memo = focused.memo;
        memo.setPlainText(text);
        memo.setCursorPosition(cursor);
        QSignalSpy told(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged);
        focused.send(preedit, {{QInputMethodEvent::Cursor, preeditCursor, 1}});
        QVERIFY(!told.isEmpty());
        const QRect box = focused.queried(Qt::ImCursorRectangle);
        QCOMPARE(focused.queried(Qt::ImAnchorRectangle), box);
        QCOMPARE(memo.cursorPosition(), cursor); // the composition is not text yet

        focused.send(QString(), {}, preedit);
        memo.setCursorPosition(cursor + preeditCursor);
        QCOMPARE(box, focused.queried(Qt::ImCursorRectangle));
    }

    // Replacing the text drops a composition in progress, and has the input method drop it: a method still
    // holding it would commit it into the new text as soon as the focus leaves. Whatever the method sends while
    // told to drop it is not text either.
    void replacingTheTextDropsTheComposition_data() {
        QTest::addColumn<bool>("commitsOnReset");
        QTest::newRow("method drops on a reset") << false;
        QTest::newRow("method commits on a reset") << true;
    }
    void replacingTheTextDropsTheComposition() {
        QFETCH(bool, commitsOnReset);
        StandInInputMethod method;
        method.commitsOnReset = commitsOnReset;
        standIn = &method;
        Memo::setInputMethodHandler(&answerStandIn);
        const auto restore = qScopeGuard([] {
            Memo::setInputMethodHandler(nullptr);
            standIn = nullptr;
        });
        Memo memo;
        showAt(memo, 300, 120);
        memo.setPlainText(QStringLiteral("old"));
        memo.moveCursor(QTextCursor::End);
        method.compose(memo, QStringLiteral("ka"));
        memo.setPlainText(QStringLiteral("select 1"));
        QCOMPARE(memo.preeditText(), QString());
        QCOMPARE(memo.toPlainText(), QStringLiteral("select 1"));
        QVERIFY(method.requests.contains(Memo::InputMethodRequest::Reset));
        method.commit(&memo); // the focus leaves
        QCOMPARE(memo.toPlainText(), QStringLiteral("select 1"));
        QVERIFY(!memo.isUndoAvailable());

        // A composition begun on the new text is committed where it was begun, before a click moves the cursor.
        method.compose(memo, QStringLiteral("ni"));
        QTest::mouseClick(memo.viewport(), Qt::LeftButton, {}, QPoint(memo.viewport()->width() - 10, 6));
        QCOMPARE(memo.toPlainText(), QStringLiteral("niselect 1"));
        QCOMPARE(method.requests.count(Memo::InputMethodRequest::Commit), 1);
    }

    // A listening assistive tool hears insertions and removals with the changed text whole, a run of typed
    // characters as one insertion, and selections; never the whole text as a value change.
    void assistiveToolsHearChanges() {
        QList<Heard> events;
        heardEvents = &events;
        MemoAccessibleEvents::setListener(&hear);
        const auto stop = qScopeGuard([] { MemoAccessibleEvents::setListener(nullptr); });
        Memo memo;
        showAt(memo, 300, 120);
        memo.setFocus();
        const auto take = [&] {
            QCoreApplication::processEvents();
            return std::exchange(events, {});
        };
        const auto of = [](const QList<Heard>& heard, QAccessible::Event type) {
            QList<Heard> found;
            for (const Heard& e : heard)
                if (e.type == type)
                    found << e;
            return found;
        };

        QTest::keyClicks(&memo, QStringLiteral("select 1"));
        QList<Heard> inserted = of(take(), QAccessible::TextInserted);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.front().text, QStringLiteral("select 1"));
        QCOMPARE(inserted.front().position, 0);

        const QString big = QString(1000000, u'Q') + Family.chopped(1);
        QGuiApplication::clipboard()->setText(big);
        QTest::keySequence(&memo, QKeySequence::Paste);
        inserted = of(take(), QAccessible::TextInserted);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.front().position, 8);
        QCOMPARE(inserted.front().text, big); // whole, never cut

        QTest::keyClick(&memo, Qt::Key_Backspace);
        const QList<Heard> removed = of(take(), QAccessible::TextRemoved);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.front().text, Family.chopped(1));

        QTest::keyClick(&memo, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(&memo, Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
        const QList<Heard> heard = take();
        const QList<Heard> selected = of(heard, QAccessible::TextSelectionChanged);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.front().position, 0);
        QCOMPARE(selected.front().text, QStringLiteral("7"));
        QCOMPARE(of(heard, QAccessible::ValueChanged).size(), 0);
        heardEvents = nullptr;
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
