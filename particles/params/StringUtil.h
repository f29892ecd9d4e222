// StringUtil: byte-string helpers of the particle code and its script
// compiler: ASCII case mapping, trimming, splitting, tokenising with quotes,
// wildcard matching, replacing and file path handling.
#pragma once

#include <string>
#include <vector>

typedef std::vector<std::string> StringVector;

class StringUtil {
public:
    // ASCII letters only: every other byte, UTF-8 included, passes unchanged.
    static void toLowerCase(std::string& str);
    static void toUpperCase(std::string& str);

    // Removes spaces, tabs and carriage returns (not newlines) from the right
    // end, then the left end.
    static void trim(std::string& str, bool left = true, bool right = true);

    // Splits at any of the delimiters; runs of delimiters give no empty
    // tokens, an empty text gives one empty token. maxSplits 0 is no limit;
    // after that many splits the rest of the text is the last token.
    static StringVector split(const std::string& str, const std::string& delims = "\t\n ",
                              unsigned int maxSplits = 0, bool preserveDelims = false);
    // As split, with quote characters: text between a pair of doubleDelims is
    // one token with its delimiters kept and the quotes dropped.
    static StringVector tokenise(const std::string& str, const std::string& singleDelims = "\t\n ",
                                 const std::string& doubleDelims = "\"", unsigned int maxSplits = 0);

    // Wildcard match in which only '*' is special.
    static bool match(const std::string& str, const std::string& pattern, bool caseSensitive = true);
    // With lowerCase, only the text is lower-cased before comparing.
    static bool startsWith(const std::string& str, const std::string& pattern, bool lowerCase = true);
    static bool endsWith(const std::string& str, const std::string& pattern, bool lowerCase = true);

    // Every occurrence, left to right, inserted text never searched again; an
    // empty search text leaves the source unchanged.
    static std::string replaceAll(const std::string& source, const std::string& replaceWhat,
                                  const std::string& replaceWithWhat);

    // Slashes for backslashes, and a trailing slash.
    static std::string standardisePath(const std::string& init);
    // Drops separators at the start of segments, "./" steps, and ".." with the
    // segment before it (kept as "../" where there is none).
    static std::string normalizeFilePath(const std::string& init, bool makeLowerCase = true);
    static void splitFilename(const std::string& qualifiedName, std::string& outBasename, std::string& outPath);
    static void splitBaseFilename(const std::string& fullName, std::string& outBasename, std::string& outExtention);
    static void splitFullFilename(const std::string& qualifiedName, std::string& outBasename,
                                  std::string& outExtention, std::string& outPath);

    static const std::string BLANK;
};
