#pragma once

#include "core/console/ResultFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// A file's bytes, or a marker a comparison cannot mistake for them.
inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

#ifdef DBC_USER_GUIDE
// The statement the user guide gives for loading a file of the name's kind back, aimed at the file and table.
inline QByteArray guideLoadStatement(const QString& file, const QByteArray& table) {
    QFile guide(QStringLiteral(DBC_USER_GUIDE));
    if (!guide.open(QIODevice::ReadOnly))
        return "<the user guide cannot be read>";
    const QByteArray text = guide.readAll();
    const QByteArray example = resultFormatFor(file) == ResultFormat::Tabs ? "'result.tsv'" : "'result.csv'";
    const qsizetype start = text.indexOf("LOAD DATA LOCAL INFILE " + example);
    const qsizetype end = text.indexOf(';', start);
    if (start < 0 || end < 0)
        return "<no statement for " + example + " in the user guide>";
    QByteArray statement = text.mid(start, end - start).replace('\n', ' ');
    statement.replace(example, "'" + file.toUtf8() + "'");
    statement.replace("INTO TABLE result ", "INTO TABLE " + table + ' ');
    return statement;
}
#endif
