/*
 * Turns SQL text into sorted coloured spans and picks a readable colour for each span style. A
 * request for spans first extends the valid checkpoints to the end of the range, then goes back to
 * the checkpoint before the range and lexes those pieces a second time, now handing every token to
 * a Colouring. Both passes use the same piece lexer, which starts a scanner from a stored state
 * and returns the next checkpoint. Edits have to be reported in the order they happen, because
 * they shift the kept checkpoints that later lexing compares with. The colour functions at the end
 * share none of this state and depend on the palette alone.
 */
#include "toolkit/memo/MemoHighlight.h"

#include <QPalette>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

namespace {

// The server's reserved words, lower case and sorted: these are coloured as keywords. Other words the
// server knows (function names, non-reserved keywords) may name tables and columns, so they stay plain.
constexpr std::string_view ReservedWords[] = {
    "accessible",
    "add",
    "all",
    "alter",
    "analyze",
    "and",
    "as",
    "asc",
    "asensitive",
    "before",
    "between",
    "bigint",
    "binary",
    "blob",
    "both",
    "by",
    "call",
    "cascade",
    "case",
    "change",
    "char",
    "character",
    "check",
    "collate",
    "column",
    "condition",
    "constraint",
    "continue",
    "convert",
    "create",
    "cross",
    "current_date",
    "current_role",
    "current_time",
    "current_timestamp",
    "current_user",
    "cursor",
    "database",
    "databases",
    "day_hour",
    "day_microsecond",
    "day_minute",
    "day_second",
    "dec",
    "decimal",
    "declare",
    "default",
    "delayed",
    "delete",
    "delete_domain_id",
    "desc",
    "describe",
    "deterministic",
    "distinct",
    "distinctrow",
    "div",
    "do_domain_ids",
    "double",
    "drop",
    "dual",
    "each",
    "else",
    "elseif",
    "enclosed",
    "escaped",
    "except",
    "exists",
    "exit",
    "explain",
    "false",
    "fetch",
    "float",
    "float4",
    "float8",
    "for",
    "force",
    "foreign",
    "from",
    "fulltext",
    "general",
    "grant",
    "group",
    "having",
    "high_priority",
    "hour_microsecond",
    "hour_minute",
    "hour_second",
    "if",
    "ignore",
    "ignore_domain_ids",
    "ignore_server_ids",
    "in",
    "index",
    "infile",
    "inner",
    "inout",
    "insensitive",
    "insert",
    "int",
    "int1",
    "int2",
    "int3",
    "int4",
    "int8",
    "integer",
    "intersect",
    "interval",
    "into",
    "is",
    "iterate",
    "join",
    "key",
    "keys",
    "kill",
    "leading",
    "leave",
    "left",
    "like",
    "limit",
    "linear",
    "lines",
    "load",
    "localtime",
    "localtimestamp",
    "lock",
    "long",
    "longblob",
    "longtext",
    "loop",
    "low_priority",
    "master_heartbeat_period",
    "master_ssl_verify_server_cert",
    "match",
    "maxvalue",
    "mediumblob",
    "mediumint",
    "mediumtext",
    "middleint",
    "minute_microsecond",
    "minute_second",
    "mod",
    "modifies",
    "natural",
    "no_write_to_binlog",
    "not",
    "null",
    "numeric",
    "offset",
    "on",
    "optimize",
    "option",
    "optionally",
    "or",
    "order",
    "out",
    "outer",
    "outfile",
    "over",
    "page_checksum",
    "parse_vcol_expr",
    "partition",
    "position",
    "precision",
    "primary",
    "procedure",
    "purge",
    "range",
    "read",
    "read_write",
    "reads",
    "real",
    "recursive",
    "ref_system_id",
    "references",
    "regexp",
    "release",
    "rename",
    "repeat",
    "replace",
    "require",
    "resignal",
    "restrict",
    "return",
    "returning",
    "revoke",
    "right",
    "rlike",
    "row_number",
    "rows",
    "schema",
    "schemas",
    "second_microsecond",
    "select",
    "sensitive",
    "separator",
    "set",
    "show",
    "signal",
    "slow",
    "smallint",
    "spatial",
    "specific",
    "sql",
    "sql_big_result",
    "sql_calc_found_rows",
    "sql_small_result",
    "sqlexception",
    "sqlstate",
    "sqlwarning",
    "ssl",
    "starting",
    "stats_auto_recalc",
    "stats_persistent",
    "stats_sample_pages",
    "straight_join",
    "table",
    "terminated",
    "then",
    "tinyblob",
    "tinyint",
    "tinytext",
    "to",
    "trailing",
    "trigger",
    "true",
    "undo",
    "union",
    "unique",
    "unlock",
    "unsigned",
    "update",
    "usage",
    "use",
    "using",
    "utc_date",
    "utc_time",
    "utc_timestamp",
    "values",
    "varbinary",
    "varchar",
    "varcharacter",
    "varying",
    "when",
    "where",
    "while",
    "window",
    "with",
    "write",
    "xor",
    "year_month",
    "zerofill",
};
// Both a filter and the size of the buffer in isReservedWord: a longer word added to the table
// without raising this would never match.
constexpr std::size_t LongestReservedWord = 29; // master_ssl_verify_server_cert

// How far back from a stretch's end a blank to end it after is looked for.
constexpr qsizetype StretchSlack = 256;

using Style = MemoHighlight::Style;
using Span = MemoHighlight::Span;

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(char16_t c) {
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// What the scanner takes into a word.
bool isWordUnit(char16_t c) {
    // Everything from 128 up counts, so accented letters and both halves of a surrogate pair are
    // word units.
    return c >= 128 || isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$';
}

// A word that starts with a digit and reads as a number: 42, 0x1F, 0b101, 1e10 (a word such as 1abc is a name).
bool isNumberWord(const char16_t* w, qsizetype n) {
    // Needs at least one digit after the prefix: "0x" alone falls through and fails at the 'x'.
    // The prefix is matched in lower case only, so 0X1F is a name.
    if (n > 2 && w[0] == u'0' && (w[1] == u'x' || w[1] == u'b')) {
        const bool hex = w[1] == u'x';
        return std::all_of(w + 2, w + n, [hex](char16_t c) { return hex ? isHexDigit(c) : (c == u'0' || c == u'1'); });
    }
    qsizetype i = 0;
    while (i < n && isDigit(w[i]))
        ++i;
    if (i == n)
        return true;
    if (i == 0 || (w[i] != u'e' && w[i] != u'E'))
        return false;
    // For 1e10 the exponent starts at index 2 and the digits run to 4, the end, so it is a number.
    // For "1e" no digit follows, i stays equal to exponent and the result is false.
    const qsizetype exponent = ++i;
    while (i < n && isDigit(w[i]))
        ++i;
    return i == n && i > exponent;
}

// Colours the tokens of one piece. What it remembers between tokens (an '@' before a name, an 'x' before a
// quote, a number before '.') starts afresh with each piece, so the colours of a piece never depend on how far
// back lexing started.
class Colouring {
public:
    Colouring(const char16_t* text, qsizetype begin, qsizetype end, std::vector<Span>& out)
        : m_text(text), m_begin(begin), m_end(end), m_out(out) {}

    // Token offsets count from the start of the piece, so m_begin turns them into text positions.
    // The style is settled first, from what the previous token left behind; only then are m_carry,
    // m_afterDot, m_last and m_lastEnd updated for the next token.
    void token(const SqlToken& token, bool ansiQuotes) {
        const qsizetype b = m_begin + token.begin;
        const qsizetype e = m_begin + token.end;
        // m_lastEnd starts at -1, which no position equals, so the first token of a piece is never
        // adjacent to anything.
        const bool adjacent = b == m_lastEnd;
        Style style = Style::Plain;
        switch (token.kind) {
        case SqlTokenKind::Blank:
        case SqlTokenKind::Delimiter:
        case SqlTokenKind::Nul:
            break;
        case SqlTokenKind::LineComment:
        case SqlTokenKind::BlockComment:
        case SqlTokenKind::ExecOpen:
        case SqlTokenKind::ExecClose:
            style = Style::Comment;
            break;
        case SqlTokenKind::DelimiterCommand:
        case SqlTokenKind::ClientCommand:
            style = Style::Keyword;
            break;
        case SqlTokenKind::SingleQuoted:
            // The carry is Variable in @'name' and Number in x'4142'; without one this is an
            // ordinary string.
            style = adjacent && m_carry != Style::Plain ? m_carry : Style::String;
            break;
        case SqlTokenKind::DoubleQuoted:
            style = adjacent && m_carry == Style::Variable ? Style::Variable : ansiQuotes ? Style::Name : Style::String;
            break;
        case SqlTokenKind::Backticked:
            style = adjacent && m_carry == Style::Variable ? Style::Variable : Style::Name;
            break;
        case SqlTokenKind::Word:
            style = word(b, e, adjacent);
            break;
        case SqlTokenKind::Symbol:
            style = symbol(b, adjacent);
            break;
        }
        // Words and symbols set the carry themselves. Any other token ends it, and only here,
        // since the quoted cases above still had to read it.
        if (token.kind != SqlTokenKind::Word && token.kind != SqlTokenKind::Symbol)
            m_carry = Style::Plain;
        m_afterDot = token.kind == SqlTokenKind::Symbol && m_text[b] == u'.';
        m_last = style;
        m_lastEnd = e;
        if (style == Style::Plain)
            return;
        // The output vector is shared by all pieces of a request, so a block comment over several
        // lines comes out as one span although each line has its own Colouring.
        if (!m_out.empty() && m_out.back().end == b && m_out.back().style == style)
            m_out.back().end = e;
        else
            m_out.push_back({b, e, style});
    }

private:
    // Reading past the piece gives NUL rather than the text beyond it, so a colour never rests on
    // units that the checkpoint's `seen` does not cover.
    [[nodiscard]] char16_t at(qsizetype i) const { return i < m_end ? m_text[i] : u'\0'; }

    // A carried style wins before the word itself is looked at, which is why a reserved word after
    // '@' is still coloured as a variable. The carry is used up here and set again only where the
    // number goes on in the next token.
    Style word(qsizetype b, qsizetype e, bool adjacent) {
        const char16_t* w = m_text + b;
        const qsizetype n = e - b;
        const Style carry = adjacent ? m_carry : Style::Plain;
        m_carry = Style::Plain;
        if (carry == Style::Variable || carry == Style::Number)
            return carry;
        if (isDigit(w[0])) {
            // Tested before the exponent case below, so that 0x1e+5 reads as the number 0x1e, a
            // plain '+' and the number 5, not as one number with an exponent.
            if (isNumberWord(w, n))
                return Style::Number;
            // 1e+5: the sign and the exponent's digits go with the number.
            if (n >= 2 && (w[n - 1] == u'e' || w[n - 1] == u'E') && isNumberWord(w, n - 1) &&
                (at(e) == u'+' || at(e) == u'-') && isDigit(at(e + 1))) {
                m_carry = Style::Number;
                return Style::Number;
            }
            return Style::Plain;
        }
        // x'4142' and b'0101' are numbers written as strings.
        if (n == 1 && (w[0] == u'x' || w[0] == u'X' || w[0] == u'b' || w[0] == u'B') && at(e) == u'\'') {
            m_carry = Style::Number;
            return Style::Number;
        }
        // After a '.' a word names a column or a table, even a reserved one.
        if (!(adjacent && m_afterDot) && MemoHighlight::isReservedWord(QStringView(w, n)))
            return Style::Keyword;
        return Style::Plain;
    }

    // In @@global.name both '@' are variables, `global` takes the carry, the '.' sees that the
    // last style was Variable and sets the carry anew, and `name` takes it: one span in the end.
    Style symbol(qsizetype b, bool adjacent) {
        const char16_t c = m_text[b];
        const Style carry = adjacent ? m_carry : Style::Plain;
        m_carry = Style::Plain;
        if (c == u'@') {
            // @name, @'name', @@global.name
            m_carry = Style::Variable;
            return Style::Variable;
        }
        if (c == u'.') {
            if (adjacent && m_last == Style::Variable && isWordUnit(at(b + 1))) {
                m_carry = Style::Variable;
                return Style::Variable;
            }
            const bool afterNumber = adjacent && m_last == Style::Number;
            // The first unit of a piece counts as having a blank before it, which keeps the result
            // independent of the text before the piece.
            const char16_t before = b > m_begin ? m_text[b - 1] : u' ';
            // Tells the '.' of a number such as .5 from one that joins names: in "= .5" the unit
            // before is a blank, while in t.5 it is a word unit and the dot stays plain.
            const bool standsAlone = !isWordUnit(before) && before != u'`' && before != u'"' && before != u')';
            if (isDigit(at(b + 1)) && (afterNumber || standsAlone)) {
                m_carry = Style::Number;
                return Style::Number;
            }
            // A dot that ends a number, as in "1.", belongs to it.
            return afterNumber ? Style::Number : Style::Plain;
        }
        // The carry is Number here only when word() has already seen a digit after the sign, so
        // the sign in 1+5 stays plain and the one in 1e+5 does not.
        if ((c == u'+' || c == u'-') && carry == Style::Number) {
            m_carry = Style::Number;
            return Style::Number;
        }
        return Style::Plain;
    }

    const char16_t* m_text;
    qsizetype m_begin;
    qsizetype m_end;
    std::vector<Span>& m_out;
    Style m_carry = Style::Plain; // the style the next adjacent token continues
    Style m_last = Style::Plain;
    qsizetype m_lastEnd = -1;
    bool m_afterDot = false;
};

// Equal states must give equal hashes, but different states may collide: intern() compares whole
// states within a bucket, so a collision costs time and not correctness.
std::size_t hashOf(const MemoHighlight::State& s) {
    std::size_t h = std::hash<std::u16string>()(s.delimiter);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::u16string>()(s.newDelimiter));
    mix(std::size_t(s.mode) | std::size_t(s.executable) << 8 | std::size_t(s.statementStart) << 9 |
        std::size_t(s.lineStart) << 10 | std::size_t(s.backslashEscapes) << 11 | std::size_t(s.ansiQuotes) << 12 |
        std::size_t(s.version.mysql) << 13);
    mix(s.version.number);
    return h;
}

} // namespace

bool MemoHighlight::isReservedWord(QStringView word) {
    // The upper bound also protects the fixed buffer below, which has room for exactly that many
    // characters and no terminator.
    if (word.size() < 2 || std::size_t(word.size()) > LongestReservedWord)
        return false;
    char lower[LongestReservedWord];
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char16_t c = word[i].unicode();
        // The table is pure ASCII, so one unit outside it settles the answer.
        if (c >= 128)
            return false;
        lower[i] = char(c >= u'A' && c <= u'Z' ? c + 32 : c);
    }
    const std::string_view key(lower, std::size_t(word.size()));
    // The search needs the table in byte order, where digits come before '_' and '_' before
    // lower-case letters: int1 before integer, read_write before reads.
    return std::binary_search(std::begin(ReservedWords), std::end(ReservedWords), key);
}

MemoHighlight::MemoHighlight() {
    reset();
}

// The entry at position 0 with the default state is the one lexing can always start from. The
// other methods rely on it being there, so m_valid is never below 1.
void MemoHighlight::reset() {
    m_states.clear();
    m_stateIndex.clear();
    m_entries.clear();
    m_entries.push_back({0, 0, intern(State{}), 0});
    m_valid = 1;
}

// Gives the index of an equal stored state, or stores this one. States are not removed before
// reset(), so an index held by an entry, valid or kept aside, stays good; comparing two indices is
// the same as comparing two states.
quint32 MemoHighlight::intern(const State& state) {
    std::vector<quint32>& same = m_stateIndex[hashOf(state)];
    for (const quint32 index : same)
        if (m_states[index] == state)
            return index;
    const auto index = static_cast<quint32>(m_states.size());
    m_states.push_back(state);
    same.push_back(index);
    return index;
}

// Index of the last valid entry at or before the position. With valid entries at 0, 10 and 25,
// position 24 gives 1 and position 25 gives 2. Entries kept aside are left out of the search.
qsizetype MemoHighlight::validBefore(qsizetype position) const {
    const auto end = m_entries.begin() + static_cast<std::ptrdiff_t>(m_valid);
    const auto after = std::upper_bound(m_entries.begin(), end, position,
                                        [](qsizetype at, const Entry& entry) { return at < entry.position; });
    return std::max<qsizetype>(0, (after - m_entries.begin()) - 1);
}

// Positions are those of the text before the change. Nothing is lexed here; entries are only
// dropped, moved or set aside until lexTo() needs them.
void MemoHighlight::changed(qsizetype position, qsizetype removed, qsizetype inserted) {
    const qsizetype delta = inserted - removed;
    // Checkpoints whose piece looked at nothing from the change on stay right.
    auto k = static_cast<std::size_t>(
        std::upper_bound(m_entries.begin(), m_entries.end(), position,
                         [](qsizetype at, const Entry& entry) { return at < entry.position; }) -
        m_entries.begin());
    // An entry at 100 with `seen` 3 depends on the text up to 103: a change at 103 leaves it
    // valid, one at 102 does not. The first entry looked at nothing and always stays.
    while (k > 1 && m_entries[k - 1].position + qsizetype(m_entries[k - 1].seen) > position)
        --k;
    // A change past the valid part can leave k among entries already kept aside, and those must
    // not become valid by it.
    const std::size_t valid = std::min(k, m_valid);
    // The rest are kept aside, moved with the text, when the text after them is as it was; those that were
    // right until now form a group of their own.
    const quint32 group = ++m_group;
    std::size_t out = valid;
    // Compacts in place; `out` never passes i. If 5 units at 10 become 2, an entry at 12 was
    // inside the removed text and goes, while one at 20 moves to 17.
    for (std::size_t i = valid; i < m_entries.size(); ++i) {
        Entry entry = m_entries[i];
        if (entry.position < position + removed)
            continue;
        entry.position += delta;
        // Entries set aside by an earlier edit keep their older group, because agreement with the
        // newer ones proves nothing about them.
        if (i < m_valid)
            entry.group = group;
        m_entries[out++] = entry;
    }
    m_entries.resize(out);
    m_valid = valid;
}

// Makes no entry itself: lexTo() stores the result, while spans() only uses it to walk on. The
// caller's entry must be valid for this text.
MemoHighlight::Entry MemoHighlight::lexPiece(const QString& text, const Entry& from, std::vector<Span>* spans) {
    const auto* p = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    const qsizetype begin = from.position;
    // Refers into m_states, which intern() may reallocate, so it must not be used after that call.
    const State& state = m_states[from.state];
    // A line with its break; a longer line in stretches, each ending after a blank where there is one near
    // its end (so a word is rarely cut), else long enough that the scanner always gets on.
    const qsizetype limit = std::min(size, begin + Stretch);
    const char16_t* lineEnd = std::find(p + begin, p + limit, u'\n');
    qsizetype end = std::min(size, begin + Stretch + SqlScanner16::Lookahead + qsizetype(state.delimiter.size()));
    // How far the choice of the piece looked: a line's break, or all of a stretch for a break or a blank.
    qsizetype looked = end;
    // The break closes the piece whatever follows it, so nothing beyond the break has been looked
    // at.
    if (lineEnd != p + limit) {
        end = looked = lineEnd - p + 1;
    } else if (end < size) {
        // With begin at 0 this tries 4095 down to 3841. A blank at 4000 ends the piece at 4001,
        // but `looked` stays at the longer end, since a break or a later blank typed in between
        // would move the cut.
        for (qsizetype i = limit - 1; i > limit - StretchSlack; --i) {
            if (p[i] == u' ') {
                end = i + 1;
                break;
            }
        }
    }
    SqlScanner16 scanner(state);
    while (true) {
        scanner.setInput(p + begin, end - begin, end == size);
        // Counts what the scanner is given, so a retry with a longer piece and the second pass of
        // spans() add to it again.
        m_lexed += end - begin;
        SqlToken token;
        if (spans) {
            Colouring colouring(p, begin, end, *spans);
            while (scanner.next(token))
                colouring.token(token, scanner.state().ansiQuotes);
        } else {
            while (scanner.next(token)) {
            }
        }
        // At position 0 the scanner has consumed nothing, so the same scanner can be given a
        // longer input from the same start. At the end of the text there is no more to give.
        if (scanner.position() > 0 || end == size)
            break;
        // Nothing could be told yet (a delimiter longer than the piece): a longer piece.
        end = std::min(size, begin + 2 * (end - begin));
    }
    // The scanner may stop short of the end of its input. The checkpoint goes where it stopped,
    // and the next piece begins there with what was left.
    const qsizetype stop = begin + scanner.position();
    // What the piece looked at past its stop; a piece that ended the text also saw that nothing followed.
    looked = std::max(looked, end);
    // The extra unit matters when typing at the end: an entry at 100 in a text of 100 units gets
    // `seen` 1, so an insertion at 100 makes it invalid.
    const auto seen = static_cast<quint32>(looked - stop + (end == size ? 1 : 0));
    // Most pieces leave the state they found (a line of code): no look-up for those.
    const quint32 after = scanner.state() == m_states[from.state] ? from.state : intern(scanner.state());
    return {stop, seen, after, 0};
}

// Walks on from the last valid entry and collects new ones in `fresh`, while `candidate` moves
// along the kept entries beside it. Does nothing when the valid part already reaches the position.
// The text must be the one that reset() and changed() were last told about.
void MemoHighlight::lexTo(const QString& text, qsizetype position) {
    const qsizetype size = text.size();
    position = std::min(position, size);
    std::vector<Entry> fresh;
    std::size_t candidate = m_valid;
    // The lexed checkpoints take the place of those kept aside before them.
    const auto settle = [&] {
        // Kept entries before `candidate` have been passed by the new ones and are replaced in one
        // go, which avoids shifting the vector for every piece. Afterwards `candidate` is again
        // the first entry after the valid part.
        const auto at = m_entries.begin() + static_cast<std::ptrdiff_t>(m_valid);
        m_entries.erase(at, m_entries.begin() + static_cast<std::ptrdiff_t>(candidate));
        m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(m_valid), fresh.begin(), fresh.end());
        m_valid += fresh.size();
        candidate = m_valid;
        fresh.clear();
    };
    Entry current = m_entries[m_valid - 1];
    while (current.position < position && current.position < size) {
        const Entry next = lexPiece(text, current, nullptr);
        // A kept entry at the same place but with another state is not passed yet; it goes once a
        // later piece gets beyond it.
        while (candidate < m_entries.size() && m_entries[candidate].position < next.position)
            ++candidate;
        if (candidate < m_entries.size() && m_entries[candidate].position == next.position &&
            m_entries[candidate].state == next.state) {
            // Agreed: this checkpoint and the rest of its group are right again.
            const quint32 group = m_entries[candidate].group;
            // The piece that led here may differ from the one that first made the entry, so how
            // far it looked is taken from the new one.
            m_entries[candidate].seen = next.seen;
            std::size_t last = candidate;
            while (last + 1 < m_entries.size() && m_entries[last + 1].group == group)
                ++last;
            // Counted before settle(), which shifts the indices that `last` and `candidate` stand
            // for.
            const std::size_t agreed = last + 1 - candidate;
            settle();
            m_valid += agreed;
            candidate = m_valid;
            // Jumps over the whole group without lexing it. If the group ends before the position
            // asked for, lexing goes on from its last entry.
            current = m_entries[m_valid - 1];
            continue;
        }
        fresh.push_back(next);
        current = next;
    }
    settle();
}

std::vector<MemoHighlight::Span> MemoHighlight::spans(const QString& text, qsizetype from, qsizetype to) {
    const qsizetype size = text.size();
    from = std::clamp<qsizetype>(from, 0, size);
    to = std::clamp<qsizetype>(to, from, size);
    std::vector<Span> out;
    if (from == to)
        return out;
    lexTo(text, to);
    // After lexTo() the valid entries cover the range, so this start is at most one piece before
    // `from`.
    Entry current = m_entries[static_cast<std::size_t>(validBefore(from))];
    while (current.position < to && current.position < size)
        current = lexPiece(text, current, &out);
    // Lexing whole pieces can give spans outside the range. Those ending at or before `from` and
    // those starting at or after `to` go, and the outer two are clipped: for the range [5, 12) a
    // span [2, 8) becomes [5, 8).
    const auto first = std::find_if(out.begin(), out.end(), [from](const Span& span) { return span.end > from; });
    out.erase(out.begin(), first);
    while (!out.empty() && out.back().start >= to)
        out.pop_back();
    if (!out.empty()) {
        out.front().start = std::max(out.front().start, from);
        out.back().end = std::min(out.back().end, to);
    }
    return out;
}

std::vector<MemoHighlight::Checkpoint> MemoHighlight::checkpoints() const {
    std::vector<Checkpoint> out;
    out.reserve(m_valid);
    for (std::size_t i = 0; i < m_valid; ++i)
        out.push_back({m_entries[i].position, m_states[m_entries[i].state]});
    return out;
}

// ---- Colours --------------------------------------------------------------------------------------------

namespace {

// Each channel is made linear before weighting. The weights add up to 1, so white gives 1 and
// black 0.
double luminance(const QColor& colour) {
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

// 0 gives a and 1 gives b; the blend is made on the RGB channels.
QColor mixed(const QColor& a, const QColor& b, double towardB) {
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    const auto mix = [towardB](double p, double q) { return p + (q - p) * towardB; };
    return QColor::fromRgbF(float(mix(x.redF(), y.redF())), float(mix(x.greenF(), y.greenF())),
                            float(mix(x.blueF(), y.blueF())));
}

// The palette colour's hue turned by `degrees`, at least somewhat saturated so that it reads as a colour.
QColor turned(const QColor& colour, int degrees) {
    const QColor hsl = colour.toHsl();
    // Qt reports hue -1 for a grey, which has no hue to turn, so a fixed one stands in.
    const int hue = hsl.hslHue() < 0 ? 210 : hsl.hslHue();
    // The remainder of a negative number is negative in C++, hence the second step: hue 60 turned
    // by -120 gives -60, then 300. The lightness is only a start that readable() moves.
    return QColor::fromHslF(float(((hue + degrees) % 360 + 360) % 360) / 360.0F, std::max(0.55F, hsl.hslSaturationF()),
                            0.45F);
}

// Lighter (on a dark base) or darker (on a light one) until the colour reads at 4.5:1 on the base.
QColor readable(const QColor& colour, const QColor& base) {
    constexpr double Needed = 4.5;
    const double baseLuminance = luminance(base);
    // Compares the contrast of white on the base with that of black. The better of the two is
    // never below the square root of 21, about 4.58, so moving that way can always reach 4.5.
    const bool lighten = 1.05 / (baseLuminance + 0.05) > (baseLuminance + 0.05) / 0.05;
    const QColor hsl = colour.toHsl();
    const float hue = hsl.hslHueF();
    const float saturation = hsl.hslSaturationF();
    float lightness = hsl.lightnessF();
    // Each step is measured as it will be drawn, in 8-bit channels.
    QColor drawn(colour.rgb());
    // Each step moves the lightness by 0.02, so 50 steps cross the whole range and the limit of
    // 100 only guarantees an end. A colour that already reads well comes back with its hue and
    // lightness as they were.
    for (int step = 0; step < 100 && contrastRatio(drawn, base) < Needed; ++step) {
        lightness = std::clamp(lightness + (lighten ? 0.02F : -0.02F), 0.0F, 1.0F);
        drawn = QColor(QColor::fromHslF(hue, saturation, lightness).rgb());
    }
    if (contrastRatio(drawn, base) < Needed)
        return lighten ? QColor(Qt::white) : QColor(Qt::black);
    return drawn;
}

} // namespace

// The order of the arguments does not matter. White on black gives 1.05 / 0.05 = 21, and equal
// colours give 1.
double contrastRatio(const QColor& a, const QColor& b) {
    const double x = luminance(a);
    const double y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

std::array<QColor, MemoHighlight::StyleCount> highlightColors(const QPalette& palette) {
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    const QColor link = palette.color(QPalette::Link);
    std::array<QColor, MemoHighlight::StyleCount> colours;
    // Plain keeps the palette's text colour as it is; only the other styles go through readable().
    colours[std::size_t(Style::Plain)] = text;
    colours[std::size_t(Style::Keyword)] = readable(link, base);
    // With a link of hue 240 strings start from hue 120 and numbers from 390 - 360 = 30, so the
    // three stay apart.
    colours[std::size_t(Style::String)] = readable(turned(link, -120), base);
    colours[std::size_t(Style::Number)] = readable(turned(link, 150), base);
    // Black text on a white base becomes a grey of about 4.7:1, which readable() leaves alone.
    colours[std::size_t(Style::Comment)] = readable(mixed(text, base, 0.45), base);
    colours[std::size_t(Style::Name)] = readable(mixed(text, palette.color(QPalette::Highlight), 0.6), base);
    colours[std::size_t(Style::Variable)] = readable(palette.color(QPalette::LinkVisited), base);
    return colours;
}
