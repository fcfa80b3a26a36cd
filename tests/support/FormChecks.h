#pragma once

#include "toolkit/memo/Memo.h"
#include "unusershow.h"

#include <QStringList>
#include <QWidget>

#include <algorithm>

// The names of the first `count` controls that Tab visits from `first`, within its window.
inline QStringList tabOrder(QWidget* first, int count) {
    QWidget* const window = first->window();
    QStringList order;
    QWidget* w = first;
    for (int i = 0; i < count; ++i) {
        order << w->objectName();
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus) || w->objectName().isEmpty() || !window->isAncestorOf(w));
    }
    return order;
}

// What the browser displays, in one comparable line: ID|Name|Pass|panel caption|picture or none.
inline QString browserDisplay(const TfrmUserShow* b) {
    return QStringList{b->edID->text(), b->edName->text(), b->edPass->text(), b->Panel1->caption(),
                       b->Image1->hasPicture() ? QStringLiteral("picture") : QStringLiteral("none")}
        .join(u'|');
}

// The most characters a screenful of the memo can show: the rows in sight times what the narrowest
// character fills a row with. A memo that paints more is painting text out of sight.
inline qsizetype screenful(const Memo& memo) {
    const int rows = memo.viewport()->height() / memo.fontMetrics().lineSpacing() + 1;
    const int perRow = memo.viewport()->width() / std::max(1, memo.fontMetrics().horizontalAdvance(u'.')) + 1;
    return qsizetype(rows) * perRow;
}
