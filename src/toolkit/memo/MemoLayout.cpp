#include "toolkit/memo/MemoLayout.h"

#include "toolkit/memo/MemoClusters.h"

#include <QTextCharFormat>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int TabStopPixels = 80;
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

bool isSimple(char16_t u) {
    return MemoClusters::isSimple(u);
}

bool joinsPrevious(char16_t u) {
    return MemoClusters::joinsPrevious(u);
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

// Code points that make a cluster an emoji sequence rather than a letter with marks: the presentation
// selectors, the keycap mark, skin tones, the tags of subdivision flags and regional indicators.
bool isEmojiSequencePart(char32_t c) {
    return c == 0xFE0E || c == 0xFE0F || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0020 && c <= 0xE007F) || (c >= 0x1F1E6 && c <= 0x1F1FF);
}

// Code units of the sequences a font composes itself: flags, skin tones, joined emoji, keycaps, emoji
// presentation. Qt skips the font's substitutions for unshaped text of the common script, which would draw a
// flag as two letters, so such text is shaped in full.
bool isSequencePart(QChar c) {
    const char16_t u = c.unicode();
    return c.isSurrogate() || u == 0x200D || (u >= 0xFE00 && u <= 0xFE0F) || u == 0x20E3;
}

bool hasSequencePart(QStringView text) {
    return std::any_of(text.begin(), text.end(), isSequencePart);
}

} // namespace

// One row's layout: unshaped like the rest of the memo, except the runs of composed sequences (each with the
// character they start from), which get the fully shaped font. Only those runs pay for shaping, and the rest
// of the row keeps the widths the layout measured.
void MemoLayout::setRowOptions(QTextLayout& layout, const QString& text) const {
    layout.setText(text);
    layout.setFont(m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(TabStopPixels);
    layout.setTextOption(option);
    if (!hasSequencePart(text))
        return;
    QTextCharFormat shaped;
    shaped.setFontStyleStrategy(m_sequenceFont.styleStrategy());
    // Formats count positions in the text with the composition in it.
    const qsizetype preeditAt = layout.preeditAreaText().isEmpty() ? text.size() : layout.preeditAreaPosition();
    const qsizetype preeditLength = layout.preeditAreaText().size();
    QList<QTextLayout::FormatRange> formats = layout.formats();
    for (qsizetype i = 0; i < text.size();) {
        if (!isSequencePart(text[i])) {
            ++i;
            continue;
        }
        qsizetype start = i;
        if (start > 0 && !isBlank(text[start - 1]) && !isBreak(text[start - 1]))
            --start;
        while (i < text.size() && isSequencePart(text[i]))
            ++i;
        // The composition sits before the character at its position.
        const qsizetype from = start + (start >= preeditAt ? preeditLength : 0);
        const qsizetype to = i + (i > preeditAt ? preeditLength : 0);
        formats.push_back({static_cast<int>(from), static_cast<int>(to - from), shaped});
    }
    layout.setFormats(formats);
}

MemoLayout::MemoLayout() : m_metrics(m_font), m_sequenceMetrics(m_font) {
    setFont(m_font);
}

void MemoLayout::setFont(const QFont& font) {
    m_font = font;
    m_metrics = QFontMetricsF(font);
    m_sequenceFont = font;
    m_sequenceFont.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() & ~QFont::PreferNoShaping));
    m_sequenceMetrics = QFontMetricsF(m_sequenceFont);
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
    m_runHint = {};
    m_text = text;
    relayoutAll();
}

void MemoLayout::replace(qsizetype position, qsizetype removed, const QString& inserted) {
    m_runHint = {};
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
    m_runHint = {};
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
    const QFontMetricsF& metrics = pair ? m_sequenceMetrics : m_metrics;
    const int width = toUnits(metrics.horizontalAdvance(m_text.mid(index, pair ? 2 : 1)), Units);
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
    const int width =
        toUnits((hasSequencePart(cluster) ? m_sequenceMetrics : m_metrics).horizontalAdvance(cluster), Units);
    m_clusters.insert(cluster, width);
    return width;
}

// Where a row [start, end) of shaped text really ends: at `end` when it fits as drawn, else where Qt's own line
// breaking of the same text at the same width ends the first line, and sooner while the drawn row still passes
// the edge (that breaking may let it pass by part of a pixel).
qsizetype MemoLayout::fittingEnd(qsizetype start, qsizetype end) const {
    if (drawnWidth(start, end) <= m_width)
        return end;
    QTextLayout layout;
    setRowOptions(layout, m_text.mid(start, end - start));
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
    const qsizetype first = std::min(end, MemoClusters(m_text, start, true).next());
    qsizetype fit = std::clamp(start + length, first, end);
    MemoClusters back(m_text, fit);
    while (fit > first && drawnWidth(start, fit) > m_width)
        fit = back.previous();
    return fit;
}

// The width [start, end) takes as a row draws it, trailing blanks left out as they may hang past the edge.
double MemoLayout::drawnWidth(qsizetype start, qsizetype end) const {
    QTextLayout layout;
    setRowOptions(layout, m_text.mid(start, end - start));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    double width = 0;
    if (line.isValid()) {
        line.setLineWidth(1e6);
        width = line.naturalTextWidth();
    }
    layout.endLayout();
    return width;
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
    // Rows start on boundaries and the loop moves from boundary to boundary, so the walk reads ahead from
    // where it stands and never looks back.
    MemoClusters walk(m_text, from, true);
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
                    walk.jumpTo(i);
                    next = std::min(walk.next(), to);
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
    return MemoClusters(m_text, position, false, &m_runHint).next();
}

qsizetype MemoLayout::previousCharacter(qsizetype position) const {
    return MemoClusters(m_text, position, false, &m_runHint).previous();
}

bool MemoLayout::check() const {
    if (m_rows.empty() || m_rows.front().start != 0 || m_rows.back().end != m_text.size())
        return false;
    const QChar* const chars = m_text.constData();
    qsizetype previousEnd = 0;
    for (const Row& row : m_rows) {
        const qsizetype gap = row.start - previousEnd;
        const bool breakBefore = (gap == 1 && isBreak(chars[previousEnd])) ||
                                 (gap == 2 && chars[previousEnd] == u'\r' && chars[previousEnd + 1] == u'\n');
        if ((gap != 0 && !breakBefore) || (gap == 0 && &row != &m_rows.front() && row.start == row.end) ||
            row.end < row.start || row.end - row.start > MaxRowChars || !isCharacterStart(row.start))
            return false;
        if (std::any_of(chars + row.start, chars + row.end, isBreak))
            return false;
        previousEnd = row.end;
    }
    return true;
}

bool MemoLayout::isCharacterStart(qsizetype position) const {
    return MemoClusters(m_text, position, false, &m_runHint).isBoundary();
}

qsizetype MemoLayout::characterStartAt(qsizetype position) const {
    MemoClusters walk(m_text, position, false, &m_runHint);
    return walk.isBoundary() ? walk.position() : walk.previous();
}

qsizetype MemoLayout::backspaceFrom(qsizetype position) const {
    const qsizetype start = MemoClusters(m_text, position, false, &m_runHint).previous();
    if (position - start < 2)
        return start;
    const QChar* chars = m_text.constData();
    const qsizetype size = m_text.size();
    const char32_t base = codePointAt(chars, size, start);
    const qsizetype afterBase = start + (QChar::requiresSurrogates(base) ? 2 : 1);
    if (afterBase >= position || !QChar::isLetterOrNumber(base))
        return start;
    // A digit or letter that starts an emoji (a keycap, an information sign) goes whole with it.
    for (qsizetype i = afterBase; i < position;) {
        const char32_t c = codePointAt(chars, size, i);
        if (isEmojiSequencePart(c))
            return start;
        i += QChar::requiresSurrogates(c) ? 2 : 1;
    }
    const qsizetype last = position - 1;
    return (chars[last].isLowSurrogate() && last > start && chars[last - 1].isHighSurrogate()) ? last - 1 : last;
}

// ---- Words ----------------------------------------------------------------------------------------------

// Past the rest of the word (or run of signs) the walk stands in; on a blank it stays.
qsizetype MemoLayout::endOfWord(MemoClusters& walk) const {
    const qsizetype size = m_text.size();
    qsizetype p = walk.position();
    if (p >= size)
        return size;
    const int cls = charClass(m_text.at(p));
    if (cls != 0)
        while (p < size && charClass(m_text.at(p)) == cls)
            p = walk.next();
    return p;
}

qsizetype MemoLayout::endOfWord(qsizetype position) const {
    MemoClusters walk(m_text, position, false, &m_runHint);
    return endOfWord(walk);
}

// To the start of the next word: past the rest of this one, then past blanks.
qsizetype MemoLayout::nextWord(qsizetype position) const {
    MemoClusters walk(m_text, position, false, &m_runHint);
    qsizetype p = endOfWord(walk);
    while (p < m_text.size() && charClass(m_text.at(p)) == 0)
        p = walk.next();
    return p;
}

// To the start of the word before: back over blanks, then over the clusters of that word's class.
qsizetype MemoLayout::previousWord(qsizetype position) const {
    MemoClusters walk(m_text, position, false, &m_runHint);
    qsizetype p = walk.position();
    int cls = 0;
    while (p > 0 && cls == 0) {
        p = walk.previous();
        cls = charClass(m_text.at(p));
    }
    if (cls == 0)
        return 0;
    while (p > 0) {
        const qsizetype before = walk.previous();
        if (charClass(m_text.at(before)) != cls)
            break;
        p = before;
    }
    return p;
}

std::pair<qsizetype, qsizetype> MemoLayout::wordAt(qsizetype position) const {
    MemoClusters walk(m_text, position, false, &m_runHint);
    position = walk.isBoundary() ? walk.position() : walk.previous();
    if (position >= m_text.size())
        return {position, position};
    const int cls = charClass(m_text.at(position));
    if (cls == 0)
        return {position, position};
    qsizetype from = position;
    while (from > 0) {
        const qsizetype before = walk.previous();
        if (charClass(m_text.at(before)) != cls)
            break;
        from = before;
    }
    walk.jumpTo(position);
    return {from, endOfWord(walk)};
}

// ---- Shaped rows ----------------------------------------------------------------------------------------

// A row's own layout: at most MaxRowChars characters, so shaping it costs little.
void MemoLayout::shapeRow(qsizetype row, QTextLayout& layout) const {
    const Row& r = this->row(row);
    setRowOptions(layout, m_text.mid(r.start, r.end - r.start));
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
