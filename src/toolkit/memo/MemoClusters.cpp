#include "toolkit/memo/MemoClusters.h"

#include <algorithm>

namespace {

// Code units of context the finder is given before the positions it is asked about, where the window does
// not start at a known boundary; a cluster longer than that may be cut. A walk's first window is about that
// long (most walks take one step); the windows after it are longer, as the walk is going somewhere.
constexpr qsizetype Context = 128;
// Nothing below this prepends itself to the next character (Arabic number signs and the like come later).
constexpr char16_t FirstPrepend = 0x600;

thread_local qsizetype unitsRead = 0;

} // namespace

MemoClusters::MemoClusters(const QString& text, qsizetype position, bool boundary, RunHint* hint)
    : m_text(&text), m_chars(text.constData()), m_size(text.size()),
      m_position(std::clamp<qsizetype>(position, 0, text.size())), m_boundary(boundary), m_hint(hint) {
    if (hint && hint->start >= 0 && hint->end <= m_size) {
        m_runStart = hint->start;
        m_runEnd = hint->end;
    }
}

MemoClusters::~MemoClusters() {
    if (m_hint && m_runStart >= 0)
        *m_hint = {m_runStart, m_runEnd};
}

qsizetype MemoClusters::work() {
    return unitsRead;
}

bool MemoClusters::isRegionalIndicatorAt(qsizetype index) const {
    if (index < 0 || index + 1 >= m_size || !m_chars[index].isHighSurrogate() || !m_chars[index + 1].isLowSurrogate())
        return false;
    const char32_t c = QChar::surrogateToUcs4(m_chars[index], m_chars[index + 1]);
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// The start of the run of regional indicators that holds the indicator at index (one with another before
// it). Counted back once; later windows in the same run take it from what is kept.
qsizetype MemoClusters::runStart(qsizetype index) {
    if (m_runStart >= 0 && m_runStart < index && index <= m_runEnd) {
        m_runEnd = std::max(m_runEnd, index + 2);
        return m_runStart;
    }
    qsizetype start = index;
    while (isRegionalIndicatorAt(start - 2)) {
        if (start == m_runEnd && m_runStart >= 0) { // reached the run already known
            start = m_runStart;
            break;
        }
        start -= 2;
        unitsRead += 2;
    }
    m_runEnd = start == m_runStart ? std::max(m_runEnd, index + 2) : index + 2;
    m_runStart = start;
    return start;
}

// Where a window for positions from `at` on starts, and whether that start is a boundary (the text's start,
// or an even count of indicators into a run, which the finder then pairs as the whole text does).
std::pair<qsizetype, bool> MemoClusters::windowStart(qsizetype at) {
    at = std::max<qsizetype>(0, at);
    if (at > 0 && at < m_size && m_chars[at].isLowSurrogate() && m_chars[at - 1].isHighSurrogate())
        --at;
    if (!isRegionalIndicatorAt(at) || !isRegionalIndicatorAt(at - 2))
        return {at, at == 0};
    const qsizetype start = runStart(at);
    const qsizetype paired = start + (at - start) / 4 * 4;
    return {paired, paired > start};
}

void MemoClusters::open(qsizetype from, bool exact, qsizetype to, qsizetype position) {
    to = std::min(m_size, to);
    if (to < m_size && to > 0 && m_chars[to].isLowSurrogate() && m_chars[to - 1].isHighSurrogate())
        ++to;
    m_from = from;
    m_to = to;
    m_trusted = exact ? from : from + Context;
    m_openedFor = position;
    ++m_windows;
    m_finder = QTextBoundaryFinder(QTextBoundaryFinder::Grapheme, m_chars + from, to - from);
    unitsRead += to - from;
}

// A window ahead of the position: from the position itself when it is a known boundary.
void MemoClusters::openForward(qsizetype position) {
    const qsizetype ahead = m_windows == 0 ? Context : 4 * Context;
    if (m_boundary) {
        open(position, true, position + ahead, position);
        return;
    }
    const auto [from, exact] = windowStart(position - Context);
    open(from, exact, position + ahead, position);
}

// A window behind the position, up to the character at it.
void MemoClusters::openBackward(qsizetype position) {
    const auto [from, exact] = windowStart(position - (m_windows == 0 ? Context : 3 * Context));
    open(from, exact, position + 1, position);
}

qsizetype MemoClusters::settle(qsizetype position, bool boundary) {
    m_position = position;
    m_boundary = boundary;
    return position;
}

qsizetype MemoClusters::next() {
    Q_ASSERT(textUnchanged());
    const qsizetype p = m_position;
    if (p >= m_size)
        return settle(m_size, true);
    ++unitsRead;
    if (isSimple(m_chars[p].unicode()) && (p + 1 == m_size || !joinsPrevious(m_chars[p + 1].unicode())))
        return settle(p + 1, true);
    if (p < m_trusted || (p + Context > m_to && m_to < m_size))
        openForward(p);
    const auto nextIn = [&] {
        m_finder.setPosition(p - m_from);
        const qsizetype next = m_finder.toNextBoundary();
        return next < 0 ? m_to : m_from + next;
    };
    qsizetype next = nextIn();
    // The window's end is no boundary of the text: a cluster runs past it. Once more from a window opened
    // here; a cluster longer than that is cut.
    if (next == m_to && m_to < m_size && m_openedFor != p) {
        openForward(p);
        next = nextIn();
    }
    return settle(next, next < m_to || m_to == m_size);
}

qsizetype MemoClusters::previous() {
    Q_ASSERT(textUnchanged());
    const qsizetype p = m_position;
    if (p <= 0)
        return settle(0, true);
    ++unitsRead;
    if (isSimple(m_chars[p - 1].unicode()) && (p == 1 || m_chars[p - 2].unicode() < FirstPrepend))
        return settle(p - 1, true);
    if (p <= m_from || p < m_trusted || p > m_to)
        openBackward(p);
    const auto previousIn = [&] {
        m_finder.setPosition(p - m_from);
        const qsizetype previous = m_finder.toPreviousBoundary();
        return previous < 0 ? m_from : m_from + previous;
    };
    qsizetype previous = previousIn();
    if (previous < m_trusted && m_openedFor != p) {
        openBackward(p);
        previous = previousIn();
    }
    return settle(previous, previous >= m_trusted);
}

void MemoClusters::jumpTo(qsizetype boundary) {
    Q_ASSERT(textUnchanged());
    settle(std::clamp<qsizetype>(boundary, 0, m_size), true);
}

bool MemoClusters::isBoundary() {
    Q_ASSERT(textUnchanged());
    const qsizetype p = m_position;
    if (m_boundary || p <= 0 || p >= m_size)
        return true;
    ++unitsRead;
    if (isSimple(m_chars[p].unicode()) && m_chars[p - 1].unicode() < FirstPrepend && m_chars[p - 1] != u'\r')
        return m_boundary = true;
    if (p < m_trusted || p >= m_to)
        openBackward(p);
    m_finder.setPosition(p - m_from);
    return m_boundary = m_finder.isAtBoundary();
}
