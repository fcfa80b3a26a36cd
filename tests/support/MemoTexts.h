#pragma once

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>

// The texts the memo's tests walk, lay out and type, and the reference their characters are checked against.

// Texts whose characters are more than one code unit, or whose letters carry marks.
inline const QString Stress = QStringLiteral("ше\u0301ст");                                  // е + combining acute
inline const QString SkinTone = QStringLiteral("a\U0001F44D\U0001F3FDb");                    // thumbs up, medium skin
inline const QString Family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467!"); // joined by ZWJ
inline const QString Flags = QStringLiteral("\U0001F1F7\U0001F1FA\U0001F1FA\U0001F1E6\U0001F1F7"); // RU UA + lone R
inline const QString Jamo = QStringLiteral("\u1100\u1161\u11A8\uD55C"); // 각 in jamo, then 한
inline const QString Devanagari = QStringLiteral("नमस्ते क्षत्रिय");
inline const QString Arabic = QStringLiteral("مرحبا بالعالم، كيف حالك؟");
inline const QString Keycap = QStringLiteral("1\uFE0F\u20E3\u2764\uFE0Fx");

// Cluster boundaries as Qt's finder gives them over the whole text: the reference.
inline QList<qsizetype> finderBoundaries(const QString& text) {
    QList<qsizetype> boundaries{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary())
        boundaries << p;
    return boundaries;
}
