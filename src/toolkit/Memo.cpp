#include "toolkit/Memo.h"

#include <QFont>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// Each line's verdict, kept in the block's user state.
enum LineState { Unknown = -1, Short = 0, Long = 1 };

bool isBreak(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

LineState judge(const QTextBlock& block) {
    // A line no longer than the limit cannot hold a longer word: no need to read it.
    if (block.length() <= Memo::LongLine)
        return Short;
    return Memo::hasLongLine(block.text()) ? Long : Short;
}

} // namespace

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent) {
    // Kerning and ligatures cost most of the layout of a long line (about 4x for a megabyte of Base64);
    // scripts that need shaping still get it.
    QFont unshaped = font();
    unshaped.setStyleStrategy(QFont::PreferNoShaping);
    setFont(unshaped);
    // The document emits this before its layout sees the change, so the new text is laid out in the right mode.
    connect(document(), &QTextDocument::contentsChange, this, &Memo::contentsChange);
}

bool Memo::hasLongLine(const QString& text) {
    qsizetype run = 0;
    for (const QChar c : text) {
        run = isBreak(c) ? 0 : run + 1;
        if (run > LongLine)
            return true;
    }
    return false;
}

void Memo::contentsChange(int position, int, int added) {
    QTextDocument* doc = document();
    bool longNow = false;
    const QTextBlock last = doc->findBlock(position + added);
    for (QTextBlock block = doc->findBlock(position); block.isValid(); block = block.next()) {
        const LineState state = judge(block);
        block.setUserState(state);
        if (state == Long && !longNow) {
            longNow = true;
            m_longLine = QTextCursor(block);
        }
        if (block == last)
            break;
    }
    if (!longNow && holdsLongLine())
        longNow = stillHoldsLongLine();
    const QTextOption::WrapMode mode = longNow ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (wordWrapMode() != mode)
        setWordWrapMode(mode);
}

// Lines outside the change keep their verdict; the remembered long line usually answers at once.
bool Memo::stillHoldsLongLine() {
    if (!m_longLine.isNull() && m_longLine.block().userState() == Long)
        return true;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        if (block.userState() == Unknown)
            block.setUserState(judge(block));
        if (block.userState() == Long) {
            m_longLine = QTextCursor(block);
            return true;
        }
    }
    m_longLine = QTextCursor();
    return false;
}
