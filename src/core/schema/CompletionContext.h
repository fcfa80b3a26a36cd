#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// What the SQL memo's completion offers at a caret: read from the statement under the caret with the SQL
// scanner, so strings, comments and the delimiter are what the server and the command-line client take them
// for. No schema here: the context says which kind of name belongs at the caret, and the caller looks the
// names up.

// A table the statement names, with the alias it is given (empty when none); the database is empty when the
// statement does not name one.
struct SqlTableRef {
    QString database;
    QString table;
    QString alias;
};

struct CompletionContext {
    enum class Offer {
        Nothing,  // inside a string, a comment or a DELIMITER line
        Keywords, // no name belongs here: keywords and functions
        Tables,   // after FROM, JOIN, UPDATE, INTO, TABLE, DESCRIBE: tables and views (and databases)
        Columns,  // a column of the statement's tables belongs here
        Qualified // after "x." or "x.y.": the names inside x (or x.y)
    };
    Offer offer = Offer::Keywords;
    // Qualified: the names before the dot, unquoted: one (a database, a table or an alias) or two (db.table).
    QStringList qualifier;
    // Qualified where a table belongs (after FROM and the like): "x." names a database first.
    bool tablePosition = false;
    // The tables the statement names, anywhere in it (also after the caret).
    QList<SqlTableRef> tables;
    // The word being typed: [wordBegin, wordEnd) of the text is replaced by the chosen name; word is its part
    // before the caret, unquoted (a backticked word typed so far loses its backtick).
    qsizetype wordBegin = 0;
    qsizetype wordEnd = 0;
    QString word;

    // The table a name before a dot stands for: an alias of the statement (any case), else a table it names.
    [[nodiscard]] std::optional<SqlTableRef> tableFor(QStringView name) const;
};

[[nodiscard]] CompletionContext completionContext(QStringView text, qsizetype caret);

// The name as it goes into SQL: as it is when it reads as a plain name, else in backticks (a backtick inside
// doubled). The case is kept.
[[nodiscard]] QString quotedSqlName(QStringView name);

// Words of SQL and functions of the server offered where no name belongs, upper case, in the order of
// likelihood.
[[nodiscard]] const QStringList& sqlCompletionKeywords();
