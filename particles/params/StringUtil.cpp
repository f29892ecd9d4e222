// String helpers: case, trimming, splitting and tokenising, wildcard match,
// replacing, and path normalising and splitting.
#include "particles/params/StringUtil.h"

const std::string StringUtil::BLANK;

namespace {

// Plain range tests instead of tolower, so the result does not depend on the locale and negative
// char values cause no trouble. 'Q' is 16 past 'A' and becomes 'a' + 16, which is 'q'.
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline bool isSeparator(char c) { return c == '/' || c == '\\'; }

const char* const kTrimSet = " \t\r";

}  // namespace

void StringUtil::toLowerCase(std::string& str) {
    for (char& c : str) c = lowerAscii(c);
}

void StringUtil::toUpperCase(std::string& str) {
    for (char& c : str) c = upperAscii(c);
}

void StringUtil::trim(std::string& str, bool left, bool right) {
    // npos + 1 is 0: a string of trim characters only becomes empty.
    if (right) str.erase(str.find_last_not_of(kTrimSet) + 1);
    // With right false, a string of trim characters only gives npos here, and erase(0, npos)
    // empties it.
    if (left) str.erase(0, str.find_first_not_of(kTrimSet));
}

StringVector StringUtil::split(const std::string& str, const std::string& delims, unsigned int maxSplits,
                               bool preserveDelims) {
    StringVector ret;
    unsigned int numSplits = 0;
    size_t start = 0;
    do {
        size_t pos = str.find_first_of(delims, start);
        // Only the first pass can find a delimiter at start, because later passes begin where
        // find_first_not_of stopped.
        if (pos == start) {
            // A delimiter where a token would start: skip it (it still counts
            // as a split below).
            start = pos + 1;
        } else if (pos == std::string::npos || (maxSplits && numSplits == maxSplits)) {
            // The rest keeps its delimiters: "a b c" with maxSplits 1 gives "a" and "b c". With a
            // leading blank, the skipped blank uses up that split and the result is the single
            // token "a b c".
            ret.push_back(str.substr(start));
            break;
        } else {
            ret.push_back(str.substr(start, pos - start));
            if (preserveDelims) {
                // The whole run of delimiters becomes one token: "a", two blanks and "b" give
                // three tokens, the middle one holding both blanks.
                size_t delimEnd = str.find_first_not_of(delims, pos);
                ret.push_back(delimEnd == std::string::npos ? str.substr(pos) : str.substr(pos, delimEnd - pos));
            }
            start = pos + 1;
        }
        // Jumps over the rest of a run, which is why no empty tokens arise inside the text. After
        // a trailing delimiter it gives npos and the loop ends.
        start = str.find_first_not_of(delims, start);
        ++numSplits;
    } while (start != std::string::npos);
    return ret;
}

// Walks the text with one state, the open quote. For a "b c" d it pushes a, meets the quote at
// position 2, pushes b c up to position 6, and then pushes d.
StringVector StringUtil::tokenise(const std::string& str, const std::string& singleDelims,
                                  const std::string& doubleDelims, unsigned int maxSplits) {
    StringVector ret;
    // Outside quotes both sets end a token, so a quote character also closes the word before it.
    const std::string delims = singleDelims + doubleDelims;
    unsigned int numSplits = 0;
    size_t start = 0;
    char quote = 0;  // the open quote character, 0 when none is open
    do {
        // Inside quotes only the same quote character is searched for, so blanks and other quote
        // characters stay in the token.
        size_t pos = quote ? str.find(quote, start) : str.find_first_of(delims, start);
        if (pos == start) {
            // start is always inside the text here: pos == npos cannot equal it.
            char c = str[pos];
            // A single delimiter at this place is just skipped; a quote character switches the
            // search for the next pass.
            if (doubleDelims.find(c) != std::string::npos) quote = c;
            start = pos + 1;
        } else if (pos == std::string::npos || (maxSplits && numSplits == maxSplits)) {
            // An unclosed quote runs to the end of the text.
            ret.push_back(str.substr(start));
            break;
        } else {
            quote = 0;
            ret.push_back(str.substr(start, pos - start));
            start = pos + 1;
        }
        // While a quote is open, blanks must not be skipped, or the token would lose its leading
        // ones. The pass that opens a quote also counts towards maxSplits.
        if (!quote) {
            start = str.find_first_not_of(singleDelims, start);
            ++numSplits;
            if (start == std::string::npos) break;
        } else {
            ++numSplits;
        }
    } while (true);
    return ret;
}

bool StringUtil::match(const std::string& str, const std::string& pattern, bool caseSensitive) {
    // Works on copies, since lower-casing changes the string in place and the arguments belong to
    // the caller.
    std::string text = str, pat = pattern;
    if (!caseSensitive) {
        toLowerCase(text);
        toLowerCase(pat);
    }
    size_t s = 0, p = 0;
    const size_t noStar = std::string::npos;
    size_t star = noStar;
    while (s < text.size() && p < pat.size()) {
        if (pat[p] == '*') {
            // Remembers the star so that a failed attempt can resume from it. For "*abd" on
            // "abcabd", the first try fails at the c; the second starts at the next a and
            // succeeds.
            star = p;
            ++p;
            if (p == pat.size()) return true;  // a final star takes the rest
            while (s < text.size() && text[s] != pat[p]) ++s;
        } else if (pat[p] == text[s]) {
            ++p;
            ++s;
        } else if (star != noStar) {
            // Back to the star; it is recorded again when the loop meets it.
            // Each round trip moves s on by at least one, so the loop ends.
            p = star;
            star = noStar;
        } else {
            return false;
        }
    }
    // Both sides must be used up: "abc" against "ab" leaves one character of text and does not
    // match.
    return s == text.size() && p == pat.size();
}

bool StringUtil::startsWith(const std::string& str, const std::string& pattern, bool lowerCase) {
    size_t len = pattern.size();
    // An empty pattern counts as no match. The length test also ensures that the comparison gets a
    // full-length head.
    if (len == 0 || str.size() < len) return false;
    std::string head = str.substr(0, len);
    // The pattern is left as it is, so with lowerCase set it must already be in lower case to
    // match.
    if (lowerCase) toLowerCase(head);
    return head == pattern;
}

bool StringUtil::endsWith(const std::string& str, const std::string& pattern, bool lowerCase) {
    size_t len = pattern.size();
    // Must come before the subtraction below, which would wrap round for a text shorter than the
    // pattern.
    if (len == 0 || str.size() < len) return false;
    std::string tail = str.substr(str.size() - len);
    if (lowerCase) toLowerCase(tail);
    return tail == pattern;
}

std::string StringUtil::replaceAll(const std::string& source, const std::string& replaceWhat,
                                   const std::string& replaceWithWhat) {
    // An empty pattern would match everywhere without advancing.
    if (replaceWhat.empty()) return source;
    std::string result = source;
    size_t pos = 0;
    while ((pos = result.find(replaceWhat, pos)) != std::string::npos) {
        result.replace(pos, replaceWhat.size(), replaceWithWhat);
        // Steps over the inserted text. Replacing "a" by "aa" would otherwise find its own output
        // for ever.
        pos += replaceWithWhat.size();
    }
    return result;
}

std::string StringUtil::standardisePath(const std::string& init) {
    std::string path = init;
    for (char& c : path)
        if (c == '\\') c = '/';
    // An empty path stays empty: turning it into "/" would name the root.
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// Builds the result segment by segment in one pass. "a/./b/../c" grows as "a/", "a/b/", back to
// "a/", then "a/c".
std::string StringUtil::normalizeFilePath(const std::string& init, bool makeLowerCase) {
    const size_t len = init.size();
    std::string out;
    out.reserve(len);
    size_t src = 0;
    size_t metaPrefix = 0;  // leading "../" steps that a later ".." may not remove
    while (src < len) {
        char c = init[src];
        if (isSeparator(c)) {
            ++src;
            continue;
        }
        if (c == '.') {
            // A dot counts as a step only when a separator follows. Names such as ".cfg", and a
            // "." or ".." at the very end, are copied as ordinary segments.
            if (src + 1 < len && isSeparator(init[src + 1])) {
                src += 2;
                continue;
            }
            if (src + 2 < len && init[src + 1] == '.' && isSeparator(init[src + 2])) {
                src += 3;
                if (out.size() > metaPrefix) {
                    // Drop the last segment with its slash.
                    do {
                        out.pop_back();
                    } while (out.size() > metaPrefix && out.back() != '/');
                } else {
                    out += "../";
                    // Moves the protected part along. In "../a/../../b" the second ".." removes
                    // "a/", and the third finds only the protected "../" and adds another, giving
                    // "../../b".
                    metaPrefix += 3;
                }
                continue;
            }
        }
        // The first character here is never a separator, so at least one is copied and the outer
        // loop always advances.
        while (src < len && !isSeparator(init[src])) {
            out += makeLowerCase ? lowerAscii(init[src]) : init[src];
            ++src;
        }
        // Writes '/' for either kind of separator, and none when the input ends with the segment.
        if (src < len) {
            out += '/';
            ++src;
        }
    }
    return out;
}

void StringUtil::splitFilename(const std::string& qualifiedName, std::string& outBasename, std::string& outPath) {
    std::string path = qualifiedName;
    for (char& c : path)
        if (c == '\\') c = '/';
    size_t i = path.find_last_of('/');
    if (i == std::string::npos) {
        outPath.clear();
        outBasename = qualifiedName;
    } else {
        outBasename = path.substr(i + 1);
        // The path keeps its last slash, so outPath followed by outBasename gives the whole name
        // with forward slashes: "a\b/c.txt" splits into "a/b/" and "c.txt".
        outPath = path.substr(0, i + 1);
    }
}

void StringUtil::splitBaseFilename(const std::string& fullName, std::string& outBasename, std::string& outExtention) {
    // Splits at the last dot and drops it: "a.tar.gz" gives "a.tar" and "gz", and ".cfg" gives an
    // empty base name and "cfg".
    size_t i = fullName.find_last_of('.');
    if (i == std::string::npos) {
        outExtention.clear();
        outBasename = fullName;
    } else {
        outExtention = fullName.substr(i + 1);
        outBasename = fullName.substr(0, i);
    }
}

void StringUtil::splitFullFilename(const std::string& qualifiedName, std::string& outBasename,
                                   std::string& outExtention, std::string& outPath) {
    std::string fullName;
    // The path must come off first, or a dot in a folder name would be taken for the extension:
    // "v1.2/readme" has none.
    splitFilename(qualifiedName, fullName, outPath);
    splitBaseFilename(fullName, outBasename, outExtention);
}
