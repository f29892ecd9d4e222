// The parser's two-state machine (ready, object) over the token list. Every
// look-ahead is checked against the end of the list, so a statement cut short
// by the end of the script takes only the tokens that exist.
#include "particles/compiler/ScriptParser.h"

namespace {

enum ParseState { READY, OBJECT };

ConcreteNodePtr makeNode(const ScriptToken& t, ConcreteNodeType type, const std::string& text) {
    ConcreteNodePtr node(new ConcreteNode());
    node->file = t.file;
    node->line = t.line;
    node->type = type;
    node->token = text;
    return node;
}

std::string unquote(const std::string& lexeme) {
    return lexeme.size() >= 2 ? lexeme.substr(1, lexeme.size() - 2) : std::string();
}

// Operands of "import" and "set": a word stays a word, anything else becomes a
// quote without its first and last byte.
ConcreteNodePtr makeOperand(const ScriptToken& t) {
    if (t.type == TID_WORD) return makeNode(t, CNT_WORD, t.lexeme);
    return makeNode(t, CNT_QUOTE, unquote(t.lexeme));
}

void addChild(ConcreteNode* parent, const ConcreteNodePtr& child) {
    child->parent = parent;
    parent->children.push_back(child);
}

void attach(ConcreteNode* parent, ConcreteNodeList& top, const ConcreteNodePtr& node) {
    if (parent) {
        addChild(parent, node);
    } else {
        node->parent = nullptr;
        top.push_back(node);
    }
}

}  // namespace

ScriptParser::TokenIter ScriptParser::skipNewlines(TokenIter i, TokenIter end) {
    while (i != end && (*i)->type == TID_NEWLINE) ++i;
    return i;
}

ScriptToken* ScriptParser::getToken(TokenIter i, TokenIter end, int offset) {
    TokenIter t = i;
    for (int k = 0; k < offset && t != end; ++k) ++t;
    return t == end ? nullptr : i->get();
}

ConcreteNodeListPtr ScriptParser::parse(const ScriptTokenListPtr& tokens) {
    ConcreteNodeListPtr nodes(new ConcreteNodeList());
    if (tokens.isNull()) return nodes;
    ConcreteNodeList& top = *nodes;
    int state = READY;
    ConcreteNode* parent = nullptr;
    TokenIter i = tokens->begin(), end = tokens->end();

    while (i != end) {
        const ScriptToken& t = **i;
        if (state == READY) {
            if (t.type == TID_WORD && (t.lexeme == "import" || t.lexeme == "set")) {
                bool isImport = t.lexeme == "import";
                ConcreteNodePtr stmt = makeNode(t, isImport ? CNT_IMPORT : CNT_VARIABLE_ASSIGN, t.lexeme);
                // Operand offsets: import takes 1 and 3 (2 is passed over), set
                // takes 1 and 2. Operands past the end of the list are missing;
                // the tree builder reports the statement as too short.
                int first = 1, second = isImport ? 3 : 2;
                TokenIter last = i;
                for (int k = 1; k <= second; ++k) {
                    TokenIter next = last;
                    ++next;
                    if (next == end) break;
                    last = next;
                    if (k == first) {
                        const ScriptToken& op = **last;
                        addChild(stmt.get(), isImport ? makeOperand(op) : makeNode(op, CNT_VARIABLE, op.lexeme));
                    } else if (k == second) {
                        addChild(stmt.get(), makeOperand(**last));
                    }
                }
                // The walk goes on after the last operand (newlines from there on
                // are skipped only up to it, as it is not a newline itself).
                i = skipNewlines(last, end);
                if (i == end) {
                    attach(parent, top, stmt);
                    break;
                }
                attach(parent, top, stmt);
            } else if (t.type == TID_WORD) {
                ConcreteNodePtr node = makeNode(t, CNT_WORD, t.lexeme);
                attach(parent, top, node);
                parent = node.get();
                state = OBJECT;
            } else if (t.type == TID_RBRACE) {
                if (parent) parent = parent->parent;
                attach(parent, top, makeNode(t, CNT_RBRACE, t.lexeme));
                if (parent) parent = parent->parent;
            }
            // left brace, colon, variable, quote, newline: passed over
        } else {
            switch (t.type) {
            case TID_NEWLINE: {
                TokenIter next = skipNewlines(i, end);
                if (next == end || (*next)->type != TID_LBRACE) {
                    state = READY;
                    if (parent) parent = parent->parent;
                }
                break;
            }
            case TID_LBRACE: {
                ConcreteNodePtr node = makeNode(t, CNT_LBRACE, t.lexeme);
                attach(parent, top, node);
                parent = node.get();
                state = READY;
                break;
            }
            case TID_RBRACE:
                if (parent) {
                    ConcreteNode* q = parent->parent;
                    if (q && q->type == CNT_LBRACE)
                        parent = q->parent ? q->parent : q;
                    else
                        parent = q;
                }
                attach(parent, top, makeNode(t, CNT_RBRACE, t.lexeme));
                if (parent) parent = parent->parent;
                state = READY;
                break;
            case TID_COLON: {
                ConcreteNodePtr node = makeNode(t, CNT_COLON, t.lexeme);
                TokenIter j = i;
                ++j;
                j = skipNewlines(j, end);
                while (j != end && ((*j)->type == TID_WORD || (*j)->type == TID_QUOTE)) {
                    const ScriptToken& b = **j;
                    addChild(node.get(), makeNode(b, b.type == TID_WORD ? CNT_WORD : CNT_QUOTE, b.lexeme));
                    ++j;
                }
                attach(parent, top, node);
                // Continue with the first token not taken.
                i = j;
                continue;
            }
            case TID_VARIABLE:
                attach(parent, top, makeNode(t, CNT_VARIABLE, t.lexeme));
                break;
            case TID_WORD:
                attach(parent, top, makeNode(t, CNT_WORD, t.lexeme));
                break;
            case TID_QUOTE:
                attach(parent, top, makeNode(t, CNT_QUOTE, unquote(t.lexeme)));
                break;
            }
        }
        ++i;
    }
    return nodes;
}

ConcreteNodeListPtr ScriptParser::parseChunk(const ScriptTokenListPtr& tokens) {
    ConcreteNodeListPtr nodes(new ConcreteNodeList());
    if (tokens.isNull()) return nodes;
    for (ScriptTokenList::const_iterator i = tokens->begin(); i != tokens->end(); ++i) {
        const ScriptToken& t = **i;
        switch (t.type) {
        case TID_WORD: nodes->push_back(makeNode(t, CNT_WORD, t.lexeme)); break;
        case TID_QUOTE: nodes->push_back(makeNode(t, CNT_QUOTE, unquote(t.lexeme))); break;
        case TID_VARIABLE: nodes->push_back(makeNode(t, CNT_VARIABLE, t.lexeme)); break;
        default: break;
        }
    }
    return nodes;
}
