#pragma once

#include <QChar>
#include <QStringView>

#include <string>
#include <vector>

// How completion narrows a list of names by the word typed: names that start with the word first, then
// names that hold it elsewhere, without regard to case, each group in the list's own order. One pass over
// the names and nothing allocated per name, so a key costs a scan of the names' characters.

namespace namematch {

// A unit folded for comparing without regard to case: ASCII by arithmetic, the rest by Unicode's folding.
inline char16_t fold(char16_t unit) {
    if (unit < 0x80)
        return (unit >= u'A' && unit <= u'Z') ? char16_t(unit + 32) : unit;
    return QChar(unit).toCaseFolded().unicode();
}

// The word folded once per key.
inline std::u16string foldedWord(QStringView word) {
    std::u16string folded;
    folded.reserve(word.size());
    for (const QChar c : word)
        folded.push_back(fold(c.unicode()));
    return folded;
}

inline bool equalAt(const char16_t* name, const std::u16string& word) {
    for (std::size_t i = 0; i < word.size(); ++i)
        if (fold(name[i]) != word[i])
            return false;
    return true;
}

enum class Match { None, Prefix, Contains };

inline Match match(QStringView name, const std::u16string& word) {
    const auto size = std::size_t(name.size());
    if (word.size() > size)
        return Match::None;
    const auto* units = reinterpret_cast<const char16_t*>(name.utf16());
    if (equalAt(units, word))
        return Match::Prefix;
    if (word.empty())
        return Match::Prefix;
    const char16_t first = word[0];
    for (std::size_t at = 1; at + word.size() <= size; ++at)
        if (fold(units[at]) == first && equalAt(units + at, word))
            return Match::Contains;
    return Match::None;
}

} // namespace namematch

// The indexes of the names that match the word, prefix matches first; `contains` is scratch space kept by
// the caller between keys so that a key allocates nothing once the lists have grown.
template <typename NameAt>
void matchNames(int count, NameAt nameAt, QStringView word, std::vector<int>& out, std::vector<int>& contains) {
    out.clear();
    contains.clear();
    const std::u16string folded = namematch::foldedWord(word);
    for (int i = 0; i < count; ++i) {
        const namematch::Match m = namematch::match(nameAt(i), folded);
        if (m == namematch::Match::Prefix)
            out.push_back(i);
        else if (m == namematch::Match::Contains)
            contains.push_back(i);
    }
    out.insert(out.end(), contains.begin(), contains.end());
}
