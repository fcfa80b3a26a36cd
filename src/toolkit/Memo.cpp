#include "toolkit/Memo.h"

#include <QMimeData>

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent) {
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (wordWrapMode() == QTextOption::WrapAnywhere && document()->characterCount() <= LongLine)
            setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    });
}

bool Memo::hasLongLine(const QString& text) {
    qsizetype run = 0;
    for (const QChar c : text) {
        run = (c == u'\n' || c == u'\r' || c == u' ') ? 0 : run + 1;
        if (run > LongLine)
            return true;
    }
    return false;
}

void Memo::insertFromMimeData(const QMimeData* source) {
    if (source && source->hasText() && hasLongLine(source->text()))
        setWordWrapMode(QTextOption::WrapAnywhere);
    QPlainTextEdit::insertFromMimeData(source);
}
