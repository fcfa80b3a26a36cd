#include "toolkit/memo/MemoLayout.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int TabStopPixels = 80;
// Code units looked at on each side of a position to find its cluster; a longer cluster is cut.
constexpr qsizetype Context = 128;
// Clusters measured whole and remembered; beyond this many the cache starts again.
constexpr qsizetype ClusterCacheLimit = 4096;

int toUnits(double pixels, int units) {
    return static_cast<int>(std::lround(pixels * units));
}

bool isBreak(QChar c) {
    return c == u'\n' || c == u'\r';
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// A character that is a whole cluster when the next one is such a character too: below the combining marks
// (line breaks aside), and the Cyrillic letters. Text made of them needs no boundary finder at all.
bool isSimple(char16_t u) {
    return (u < 0x300 && u != u'\r' && u != u'\n') || (u >= 0x400 && u <= 0x482) || (u >= 0x48A && u <= 0x52F);
}

// A character that may belong to the cluster of the one before it (a mark, a joiner, a vowel sign).
bool joinsPrevious(char16_t u) {
    return u >= 0x300 && !isSimple(u);
}

// Nothing below this prepends itself to the next character (Arabic number signs and the like come later).
constexpr char16_t FirstPrepend = 0x600;

bool isRegionalIndicatorAt(const QChar* chars, qsizetype size, qsizetype i) {
    if (i < 0 || i + 1 >= size || !chars[i].isHighSurrogate() || !chars[i + 1].isLowSurrogate())
        return false;
    const char32_t c = QChar::surrogateToUcs4(chars[i], chars[i + 1]);
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// The stretch [from, to) around a position that its cluster boundaries are found in. Flags pair regional
// indicators from the start of their run, so the stretch starts an even count of indicators into the run.
std::pair<qsizetype, qsizetype> stretchAround(const QChar* chars, qsizetype size, qsizetype position) {
    qsizetype from = std::max<qsizetype>(0, position - Context);
    if (from > 0 && chars[from].isLowSurrogate() && chars[from - 1].isHighSurrogate())
        --from;
    qsizetype before = 0;
    while (isRegionalIndicatorAt(chars, size, from - 2 * (before + 1)))
        ++before;
    from -= 2 * (before % 2);
    qsizetype to = std::min(size, position + Context);
    if (to < size && chars[to].isLowSurrogate() && chars[to - 1].isHighSurrogate())
        ++to;
    return {from, to};
}

// Word, blank (line breaks included) or other: the classes that word moves and double clicks follow, taken
// from a cluster's first character.
int charClass(QChar c) {
    if (isBlank(c) || isBreak(c) || c.isSpace())
        return 0;
    if (c.isLetterOrNumber() || c == u'_' || c.isMark() || c.isSurrogate())
        return 1;
    return 2;
}

// Scripts whose shaped width is not the sum of their clusters' widths (joining, reordering, conjuncts), so
// a row that holds them is checked shaped.
bool isShapedAcrossClusters(char32_t c) {
    switch (QChar::script(c)) {
    case QChar::Script_Common:
    case QChar::Script_Inherited:
    case QChar::Script_Latin:
    case QChar::Script_Cyrillic:
    case QChar::Script_Greek:
    case QChar::Script_Armenian:
    case QChar::Script_Georgian:
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
        return false;
    default:
        return true;
    }
}

char32_t codePointAt(const QChar* chars, qsizetype size, qsizetype i) {
    if (chars[i].isHighSurrogate() && i + 1 < size && chars[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(chars[i], chars[i + 1]);
    return chars[i].unicode();
}

// Cluster ends met one after another in a line being laid out: one finder serves a stretch of clusters.
class ClusterWalk {
public:
    ClusterWalk(const QChar* chars, qsizetype size) : m_chars(chars), m_size(size) {}

    // The end of the cluster that starts at `position` (a cluster start), not past `limit`.
    qsizetype next(qsizetype position, qsizetype limit) {
        if (position < m_from || position >= m_to || (m_to < limit && position + Context > m_to)) {
            m_from = position;
            m_to = std::min(limit, position + 4 * Context);
            if (m_to < m_size && m_chars[m_to].isLowSurrogate() && m_chars[m_to - 1].isHighSurrogate())
                ++m_to;
            m_finder = QTextBoundaryFinder(QTextBoundaryFinder::Grapheme, m_chars + m_from, m_to - m_from);
        }
        m_finder.setPosition(position - m_from);
        const qsizetype next = m_finder.toNextBoundary();
        return next < 0 ? m_to : m_from + next;
    }

private:
    const QChar* m_chars;
    qsizetype m_size;
    qsizetype m_from = -1;
    qsizetype m_to = -1;
    QTextBoundaryFinder m_finder;
};

void setRowOptions(QTextLayout& layout, const QFont& font, const QString& text) {
    layout.setText(text);
    layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(TabStopPixels);
    layout.setTextOption(option);
}

} // namespace

MemoLayout::MemoLayout() : m_metrics(m_font) {
    setFont(m_font);
}

void MemoLayout::setFont(const QFont& font) {
    m_font = font;
    m_metrics = QFontMetricsF(font);
    for (int c = 0; c < 128; ++c)
        m_ascii[static_cast<std::size_t>(c)] = toUnits(m_metrics.horizontalAdvance(QChar(c)), Units);
    m_widths.clear();
    m_clusters.clear();
    relayoutAll();
}

void MemoLayout::setWidth(int pixels) {
    pixels = std::max(1, pixels);
    if (pixels == m_width)
        return;
    m_width = pixels;
    relayoutAll();
}

void MemoLayout::setText(const QString& text) {
    m_text = text;
    relayoutAll();
}

void MemoLayout::replace(qsizetype position, qsizetype removed, const QString& inserted) {
    // Greedy wrapping starts every row afresh, so rows before a change keep their place, except the row just
    // before the changed one: where it ends depends on the first word (or cluster) of the next row. That row
    // also covers a CR before a change at a line's start, which an inserted LF joins.
    const auto first = static_cast<std::size_t>(std::max<qsizetype>(0, rowOf(position) - 1));
    if (m_text.isEmpty())
        m_text = inserted;
    else
        m_text.replace(position, removed, inserted);
    relayoutChange(first, position, removed, inserted.size());
}

void MemoLayout::appendLine(const QString& line) {
    const qsizetype position = m_text.size();
    const auto first = static_cast<std::size_t>(std::max<qsizetype>(0, rowOf(position) - 1));
    // An empty memo takes the text alone (and shares it). Appending in place lets the text grow geometrically
    // instead of being copied for every line.
    if (m_text.isEmpty()) {
        m_text = line;
    } else {
        m_text.append(u'\n');
        m_text.append(line);
    }
    relayoutChange(first, position, 0, m_text.size() - position);
}

void MemoLayout::relayoutAll() {
    m_rows.clear();
    layoutLines(0, m_text.size(), m_rows);
}

// After a change of the text: the rows from the first one to lay out up to the start of the next line after
// the change are laid out again, and the rows after it move along. The cost is the touched line's length
// plus the count of rows, never the square of anything.
void MemoLayout::relayoutChange(std::size_t first, qsizetype position, qsizetype removed, qsizetype inserted) {
    const qsizetype delta = inserted - removed;
    const qsizetype from = m_rows[first].start;
    qsizetype to = m_text.size();
    const QChar* chars = m_text.constData();
    for (qsizetype i = position + inserted; i < m_text.size(); ++i) {
        if (isBreak(chars[i])) {
            to = (chars[i] == u'\r' && i + 1 < m_text.size() && chars[i + 1] == u'\n') ? i + 2 : i + 1;
            break;
        }
    }
    const qsizetype oldTo = to - delta;
    auto last = m_rows.begin() + static_cast<std::ptrdiff_t>(first);
    if (to == m_text.size()) {
        // Up to the end: the rows are laid out in place, with no rows after them to move.
        m_rows.erase(last, m_rows.end());
        layoutLines(from, to, m_rows);
        return;
    }
    last = std::lower_bound(last, m_rows.end(), oldTo, [](const Row& row, qsizetype at) { return row.start < at; });
    std::vector<Row> fresh;
    layoutLines(from, to, fresh);
    for (auto row = last; row != m_rows.end(); ++row) {
        row->start += delta;
        row->end += delta;
    }
    const auto at = m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(first), last);
    m_rows.insert(at, fresh.begin(), fresh.end());
}

// ---- Widths ---------------------------------------------------------------------------------------------

// The width of the character (or surrogate pair) at index, drawn x units from the row's start.
int MemoLayout::advance(qsizetype index, int x) const {
    const char16_t c = m_text.at(index).unicode();
    if (c == u'\t') {
        constexpr int tab = TabStopPixels * Units;
        return tab - x % tab;
    }
    if (c < 128)
        return m_ascii[c];
    const bool pair = QChar::isHighSurrogate(c) && index + 1 < m_text.size() && m_text.at(index + 1).isLowSurrogate();
    const char32_t key = pair ? QChar::surrogateToUcs4(c, m_text.at(index + 1).unicode()) : char32_t(c);
    const auto found = m_widths.find(key);
    if (found != m_widths.end())
        return found->second;
    // Measured once per character; the look-up above builds no string.
    const int width = toUnits(m_metrics.horizontalAdvance(m_text.mid(index, pair ? 2 : 1)), Units);
    m_widths.emplace(key, width);
    return width;
}

// A cluster of several code points is measured whole, shaped, as it will be drawn.
int MemoLayout::clusterWidth(qsizetype from, qsizetype to, int x) const {
    if (to - from == 1 || (to - from == 2 && m_text.at(from).isHighSurrogate()))
        return advance(from, x);
    const QString cluster = m_text.mid(from, to - from);
    const auto found = m_clusters.constFind(cluster);
    if (found != m_clusters.constEnd())
        return *found;
    if (m_clusters.size() >= ClusterCacheLimit)
        m_clusters.clear();
    const int width = toUnits(m_metrics.horizontalAdvance(cluster), Units);
    m_clusters.insert(cluster, width);
    return width;
}

// Where a row [start, end) of shaped text really ends: at `end` when its shaped width fits, else where Qt's
// own line breaking of the same text at the same width ends the first line.
qsizetype MemoLayout::fittingEnd(qsizetype start, qsizetype end) const {
    QTextLayout layout;
    setRowOptions(layout, m_font, m_text.mid(start, end - start));
    QTextOption option = layout.textOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    qsizetype length = end - start;
    if (line.isValid()) {
        line.setLineWidth(m_width);
        length = line.textLength();
    }
    layout.endLayout();
    if (length >= end - start)
        return end;
    return length > 0 ? start + length : std::min(end, nextCharacter(start));
}

// ---- Layout ---------------------------------------------------------------------------------------------

// Greedy wrapping, one pass: a row ends after its last blank when the next word would pass the width, or
// inside a word wider than the row, between clusters; blanks may hang past the edge. Rows that hold text
// shaped across its clusters (Arabic, Devanagari, ...) are checked at their shaped width and end sooner
// when it does not fit.
void MemoLayout::layoutLines(qsizetype from, qsizetype to, std::vector<Row>& out) const {
    const int width = m_width * Units;
    const QChar* chars = m_text.constData();
    const qsizetype size = m_text.size();
    ClusterWalk walk(chars, size);
    qsizetype i = from;
    while (true) {
        qsizetype rowStart = i;
        int x = 0;
        qsizetype lastBreak = -1; // just after the row's last blank
        int xAtBreak = 0;
        bool shaped = false;           // the row holds text shaped across clusters
        bool shapedAtBreak = false;    // ... up to its last blank
        bool shapedSinceBreak = false; // ... after it
        const auto restartAt = [&](qsizetype at) {
            i = rowStart = at;
            x = 0;
            lastBreak = -1;
            shaped = shapedAtBreak = shapedSinceBreak = false;
        };
        // Ends the row at `end`, or sooner when its shaped text does not fit; says where it ended.
        const auto endRow = [&](qsizetype end, bool isShaped) {
            if (isShaped)
                end = fittingEnd(rowStart, end);
            out.push_back({rowStart, end});
            return end;
        };
        // Ends the row before the cluster at i of width w; false when a row ended sooner than planned and
        // the walk goes on from there.
        const auto wrapBefore = [&](int w) {
            if (lastBreak > rowStart) {
                if (const qsizetype end = endRow(lastBreak, shapedAtBreak); end < lastBreak) {
                    restartAt(end);
                    return false;
                }
                rowStart = lastBreak;
                x -= xAtBreak;
                shaped = shapedSinceBreak;
            } else {
                if (const qsizetype end = endRow(i, shaped); end < i) {
                    restartAt(end);
                    return false;
                }
                rowStart = i;
                x = 0;
                shaped = false;
            }
            lastBreak = -1;
            shapedSinceBreak = shaped;
            if (x + w > width && i > rowStart) { // the word alone is wider than the row
                if (const qsizetype end = endRow(i, shaped); end < i) {
                    restartAt(end);
                    return false;
                }
                restartAt(i);
            }
            return true;
        };
        while (true) {
            while (i < to) {
                // Most text is printable ASCII: a tight run of one table look-up and one compare a character,
                // on locals only, up to the first character that needs a decision.
                {
                    const int* ascii = m_ascii.data();
                    const qsizetype stop = std::min(to, rowStart + MaxRowChars);
                    const qsizetype runStart = i;
                    qsizetype j = i;
                    int run = x;
                    while (j < stop) {
                        const char16_t u = chars[j].unicode();
                        if (u <= u' ' || u >= 128 || run + ascii[u] > width)
                            break;
                        run += ascii[u];
                        ++j;
                    }
                    // A mark or joiner after the run belongs to the run's last character: that character goes
                    // to the cluster walk below with it.
                    if (j > runStart && j < to && joinsPrevious(chars[j].unicode())) {
                        --j;
                        run -= ascii[chars[j].unicode()];
                    }
                    i = j;
                    x = run;
                }
                if (i >= to)
                    break;
                const char16_t u = chars[i].unicode();
                if (u == u'\n' || u == u'\r')
                    break;
                if (i - rowStart >= MaxRowChars) {
                    if (const qsizetype end = endRow(i, shaped); end < i) {
                        restartAt(end);
                        continue;
                    }
                    restartAt(i);
                }
                qsizetype next = i + 1;
                const bool alone = next >= size || !joinsPrevious(chars[next].unicode());
                if (u == u' ' && alone) { // the usual blank between words: it hangs, and a word may wrap after it
                    x += m_ascii[' '];
                    i = lastBreak = next;
                    xAtBreak = x;
                    shapedAtBreak = shaped;
                    shapedSinceBreak = false;
                    continue;
                }
                int w;
                bool clusterShaped = false;
                if (isSimple(u) && alone) {
                    w = advance(i, x);
                } else {
                    next = walk.next(i, to);
                    w = clusterWidth(i, next, x);
                    clusterShaped = u >= 0x300 && isShapedAcrossClusters(codePointAt(chars, size, i));
                }
                const bool blank = u == u' ' || u == u'\t';
                if (!blank && x + w > width && i > rowStart && !wrapBefore(w))
                    continue;
                x += w;
                i = next;
                shaped |= clusterShaped;
                shapedSinceBreak |= clusterShaped;
                if (blank) {
                    lastBreak = i;
                    xAtBreak = x;
                    shapedAtBreak = shaped;
                    shapedSinceBreak = false;
                }
            }
            // The line (or the region) ends here; a shaped last row may still not fit.
            if (const qsizetype end = endRow(i, shaped); end < i) {
                restartAt(end);
                continue;
            }
            break;
        }
        if (i >= to) {
            // The region ends at the end of the text or where an untouched line starts.
            return;
        }
        i += (chars[i] == u'\r' && i + 1 < size && chars[i + 1] == u'\n') ? 2 : 1;
        if (i >= to) {
            if (i == size) // a break at the very end leaves an empty last line
                out.push_back({i, i});
            return;
        }
    }
}

// ---- Rows and lines -------------------------------------------------------------------------------------

qsizetype MemoLayout::rowOf(qsizetype position) const {
    const auto after = std::upper_bound(m_rows.begin(), m_rows.end(), position,
                                        [](qsizetype at, const Row& row) { return at < row.start; });
    return std::max<qsizetype>(0, (after - m_rows.begin()) - 1);
}

bool MemoLayout::startsLine(qsizetype row) const {
    return row == 0 || this->row(row - 1).end != this->row(row).start;
}

qsizetype MemoLayout::lineStartOf(qsizetype position) const {
    qsizetype row = rowOf(position);
    while (!startsLine(row))
        --row;
    return this->row(row).start;
}

qsizetype MemoLayout::lineEndOf(qsizetype position) const {
    qsizetype row = rowOf(position);
    while (!endsLine(row))
        ++row;
    return this->row(row).end;
}

int MemoLayout::lineCount() const {
    int lines = 1;
    for (qsizetype row = 1; row < rowCount(); ++row)
        lines += startsLine(row) ? 1 : 0;
    return lines;
}

// ---- Characters -----------------------------------------------------------------------------------------

qsizetype MemoLayout::nextCharacter(qsizetype position) const {
    const qsizetype size = m_text.size();
    if (position >= size)
        return size;
    const QChar* chars = m_text.constData();
    if (isSimple(chars[position].unicode()) && (position + 1 == size || !joinsPrevious(chars[position + 1].unicode())))
        return position + 1;
    const auto [from, to] = stretchAround(chars, size, position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, chars + from, to - from);
    finder.setPosition(position - from);
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? to : from + next;
}

qsizetype MemoLayout::previousCharacter(qsizetype position) const {
    if (position <= 0)
        return 0;
    const QChar* chars = m_text.constData();
    if (isSimple(chars[position - 1].unicode()) && (position == 1 || chars[position - 2].unicode() < FirstPrepend))
        return position - 1;
    const auto [from, to] = stretchAround(chars, m_text.size(), position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, chars + from, to - from);
    finder.setPosition(position - from);
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? from : from + previous;
}

bool MemoLayout::isCharacterStart(qsizetype position) const {
    if (position <= 0 || position >= m_text.size())
        return true;
    const QChar* chars = m_text.constData();
    if (isSimple(chars[position].unicode()) && chars[position - 1].unicode() < FirstPrepend &&
        chars[position - 1] != u'\r')
        return true;
    const auto [from, to] = stretchAround(chars, m_text.size(), position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, chars + from, to - from);
    finder.setPosition(position - from);
    return finder.isAtBoundary();
}

qsizetype MemoLayout::characterStartAt(qsizetype position) const {
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    return isCharacterStart(position) ? position : previousCharacter(position);
}

qsizetype MemoLayout::backspaceFrom(qsizetype position) const {
    const qsizetype start = previousCharacter(position);
    if (position - start < 2 || !m_text.at(start).isLetterOrNumber())
        return start;
    const qsizetype last = position - 1;
    return (m_text.at(last).isLowSurrogate() && m_text.at(last - 1).isHighSurrogate()) ? last - 1 : last;
}

// ---- Words ----------------------------------------------------------------------------------------------

// To the start of the next word: past the rest of this one, then past blanks.
qsizetype MemoLayout::nextWord(qsizetype position) const {
    qsizetype p = endOfWord(position);
    while (p < m_text.size() && charClass(m_text.at(p)) == 0)
        p = nextCharacter(p);
    return p;
}

qsizetype MemoLayout::endOfWord(qsizetype position) const {
    const qsizetype size = m_text.size();
    if (position >= size)
        return size;
    const int cls = charClass(m_text.at(position));
    if (cls != 0)
        while (position < size && charClass(m_text.at(position)) == cls)
            position = nextCharacter(position);
    return position;
}

qsizetype MemoLayout::previousWord(qsizetype position) const {
    const auto classBefore = [&](qsizetype p) { return charClass(m_text.at(previousCharacter(p))); };
    while (position > 0 && classBefore(position) == 0)
        position = previousCharacter(position);
    if (position == 0)
        return 0;
    const int cls = classBefore(position);
    while (position > 0 && classBefore(position) == cls)
        position = previousCharacter(position);
    return position;
}

std::pair<qsizetype, qsizetype> MemoLayout::wordAt(qsizetype position) const {
    position = characterStartAt(position);
    if (position >= m_text.size())
        return {position, position};
    const int cls = charClass(m_text.at(position));
    if (cls == 0)
        return {position, position};
    qsizetype from = position;
    while (from > 0 && charClass(m_text.at(previousCharacter(from))) == cls)
        from = previousCharacter(from);
    return {from, endOfWord(position)};
}

// ---- Shaped rows ----------------------------------------------------------------------------------------

// A row's own layout: at most MaxRowChars characters, so shaping it costs little.
void MemoLayout::shapeRow(qsizetype row, QTextLayout& layout) const {
    const Row& r = this->row(row);
    setRowOptions(layout, m_font, m_text.mid(r.start, r.end - r.start));
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}

double MemoLayout::xOf(qsizetype position) const {
    const qsizetype row = rowOf(position);
    QTextLayout layout;
    shapeRow(row, layout);
    if (layout.lineCount() == 0)
        return 0;
    return layout.lineAt(0).cursorToX(static_cast<int>(position - this->row(row).start));
}

qsizetype MemoLayout::positionInRow(qsizetype row, double x) const {
    const Row& r = this->row(row);
    QTextLayout layout;
    shapeRow(row, layout);
    qsizetype position = r.start;
    if (layout.lineCount() > 0)
        position += layout.lineAt(0).xToCursor(std::max(0.0, x), QTextLine::CursorBetweenCharacters);
    position = std::min(position, r.end);
    // A row that wraps ends where the next begins; a click past its end stays on this row's last character.
    if (position == r.end && !endsLine(row) && r.end > r.start)
        position = previousCharacter(r.end);
    return position;
}
