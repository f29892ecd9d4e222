// The lexer's state machine: one pass over the bytes with the previous byte
// at hand, so comment openers are seen only where a token may begin.
#include "particles/compiler/ScriptLexer.h"

#include "lib/log.h"

namespace {
// Splits script text into tokens in a single pass, one byte at a time. The state says what the
// current byte belongs to, lexeme gathers the text of the token under way, and setToken classifies
// that text and appends it to the list. Braces and colons met between tokens start out in the WORD
// state like other text and get their kind only in setToken.
enum LexState { READY, COMMENT, MULTICOMMENT, POSSIBLECOMMENT, WORD, QUOTE, VAR };
}  // namespace

ScriptTokenListPtr ScriptLexer::tokenize(const std::string& str, const std::string& source) {
    const char varopener = '$', quote = '"', slash = '/', backslash = '\\', openbrace = '{', closebrace = '}',
               colon = ':', star = '*';
    // Zero matches none of the bytes tested below, so the first byte is never taken for the second
    // half of a pair.
    char c = 0, lastc = 0;
    std::string lexeme;
    unsigned int line = 1;
    int state = READY;
    ScriptTokenListPtr tokens(new ScriptTokenList());
    // One block up front: regrowing a large array frees large blocks, and each
    // such free makes the allocator sweep all its small free chunks.
    tokens->reserve(str.size() / 3 + 8);

    for (size_t i = 0; i < str.size(); ++i) {
        lastc = c;
        c = str[i];

        switch (state) {
        case READY:
            if (c == slash && lastc == slash) {
                lexeme.clear();
                state = COMMENT;
            } else if (c == star && lastc == slash) {
                lexeme.clear();
                state = MULTICOMMENT;
            } else if (c == quote) {
                // A new token assigns lexeme instead of appending, which is why nobody has to
                // clear it after setToken. The opening quote is kept because setToken recognises a
                // quote by it.
                lexeme = c;
                state = QUOTE;
            } else if (c == varopener) {
                lexeme = c;
                state = VAR;
            } else if (isNewline(c)) {
                lexeme = c;
                setToken(lexeme, line, source, tokens.get());
            } else if (isWhitespace(c)) {
                // nothing
            } else if (c == slash) {
                // A slash may open a comment or begin a word, so the next byte decides.
                lexeme = c;
                state = POSSIBLECOMMENT;
            } else {
                lexeme = c;
                state = WORD;
            }
            break;
        case COMMENT:
            if (isNewline(c)) state = READY;
            break;
        case MULTICOMMENT:
            if (c == slash && lastc == star) state = READY;
            break;
        case POSSIBLECOMMENT:
            if (c == slash) {
                lexeme.clear();
                state = COMMENT;
                break;
            }
            if (c == star) {
                lexeme.clear();
                state = MULTICOMMENT;
                break;
            }
            // lexeme already holds the slash, so "/a" comes out as one word, and a slash followed
            // by a space as the word "/".
            state = WORD;
            // the byte is handled as in a word
            [[fallthrough]];
        case WORD:
        case VAR:
            // The newline becomes a token of its own after the word, because the parser ends a
            // statement on it.
            if (isNewline(c)) {
                setToken(lexeme, line, source, tokens.get());
                lexeme = c;
                setToken(lexeme, line, source, tokens.get());
                state = READY;
            } else if (isWhitespace(c)) {
                setToken(lexeme, line, source, tokens.get());
                state = READY;
            } else if (c == openbrace || c == closebrace || c == colon) {
                // These bytes end a word without any space: "emitter{" gives the word "emitter"
                // and then a left brace.
                setToken(lexeme, line, source, tokens.get());
                lexeme = c;
                setToken(lexeme, line, source, tokens.get());
                state = READY;
            } else {
                // Quotes, slashes and dollar signs inside a word are plain text, so "a//b" remains
                // one word.
                lexeme += c;
            }
            break;
        case QUOTE:
            // A backslash adds nothing by itself; the byte after it decides. A backslash and a
            // quote leave just the quote and do not end the string, while a backslash and an n
            // keep both bytes.
            if (c != backslash) {
                if (c == quote && lastc == backslash) {
                    lexeme += c;
                } else if (lastc == backslash) {
                    lexeme += '\\';
                    lexeme += c;
                } else if (c == quote) {
                    lexeme += c;
                    setToken(lexeme, line, source, tokens.get());
                    state = READY;
                } else {
                    lexeme += c;
                }
            }
            break;
        }

        if (isNewline(c)) ++line;
    }

    // Text that ends without a newline or space still has its last word pending here.
    if ((state == WORD || state == VAR) && !lexeme.empty()) setToken(lexeme, line, source, tokens.get());
    if (state == QUOTE) return ScriptTokenListPtr();
    // A comment left open only hides the rest of the text; what came before
    // it still stands.
    if (state == MULTICOMMENT)
        KAVRO_LOGW("particle script %s: block comment not closed by the end (line %u)", source.c_str(), line);
    return tokens;
}

void ScriptLexer::setToken(const std::string& lexeme, unsigned int line, const std::string& source,
                           ScriptTokenList* tokens) {
    ScriptTokenKind kind;
    bool ignore = false;
    // The length test keeps a quoted brace out: with its double quotes it is three bytes long and
    // becomes a quote.
    if (lexeme.size() == 1 && (lexeme[0] == '\n' || lexeme[0] == '{' || lexeme[0] == '}' || lexeme[0] == ':')) {
        switch (lexeme[0]) {
        case '\n':
            kind = TID_NEWLINE;
            // Newlines never follow each other in the list.
            ignore = !tokens->empty() && tokens->back()->type == TID_NEWLINE;
            break;
        case '{': kind = TID_LBRACE; break;
        case '}': kind = TID_RBRACE; break;
        default: kind = TID_COLON; break;
        }
    } else if (!lexeme.empty() && lexeme[0] == '$') {
        // Tested by the first byte alone, so a lone dollar sign is a variable as well.
        kind = TID_VARIABLE;
    } else if (lexeme.size() >= 2 && lexeme[0] == '"' && lexeme[lexeme.size() - 1] == '"') {
        kind = TID_QUOTE;
    } else {
        kind = TID_WORD;
    }
    if (ignore) return;
    ScriptTokenPtr token(new ScriptToken());
    token->lexeme = lexeme;
    token->file = source;
    token->type = kind;
    token->line = line;
    tokens->push_back(token);
}
