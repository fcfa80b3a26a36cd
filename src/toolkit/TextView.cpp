/*
 * Breaks a text into lines by pixel width and scrolls it by whole lines, not pixels. A new text or
 * a resize runs relayout, which fills m_lines with positions in m_text; paintEvent starts at the
 * line given by the scroll bar and stops below the viewport. Since m_lines holds no text of its
 * own, m_text must not change without a relayout before the next paint. Selection is all or
 * nothing, kept in one flag.
 */
#include "toolkit/TextView.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <array>

namespace {

constexpr int Margin = 4;

} // namespace

TextView::TextView(QWidget* parent) : QAbstractScrollArea(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
}

void TextView::setPlainText(const QString& text) {
    m_text = text;
    m_allSelected = false;
    // No real width equals -1, so relayout cannot return early for a new text in an unchanged
    // viewport.
    m_wrapWidth = -1;
    relayout();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

// One pass over the text: hard breaks at CR LF, LF or CR; otherwise a line ends before the character that
// would pass the width.
void TextView::relayout() {
    const int width = std::max(1, viewport()->width() - 2 * Margin);
    if (width == m_wrapWidth)
        return;
    m_wrapWidth = width;
    m_lines.clear();
    const QFontMetrics metrics(font());
    // Measured once per layout, so that long ASCII text costs a table lookup per character instead
    // of a font query.
    std::array<int, 128> ascii{};
    for (int c = 0; c < 128; ++c)
        ascii[static_cast<std::size_t>(c)] = metrics.horizontalAdvance(QChar(c));
    const QChar* chars = m_text.constData();
    const qsizetype size = m_text.size();
    qsizetype start = 0;
    int used = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = chars[i].unicode();
        if (c == u'\n' || c == u'\r') {
            m_lines.push_back({start, i - start});
            if (c == u'\r' && i + 1 < size && chars[i + 1] == u'\n')
                ++i;
            start = i + 1;
            used = 0;
            continue;
        }
        const int advance = c < 128 ? ascii[c] : metrics.horizontalAdvance(chars[i]);
        // The test i > start puts at least one character on a line, so a width below one glyph
        // still makes progress. At width 20 with 8-pixel characters the third would reach 24, so
        // it starts the next line.
        if (used + advance > width && i > start) {
            m_lines.push_back({start, i - start});
            start = i;
            used = 0;
        }
        used += advance;
    }
    // A final line break adds no empty line ("ab" and LF give one line), but an empty text still
    // gets one line of length 0.
    if (start < size || m_lines.empty())
        m_lines.push_back({start, size - start});

    const int lineHeight = metrics.lineSpacing();
    const int visible = std::max(1, (viewport()->height() - 2 * Margin) / lineHeight);
    // The last position shows a full page: 100 lines with 30 visible give the range 0 to 70.
    verticalScrollBar()->setRange(0, std::max(0, lineCount() - visible));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
}

void TextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A change of height alone alters the scroll range and page step, so the layout must run even
    // at the same width.
    m_wrapWidth = -1;
    relayout();
}

void TextView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QFontMetrics metrics(font());
    const int lineHeight = metrics.lineSpacing();
    if (m_allSelected)
        painter.fillRect(viewport()->rect(), palette().highlight());
    painter.setPen(m_allSelected ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Text));
    int y = Margin + metrics.ascent();
    for (int i = verticalScrollBar()->value(); i < lineCount() && y - metrics.ascent() < viewport()->height(); ++i) {
        const Line& line = m_lines[static_cast<std::size_t>(i)];
        painter.drawText(Margin, y, m_text.mid(line.start, line.length));
        y += lineHeight;
    }
}

void TextView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::SelectAll) {
        m_allSelected = true;
        viewport()->update();
    } else if (event == QKeySequence::Copy) {
        if (m_allSelected)
            copyAll();
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TextView::mousePressEvent(QMouseEvent* event) {
    if (m_allSelected) {
        m_allSelected = false;
        viewport()->update();
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void TextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("Копировать всё"));
    copy->setEnabled(!m_text.isEmpty());
    if (menu.exec(event->globalPos()) == copy)
        copyAll();
}

void TextView::copyAll() const {
    QGuiApplication::clipboard()->setText(m_text);
}
