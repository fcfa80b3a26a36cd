#pragma once

#include <QPlainTextEdit>
#include <QTextCursor>

// An editable memo that stays responsive whatever the length of its lines. Qt lays out an unbroken word in
// time that grows with the square of its length when it wraps at word boundaries (400 KB: tens of seconds),
// but in linear time when it wraps anywhere. So the memo wraps anywhere exactly while its text holds a word
// longer than LongLine, however the text got there (typed, pasted, dropped, set, appended, undone), and at
// word boundaries otherwise. The mode is decided on every change of the document before Qt lays the changed
// text out, and only the changed lines are looked at. The text itself is never altered.
class Memo final : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr qsizetype LongLine = 2000;

    explicit Memo(QWidget* parent = nullptr);

    // Whether some run of characters without a blank or line break is longer than LongLine.
    [[nodiscard]] static bool hasLongLine(const QString& text);
    [[nodiscard]] bool holdsLongLine() const { return wordWrapMode() == QTextOption::WrapAnywhere; }

private:
    void contentsChange(int position, int removed, int added);
    [[nodiscard]] bool stillHoldsLongLine();

    // Inside a line known to hold a long word; the document moves it along with every edit.
    QTextCursor m_longLine;
};
