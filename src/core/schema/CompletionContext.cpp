/*
 * Works out from the SQL around a caret which kind of name belongs there, and how a chosen name is
 * written back. completionContext() scans the text from its start, keeps the code tokens of the
 * statement at the caret as a list of Items, and hands that list to two readers. statementTables()
 * walks it forwards to collect table references with their aliases; clauseOffer() walks it
 * backwards from the caret to the clause that decides the offer. tableFor() later resolves a
 * qualifier against the collected references. The remaining functions are independent of the scan
 * and share nothing with it.
 */
#include "core/schema/CompletionContext.h"

#include "core/sql/SqlScanner.h"

#include <QSet>

#include <vector>

namespace {

// Decides what enters the item list. With blanks and comments left out, the readers can look at
// neighbours by index; whether two items touch in the text has to be checked through begin and
// end. ExecOpen and ExecClose are dropped as markers only, so code tokens between them still
// count.
bool isCode(SqlTokenKind kind) {
    switch (kind) {
    case SqlTokenKind::Blank:
    case SqlTokenKind::LineComment:
    case SqlTokenKind::BlockComment:
    case SqlTokenKind::ExecOpen:
    case SqlTokenKind::ExecClose:
    case SqlTokenKind::Nul:
        return false;
    default:
        return true;
    }
}

// completionContext() empties its list at such a token before the caret and stops reading at one
// that begins at or after it.
bool isStatementEnd(SqlTokenKind kind) {
    return kind == SqlTokenKind::Delimiter || kind == SqlTokenKind::ClientCommand ||
           kind == SqlTokenKind::DelimiterCommand;
}

// Tokens where no name is typed: the caret strictly inside one (or at the end of one left open, or of a
// line comment, which the line break ends) offers nothing.
bool isText(SqlTokenKind kind) {
    // Backticked is not listed: a caret inside a backticked name still gets an offer.
    return kind == SqlTokenKind::SingleQuoted || kind == SqlTokenKind::DoubleQuoted ||
           kind == SqlTokenKind::LineComment || kind == SqlTokenKind::BlockComment || isStatementEnd(kind);
}

// Words that end a table reference: never an alias.
const QSet<QString>& clauseWords() {
    // Looked up with Item::upper, so entries must be in upper case. The set has two uses in
    // statementTables(): it keeps a following clause word from being taken as an alias, and it
    // closes a FROM or UPDATE list.
    static const QSet<QString> words{
        QStringLiteral("WHERE"),     QStringLiteral("ON"),        QStringLiteral("USING"),
        QStringLiteral("JOIN"),      QStringLiteral("INNER"),     QStringLiteral("LEFT"),
        QStringLiteral("RIGHT"),     QStringLiteral("CROSS"),     QStringLiteral("NATURAL"),
        QStringLiteral("OUTER"),     QStringLiteral("FULL"),      QStringLiteral("STRAIGHT_JOIN"),
        QStringLiteral("GROUP"),     QStringLiteral("ORDER"),     QStringLiteral("HAVING"),
        QStringLiteral("LIMIT"),     QStringLiteral("SET"),       QStringLiteral("VALUES"),
        QStringLiteral("VALUE"),     QStringLiteral("SELECT"),    QStringLiteral("UNION"),
        QStringLiteral("EXCEPT"),    QStringLiteral("INTERSECT"), QStringLiteral("FOR"),
        QStringLiteral("LOCK"),      QStringLiteral("WINDOW"),    QStringLiteral("PARTITION"),
        QStringLiteral("INTO"),      QStringLiteral("USE"),       QStringLiteral("IGNORE"),
        QStringLiteral("FORCE"),     QStringLiteral("AS"),        QStringLiteral("FROM"),
        QStringLiteral("RETURNING"), QStringLiteral("DEFAULT"),   QStringLiteral("LIKE"),
        QStringLiteral("ADD"),       QStringLiteral("DROP"),      QStringLiteral("MODIFY"),
        QStringLiteral("CHANGE"),    QStringLiteral("RENAME"),    QStringLiteral("TO"),
        QStringLiteral("READ"),      QStringLiteral("WRITE"),     QStringLiteral("WITH"),
        QStringLiteral("ENGINE"),    QStringLiteral("CHARACTER"), QStringLiteral("COLLATE"),
    };
    return words;
}

// After these a table belongs.
bool isTableWord(const QString& upper) {
    // Callers pass Item::upper, which is empty for a backticked name, so a table called `from` in
    // backticks is not mistaken for the keyword.
    return upper == u"FROM" || upper == u"JOIN" || upper == u"UPDATE" || upper == u"INTO" || upper == u"TABLE" ||
           upper == u"STRAIGHT_JOIN";
}

// After these (and what follows them up to the next such word) a column belongs.
bool isColumnClause(const QString& upper) {
    // BY stands for GROUP BY and ORDER BY alike: the backward walk meets it before the word in
    // front of it.
    return upper == u"SELECT" || upper == u"WHERE" || upper == u"ON" || upper == u"USING" || upper == u"BY" ||
           upper == u"HAVING" || upper == u"SET" || upper == u"VALUES" || upper == u"VALUE" || upper == u"DISTINCT" ||
           upper == u"RETURNING";
}

// Words that end a column clause without a name belonging after them.
bool isOtherClause(const QString& upper) {
    // These stop the backward walk before it reaches an earlier column clause: in "WHERE a = 1
    // LIMIT |" LIMIT is met first and the answer is Keywords, not Columns.
    return upper == u"LIMIT" || upper == u"CREATE" || upper == u"ALTER" || upper == u"DROP" || upper == u"SHOW" ||
           upper == u"USE" || upper == u"CALL" || upper == u"GRANT" || upper == u"REVOKE" || upper == u"OFFSET" ||
           upper == u"INSERT" || upper == u"REPLACE" || upper == u"DELETE" || upper == u"LIKE";
}

// One code token of the statement. Offsets are UTF-16 units into the whole text, end exclusive.
// The fields that do not fit the kind stay empty or null, so comparing symbol or upper needs no
// check of the kind first.
struct Item {
    SqlTokenKind kind;
    qsizetype begin;
    qsizetype end;
    QString name;  // a word or a backticked name, unquoted
    QString upper; // a word in upper case (empty for a backticked name)
    QChar symbol;  // a one-unit symbol
};

// Keywords are Words too and pass this test; where that matters the caller also checks
// clauseWords().
bool isName(const Item& item) {
    return item.kind == SqlTokenKind::Word || item.kind == SqlTokenKind::Backticked;
}

// The closing backtick is optional because the word being typed is cut at the caret. The outer
// backticks go first, then doubled ones collapse: `a``b` becomes a`b.
QString unquoted(QStringView token) {
    if (token.isEmpty() || token.front() != u'`')
        return token.toString();
    QStringView inner = token.mid(1);
    if (inner.endsWith(u'`'))
        inner.chop(1);
    QString name = inner.toString();
    name.replace(QStringLiteral("``"), QStringLiteral("`"));
    return name;
}

// The table references the statement holds: after a table word, and after a comma in a FROM list or an
// UPDATE's list, a name (db.name), an optional AS and an alias.
QList<SqlTableRef> statementTables(const std::vector<Item>& items) {
    QList<SqlTableRef> tables;
    int depth = 0;
    // In "FROM t, u" at depth 0 the list depth is 0, so the comma starts a second reference, u. In
    // "SELECT f(a, b)" the comma stands at depth 1 with no list open and starts nothing.
    int listDepth = -1; // the depth of the FROM or UPDATE list being read, -1 outside one
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.symbol == u'(') {
            ++depth;
            continue;
        }
        if (item.symbol == u')') {
            // A list inside parentheses ends with them. The test comes before the decrement
            // because listDepth was recorded at the inner depth.
            if (depth == listDepth)
                listDepth = -1;
            --depth;
            continue;
        }
        bool start = false;
        if (item.kind == SqlTokenKind::Word && isTableWord(item.upper)) {
            start = true;
            // The other table words close any open list, so the commas in "INSERT INTO t VALUES
            // (1), (2)" start no reference.
            listDepth = (item.upper == u"FROM" || item.upper == u"UPDATE") ? depth : -1;
        } else if (item.symbol == u',' && depth == listDepth) {
            start = true;
        } else if (item.kind == SqlTokenKind::Word && depth == listDepth && clauseWords().contains(item.upper)) {
            // In "FROM t ORDER BY a, b" ORDER closes the list, which keeps b from being read as a
            // table.
            listDepth = -1;
        }
        // When a parenthesis follows instead of a name, nothing is recorded here; the loop goes on
        // into the subquery and meets its own FROM.
        if (!start || i + 1 >= items.size() || !isName(items[i + 1]))
            continue;
        std::size_t j = i + 1;
        // "db." still being typed names no table yet.
        if (j + 1 < items.size() && items[j + 1].symbol == u'.' && (j + 2 >= items.size() || !isName(items[j + 2])))
            continue;
        SqlTableRef ref;
        ref.table = items[j].name;
        // The first name was taken as the table; a dot and a second name turn it into the
        // database. "shop.orders AS o" gives database shop, table orders, alias o.
        if (j + 2 < items.size() && items[j + 1].symbol == u'.' && isName(items[j + 2])) {
            ref.database = ref.table;
            ref.table = items[j + 2].name;
            j += 2;
        }
        // AS is itself a clause word, so it has to be stepped over before the alias test below.
        if (j + 1 < items.size() && items[j + 1].upper == u"AS")
            ++j;
        // A backticked name is accepted as an alias whatever it spells; a bare word must not be a
        // clause word, else "FROM t WHERE" would give t the alias WHERE.
        if (j + 1 < items.size() && isName(items[j + 1]) &&
            (items[j + 1].kind == SqlTokenKind::Backticked || !clauseWords().contains(items[j + 1].upper))) {
            ref.alias = items[j + 1].name;
            ++j;
        }
        tables.push_back(ref);
        // Resumes at the last item consumed, and the loop's increment moves past it.
        i = j;
    }
    return tables;
}

// Where the caret stands among the items before the word: a table, a column, or nothing in particular.
CompletionContext::Offer clauseOffer(const std::vector<Item>& items, std::size_t before) {
    // Here before is the index of the word being typed, or of the place where one would go; the
    // items below it are what is judged. Zero means the statement starts here.
    if (before == 0)
        return CompletionContext::Offer::Keywords;
    const Item& previous = items[before - 1];
    if (previous.kind == SqlTokenKind::Word) {
        if (isTableWord(previous.upper))
            return CompletionContext::Offer::Tables;
        // DESCRIBE and DESC name a table only when they open the statement (DESC also ends ORDER BY items).
        if (before == 1 && (previous.upper == u"DESCRIBE" || previous.upper == u"DESC" || previous.upper == u"EXPLAIN"))
            return CompletionContext::Offer::Tables;
    }
    // Walk back to the clause the caret is in; parentheses around the caret are crossed (a function's
    // arguments, VALUES (…), INSERT INTO t (…)), those closed before it are skipped whole.
    int closed = 0;
    // The condition tests and then decrements, so the unsigned index runs from before - 1 down to
    // 0 without wrapping inside the loop. The first clause word met outside closed parentheses
    // decides.
    for (std::size_t i = before; i-- > 0;) {
        const Item& item = items[i];
        if (item.symbol == u')') {
            // In "WHERE id IN (SELECT x FROM u) AND |" the count is 1 from the closing to the
            // opening parenthesis, so the inner FROM is passed over and WHERE answers Columns.
            ++closed;
            continue;
        }
        if (item.symbol == u'(') {
            if (closed > 0) {
                --closed;
                continue;
            }
            // INSERT INTO t (…): the list names t's columns.
            if (i >= 1 && isName(items[i - 1])) {
                // n is the index of the name before the parenthesis and steps back over a "db."
                // prefix. In "INSERT INTO shop.orders (|" it moves from orders (4) to shop (2),
                // and the item before that is INTO.
                std::size_t n = i - 1;
                if (n >= 2 && items[n - 1].symbol == u'.' && isName(items[n - 2]))
                    n -= 2;
                // After TABLE the parentheses hold definitions rather than references to existing
                // columns, hence Keywords. If neither word is there, the walk goes on outwards
                // through the parenthesis.
                if (n >= 1 && items[n - 1].kind == SqlTokenKind::Word &&
                    (items[n - 1].upper == u"INTO" || items[n - 1].upper == u"TABLE"))
                    return items[n - 1].upper == u"INTO" ? CompletionContext::Offer::Columns
                                                         : CompletionContext::Offer::Keywords;
            }
            continue;
        }
        if (closed > 0)
            continue;
        if (item.kind != SqlTokenKind::Word)
            continue;
        if (isColumnClause(item.upper))
            return CompletionContext::Offer::Columns;
        // A comma in a SET list does not come this far: in "UPDATE t SET a = 1, |" SET is met
        // before UPDATE and gives Columns.
        if (item.upper == u"FROM" || item.upper == u"UPDATE") {
            // In the list itself after a comma: another table.
            return previous.symbol == u',' ? CompletionContext::Offer::Tables : CompletionContext::Offer::Keywords;
        }
        if (isTableWord(item.upper) || isOtherClause(item.upper))
            return CompletionContext::Offer::Keywords;
    }
    return CompletionContext::Offer::Keywords;
}

} // namespace

// Aliases are searched before table names, so with "FROM a b, b c" the name b stands for table a.
// The first match in statement order wins. The database plays no part in the comparison.
std::optional<SqlTableRef> CompletionContext::tableFor(QStringView name) const {
    for (const SqlTableRef& ref : tables)
        if (!ref.alias.isEmpty() && QStringView(ref.alias).compare(name, Qt::CaseInsensitive) == 0)
            return ref;
    // A table that has an alias can still be found by its own name.
    for (const SqlTableRef& ref : tables)
        if (QStringView(ref.table).compare(name, Qt::CaseInsensitive) == 0)
            return ref;
    return std::nullopt;
}

CompletionContext completionContext(QStringView text, qsizetype caret) {
    CompletionContext context;
    // Everything after this relies on the caret lying within 0 and the text's size. The empty
    // range set next turns a replacement into a plain insertion when no word is being typed.
    caret = std::clamp<qsizetype>(caret, 0, text.size());
    context.wordBegin = context.wordEnd = caret;

    // One pass over the text: the code items of the statement that holds the caret. The statement ends at
    // the first delimiter at or after the caret.
    SqlScanner16 scanner;
    scanner.setInput(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), true);
    std::vector<Item> items;
    std::size_t word = std::size_t(-1); // the item being typed
    SqlToken token;
    while (scanner.next(token)) {
        // For the closed string 'ab' at 0 to 4, a caret at 2 is held and one at 4 is not; if the
        // string were left open, its end would be held too.
        const bool holds = token.begin < caret && (caret < token.end || (caret == token.end && token.open));
        if (holds && isText(token.kind))
            return {CompletionContext::Offer::Nothing, {}, false, {}, caret, caret, {}};
        if (token.kind == SqlTokenKind::LineComment && caret == token.end && token.begin < caret)
            return {CompletionContext::Offer::Nothing, {}, false, {}, caret, caret, {}};
        if (isStatementEnd(token.kind)) {
            if (token.begin >= caret)
                break;
            // No index in word can go stale here: word is set only when the caret is at or before
            // its token's end, and a later delimiter then begins at or after the caret and ends
            // the loop.
            items.clear();
            continue;
        }
        if (!isCode(token.kind))
            continue;
        const QStringView piece = text.mid(token.begin, token.end - token.begin);
        Item item{token.kind, token.begin, token.end, {}, {}, {}};
        if (token.kind == SqlTokenKind::Word) {
            item.name = piece.toString();
            item.upper = item.name.toUpper();
        } else if (token.kind == SqlTokenKind::Backticked) {
            item.name = unquoted(piece);
        } else if (token.kind == SqlTokenKind::Symbol && piece.size() == 1) {
            // A symbol of several units leaves this field null.
            item.symbol = piece.front();
        }
        // A caret right after a word still belongs to it, while one right before a word does not
        // and starts a new, empty word there. The index is taken before the item is appended.
        if ((token.kind == SqlTokenKind::Word || token.kind == SqlTokenKind::Backticked) && token.begin < caret &&
            caret <= token.end)
            word = items.size();
        items.push_back(std::move(item));
    }

    // Without a word at the caret, the first item that begins at or after the caret marks the
    // place; if there is none, all items lie before it.
    std::size_t before = items.size();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].begin >= caret) {
            before = i;
            break;
        }
    if (word != std::size_t(-1)) {
        const Item& typed = items[word];
        context.wordBegin = typed.begin;
        context.wordEnd = typed.end;
        // For "SELECT na|me" the range is 7 to 11 and word is "na": the match uses what is typed
        // so far, the replacement covers the whole name.
        context.word = unquoted(text.mid(typed.begin, caret - typed.begin));
        // The loop above counted the typed word as standing before the caret; it must not be
        // judged as part of its own context.
        before = word;
    }
    // The word being typed is among the items, so "FROM ord|" yields a reference to a table ord.
    context.tables = statementTables(items);

    // "x." or "db.x." right before the word.
    if (before > 0 && items[before - 1].symbol == u'.' && items[before - 1].end == context.wordBegin && before >= 2 &&
        isName(items[before - 2]) && items[before - 2].end == items[before - 1].begin) {
        std::size_t first = before - 2;
        context.qualifier = {items[first].name};
        if (first >= 2 && items[first - 1].symbol == u'.' && isName(items[first - 2]) &&
            items[first - 1].begin == items[first - 2].end && items[first - 1].end == items[first].begin) {
            first -= 2;
            context.qualifier.prepend(items[first].name);
        }
        context.offer = CompletionContext::Offer::Qualified;
        // The clause is judged from where the qualifier starts, not from the dot: "FROM shop.|" is
        // a table position, "WHERE o.|" is not.
        context.tablePosition = clauseOffer(items, first) == CompletionContext::Offer::Tables;
        return context;
    }
    context.offer = clauseOffer(items, before);
    return context;
}

QString quotedSqlName(QStringView name) {
    bool plain = !name.isEmpty();
    // Stays true only while no other character is seen: 2024 is put in backticks because it would
    // read as a number, 2a is not.
    bool digitsOnly = true;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool digit = u >= u'0' && u <= u'9';
        if (!digit)
            digitsOnly = false;
        if (!(digit || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_' || u == u'$' || u > 0x7F))
            plain = false;
    }
    // Built once, in upper case, and compared with the name in upper case. A word missing here is
    // written bare if its characters are plain, so a word that needs quoting has to be in this
    // list.
    static const QSet<QString> reserved = [] {
        QSet<QString> words;
        for (const char* word :
             {"ADD",     "ALL",      "ALTER",    "AND",        "AS",      "ASC",     "BETWEEN",  "BY",      "CASE",
              "CHANGE",  "CHECK",    "COLUMN",   "CONSTRAINT", "CREATE",  "CROSS",   "DATABASE", "DEFAULT", "DELETE",
              "DESC",    "DESCRIBE", "DISTINCT", "DROP",       "ELSE",    "EXISTS",  "EXPLAIN",  "FALSE",   "FOR",
              "FOREIGN", "FROM",     "FULLTEXT", "GRANT",      "GROUP",   "HAVING",  "IF",       "IGNORE",  "IN",
              "INDEX",   "INNER",    "INSERT",   "INTERVAL",   "INTO",    "IS",      "JOIN",     "KEY",     "KEYS",
              "LEFT",    "LIKE",     "LIMIT",    "LOCK",       "NATURAL", "NOT",     "NULL",     "ON",      "OR",
              "ORDER",   "OUTER",    "PRIMARY",  "REFERENCES", "RENAME",  "REPLACE", "RIGHT",    "SELECT",  "SET",
              "SHOW",    "TABLE",    "THEN",     "TO",         "TRUE",    "UNION",   "UNIQUE",   "UPDATE",  "USE",
              "USING",   "VALUES",   "WHEN",     "WHERE",      "WITH",    "WINDOW"})
            words.insert(QString::fromLatin1(word));
        return words;
    }();
    if (plain && !digitsOnly && !reserved.contains(name.toString().toUpper()))
        return name.toString();
    // Inner backticks are doubled before the outer pair is added, otherwise the outer pair would
    // be doubled as well.
    QString quoted = name.toString();
    quoted.replace(QStringLiteral("`"), QStringLiteral("``"));
    return u'`' + quoted + u'`';
}

// GROUP BY and ORDER BY are single entries with their space. The reference is to one static list
// shared by all callers.
const QStringList& sqlCompletionKeywords() {
    static const QStringList words{
        QStringLiteral("SELECT"),       QStringLiteral("FROM"),     QStringLiteral("WHERE"),
        QStringLiteral("AND"),          QStringLiteral("OR"),       QStringLiteral("NOT"),
        QStringLiteral("JOIN"),         QStringLiteral("LEFT"),     QStringLiteral("INNER"),
        QStringLiteral("ON"),           QStringLiteral("AS"),       QStringLiteral("GROUP BY"),
        QStringLiteral("ORDER BY"),     QStringLiteral("HAVING"),   QStringLiteral("LIMIT"),
        QStringLiteral("INSERT"),       QStringLiteral("INTO"),     QStringLiteral("VALUES"),
        QStringLiteral("UPDATE"),       QStringLiteral("SET"),      QStringLiteral("DELETE"),
        QStringLiteral("CREATE"),       QStringLiteral("TABLE"),    QStringLiteral("ALTER"),
        QStringLiteral("DROP"),         QStringLiteral("SHOW"),     QStringLiteral("DESCRIBE"),
        QStringLiteral("USE"),          QStringLiteral("DISTINCT"), QStringLiteral("NULL"),
        QStringLiteral("IS"),           QStringLiteral("IN"),       QStringLiteral("LIKE"),
        QStringLiteral("BETWEEN"),      QStringLiteral("CASE"),     QStringLiteral("WHEN"),
        QStringLiteral("THEN"),         QStringLiteral("ELSE"),     QStringLiteral("END"),
        QStringLiteral("UNION"),        QStringLiteral("ASC"),      QStringLiteral("DESC"),
        QStringLiteral("COUNT"),        QStringLiteral("SUM"),      QStringLiteral("MIN"),
        QStringLiteral("MAX"),          QStringLiteral("AVG"),      QStringLiteral("CONCAT"),
        QStringLiteral("COALESCE"),     QStringLiteral("IFNULL"),   QStringLiteral("NOW"),
        QStringLiteral("DATE_FORMAT"),  QStringLiteral("LENGTH"),   QStringLiteral("SUBSTRING"),
        QStringLiteral("REPLACE"),      QStringLiteral("LOWER"),    QStringLiteral("UPPER"),
        QStringLiteral("TRIM"),         QStringLiteral("ROUND"),    QStringLiteral("CAST"),
        QStringLiteral("GROUP_CONCAT"), QStringLiteral("DATABASE"), QStringLiteral("VERSION"),
    };
    return words;
}
