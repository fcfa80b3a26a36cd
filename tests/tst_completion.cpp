// What the SQL memo's completion offers where the caret stands, how typing narrows the names, and how a
// name goes into the text; no server.
#include "core/schema/CompletionContext.h"
#include "core/schema/NameMatch.h"

#include <QTest>

namespace {

// The context as the cases write it: the offer, the word typed, and what the offer depends on: the names
// before a dot ("q=db.t", " table" where a table belongs, "->db.t" for the table an alias or name stands
// for) or the statement's tables ("db.t a").
QString described(const CompletionContext& context) {
    static const char* const offers[] = {"nothing", "keywords", "tables", "columns", "qualified"};
    QString out = QString::fromLatin1(offers[int(context.offer)]);
    if (context.offer == CompletionContext::Offer::Nothing)
        return out;
    out += QStringLiteral(" [") + context.word + u']';
    if (context.offer == CompletionContext::Offer::Qualified) {
        out += QStringLiteral(" q=") + context.qualifier.join(u'.');
        if (context.tablePosition)
            out += QStringLiteral(" table");
        if (context.qualifier.size() == 1)
            if (const auto ref = context.tableFor(context.qualifier.front()))
                out +=
                    QStringLiteral(" ->") + (ref->database.isEmpty() ? QString() : ref->database + u'.') + ref->table;
    }
    if (context.offer == CompletionContext::Offer::Columns) {
        QStringList tables;
        for (const SqlTableRef& ref : context.tables)
            tables << (ref.database.isEmpty() ? QString() : ref.database + u'.') + ref.table +
                          (ref.alias.isEmpty() ? QString() : u' ' + ref.alias);
        out += u' ' + tables.join(QStringLiteral(", "));
    }
    return out;
}

QStringList matched(const QStringList& names, const QString& word) {
    std::vector<int> out;
    std::vector<int> scratch;
    matchNames(
        int(names.size()), [&](int i) { return QStringView(names[i]); }, word, out, scratch);
    QStringList result;
    for (const int i : out)
        result << names[i];
    return result;
}

} // namespace

class TestCompletion : public QObject {
    Q_OBJECT
private slots:
    void context_data();
    void context();
    void wordReplaced();
    void matching_data();
    void matching();
    void quoting_data();
    void quoting();
};

void TestCompletion::context_data() {
    // The caret is where '|' stands; it is taken out of the text.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("from") << "select * from us|"
                          << "tables [us]";
    QTest::newRow("from, nothing typed") << "select * from |"
                                         << "tables []";
    QTest::newRow("join") << "select * from a join |"
                          << "tables []";
    QTest::newRow("left join") << "select * from a left join b|"
                               << "tables [b]";
    QTest::newRow("second table of a list") << "select * from a x, |"
                                            << "tables []";
    QTest::newRow("update") << "update |"
                            << "tables []";
    QTest::newRow("insert into") << "insert into t|"
                                 << "tables [t]";
    QTest::newRow("table") << "truncate table |"
                           << "tables []";
    QTest::newRow("describe") << "describe us|"
                              << "tables [us]";
    QTest::newRow("desc") << "desc |"
                          << "tables []";
    QTest::newRow("after a table: keywords") << "select * from user |"
                                             << "keywords []";
    QTest::newRow("after an alias: keywords") << "select * from user u wh|"
                                              << "keywords [wh]";
    QTest::newRow("select list") << "select Na| from user"
                                 << "columns [Na] user";
    QTest::newRow("select list, caret before from, alias") << "select | from mysql.user u"
                                                           << "columns [] mysql.user u";
    QTest::newRow("where") << "select * from user where Ho|"
                           << "columns [Ho] user";
    QTest::newRow("where, after and") << "select * from user where a = 1 and |"
                                      << "columns [] user";
    QTest::newRow("on") << "select * from a x join b y on x.id = |"
                        << "columns [] a x, b y";
    QTest::newRow("group by") << "select 1 from t group by |"
                              << "columns [] t";
    QTest::newRow("order by") << "select 1 from t order by a desc, |"
                              << "columns [] t";
    QTest::newRow("having") << "select 1 from t group by a having |"
                            << "columns [] t";
    QTest::newRow("set") << "update t set |"
                         << "columns [] t";
    QTest::newRow("set, second") << "update t as z set a = 1, |"
                                 << "columns [] t z";
    QTest::newRow("values") << "insert into t values (1, |"
                            << "columns [] t";
    QTest::newRow("insert column list") << "insert into t (a, |"
                                        << "columns [] t";
    QTest::newRow("insert column list, db") << "insert into d.t (|) values (1)"
                                            << "columns [] d.t";
    QTest::newRow("delete where") << "delete from t where |"
                                  << "columns [] t";
    QTest::newRow("function argument") << "select count(|) from t"
                                       << "columns [] t";
    QTest::newRow("subquery closed before") << "select * from t where a in (select b from s) and |"
                                            << "columns [] t, s";
    QTest::newRow("several tables") << "select | from a, b c, d.e as f"
                                    << "columns [] a, b c, d.e f";
    QTest::newRow("alias after caret") << "select u.| from user u"
                                       << "qualified [] q=u ->user";
    QTest::newRow("alias with as") << "select * from user as u where u.Na|"
                                   << "qualified [Na] q=u ->user";
    QTest::newRow("alias without as") << "select * from user u where u.|"
                                      << "qualified [] q=u ->user";
    QTest::newRow("alias in on") << "select * from a x join mysql.b y on y.|"
                                 << "qualified [] q=y ->mysql.b";
    QTest::newRow("alias in update") << "update t z set z.|"
                                     << "qualified [] q=z ->t";
    QTest::newRow("alias any case") << "select U.| from user u"
                                    << "qualified [] q=U ->user";
    QTest::newRow("table name") << "select user.| from user"
                                << "qualified [] q=user ->user";
    QTest::newRow("db in from") << "select * from mysql.|"
                                << "qualified [] q=mysql table";
    QTest::newRow("db in from, word") << "select * from mysql.us|"
                                      << "qualified [us] q=mysql table";
    QTest::newRow("db.table.") << "select mysql.user.| from mysql.user"
                               << "qualified [] q=mysql.user";
    QTest::newRow("backticked qualifier") << "select * from `my db`.|"
                                          << "qualified [] q=my db table";
    QTest::newRow("backticked word") << "select * from `my ta|"
                                     << "tables [my ta]";
    QTest::newRow("start of text") << "|"
                                   << "keywords []";
    QTest::newRow("keyword") << "sel|"
                             << "keywords [sel]";
    QTest::newRow("limit") << "select a from t limit |"
                           << "keywords []";
    QTest::newRow("in a string") << "select * from t where a = 'fr|'"
                                 << "nothing";
    QTest::newRow("in an open string") << "select * from t where a = 'fr|"
                                       << "nothing";
    QTest::newRow("in a double-quoted string") << "select \"from |\""
                                               << "nothing";
    QTest::newRow("after a string") << "select * from t where a = 'x' and |"
                                    << "columns [] t";
    QTest::newRow("in a line comment") << "select * from t -- from |"
                                       << "nothing";
    QTest::newRow("in a hash comment") << "select 1 # from |\n"
                                       << "nothing";
    QTest::newRow("in a block comment") << "select * /* from | */ from t"
                                        << "nothing";
    QTest::newRow("after a block comment") << "select * /* x */ from |"
                                           << "tables []";
    QTest::newRow("second statement") << "select * from a; select * from |"
                                      << "tables []";
    QTest::newRow("first statement, tables of its own") << "select | from a; select * from b"
                                                        << "columns [] a";
    QTest::newRow("after a delimiter") << "select 1; |"
                                       << "keywords []";
    QTest::newRow("after DELIMITER") << "DELIMITER //\nselect * from a// select | from b//"
                                     << "columns [] b";
    QTest::newRow("after DELIMITER, ';' inside") << "DELIMITER //\nselect * from a; select | from b//"
                                                 << "columns [] a, b";
    QTest::newRow("after DELIMITER, from") << "DELIMITER //\nselect * from |"
                                           << "tables []";
    QTest::newRow("on the DELIMITER line") << "DELIMITER /|/\nselect 1"
                                           << "nothing";
    QTest::newRow("cyrillic table") << "select * from таб|"
                                    << "tables [таб]";
    QTest::newRow("cyrillic alias") << "select т.| from товары т"
                                    << "qualified [] q=т ->товары";
}

void TestCompletion::context() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const qsizetype caret = text.indexOf(u'|');
    text.remove(caret, 1);
    QCOMPARE(described(completionContext(text, caret)), expected);
}

// The word under the caret is replaced whole, also its part after the caret; a backticked one with its quote.
void TestCompletion::wordReplaced() {
    const QString text = QStringLiteral("select * from users where x");
    const CompletionContext inside = completionContext(text, 16); // "us|ers"
    QCOMPARE(text.mid(inside.wordBegin, inside.wordEnd - inside.wordBegin), QStringLiteral("users"));
    QCOMPARE(inside.word, QStringLiteral("us"));

    const QString quoted = QStringLiteral("select * from `my t");
    const CompletionContext open = completionContext(quoted, quoted.size());
    QCOMPARE(open.wordBegin, quoted.indexOf(u'`'));
    QCOMPARE(open.wordEnd, quoted.size());
    QCOMPARE(open.word, QStringLiteral("my t"));
}

void TestCompletion::matching_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QStringList>("expected");
    const QStringList names{"orders", "user", "Users_old", "superuser", "USER_roles", "x"};
    QTest::newRow("empty word: all, in order") << names << "" << names;
    QTest::newRow("prefix first, then contains, each in order")
        << names << "us" << QStringList{"user", "Users_old", "USER_roles", "superuser"};
    QTest::newRow("any case") << names << "USER" << QStringList{"user", "Users_old", "USER_roles", "superuser"};
    QTest::newRow("contains only") << names << "der" << QStringList{"orders"};
    QTest::newRow("none") << names << "zz" << QStringList{};
    QTest::newRow("longer than the names") << names << "superusers" << QStringList{};
    QTest::newRow("cyrillic, any case") << QStringList{"Товары", "склад_товаров", "заказы"} << "ТОВ"
                                        << QStringList{"Товары", "склад_товаров"};
}

void TestCompletion::matching() {
    QFETCH(QStringList, names);
    QFETCH(QString, word);
    QFETCH(QStringList, expected);
    QCOMPARE(matched(names, word), expected);
}

void TestCompletion::quoting_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "user"
                           << "user";
    QTest::newRow("case kept") << "UserRoles_2"
                               << "UserRoles_2";
    QTest::newRow("dollar") << "a$b"
                            << "a$b";
    QTest::newRow("space") << "my table"
                           << "`my table`";
    QTest::newRow("dash") << "a-b"
                          << "`a-b`";
    QTest::newRow("backtick doubled") << "a`b"
                                      << "`a``b`";
    QTest::newRow("digits only") << "2024"
                                 << "`2024`";
    QTest::newRow("reserved word") << "order"
                                   << "`order`";
    QTest::newRow("cyrillic") << "товары"
                              << "товары";
    QTest::newRow("cyrillic with a space") << "мои товары"
                                           << "`мои товары`";
}

void TestCompletion::quoting() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(quotedSqlName(name), expected);
}

QTEST_APPLESS_MAIN(TestCompletion)
#include "tst_completion.moc"
