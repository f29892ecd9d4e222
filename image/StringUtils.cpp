// Splitting, time formatting and the layout of marked-up text.
#include "image/StringUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <vector>

#include "render/graphic/graphic.h"
#include "cpci/services/services.h"
#include "cpci/system/system.h"
#include "image/GraphicUtils.h"
#include "image/imageset.h"
#include "config/gameconfig.h"
#include "lib/vector.h"
#include "lib/string.h"

_objectarr* StringUtils::splitString(_wstring* text, int separator) {
    if (!text)
        return nullptr;
    int parts = 1;
    for (int i = 0; i < text->length; ++i)
        if (text->units[i] == static_cast<uint16_t>(separator))
            ++parts;
    _objectarr* out = objectarr_create(parts);
    if (!out)
        return nullptr;
    int start = 0, k = 0;
    for (int i = 0; i <= text->length; ++i) {
        if (i < text->length && text->units[i] != static_cast<uint16_t>(separator))
            continue;
        if (i > start) {
            _wstring* part = string_sub_string(text, start, i);
            out->data[k] = part ? &part->head : nullptr;
        }
        ++k;
        start = i + 1;
    }
    return out;
}

_objectarr* StringUtils::splitString(_wstring* text) {
    return splitString(text, '\n');
}

_wstring* StringUtils::FormatIntToTime(int seconds) {
    char text[40];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
    return string_create4(text);
}

_wstring* StringUtils::FormatIntToDateTime(int seconds, _wstring* dateSeparator, _wstring* middleSeparator,
                                           _wstring* timeSeparator) {
    _wstring* stamp = system_getTimeString(seconds);  // YYYYMMDDhhmmss
    if (!stamp)
        return nullptr;
    static const int cuts[7] = {0, 4, 6, 8, 10, 12, 14};
    _wstring* separators[5] = {dateSeparator, dateSeparator, middleSeparator, timeSeparator, timeSeparator};
    _wstring* out = string_create4("");
    for (int f = 0; f < 6 && out; ++f) {
        _wstring* part = string_sub_string(stamp, cuts[f], cuts[f + 1]);
        string_append(out, part);
        if (part)
            object_free(&part->head);
        if (f < 5)
            string_append(out, separators[f]);
    }
    object_free(&stamp->head);
    return out;
}

// ---------------------------------------------------------------- marked-up text
//
// Markup: "<c" hex ">" starts a coloured run (optionally followed by "{x}"
// plain or "{d}" outlined), "</" ends it, "<i>" digits "</i>" is a number
// drawn with the number image set, "{#" set "," frame [ "," set "," frame ]
// "}" an inline image from a set in the global variables, "|" marks its run,
// a line feed ends the line and a carriage return is ignored.

namespace {

// An inline image takes at most this many pixels of its line.
constexpr int kInlineImageLimit = 50;
// The inside of "{#...}" is a set name, a frame and optionally a second
// pair; anything longer is ordinary text, so a hostile text of many "{#"
// before one far "}" is not split again for each of them.
constexpr int kInlineImageMarkupMax = 256;

// The next position of one unit at or after a position, remembered so that
// repeated searches over a long text stay linear.
class NextUnit {
public:
    explicit NextUnit(int u) : unit(u) {}
    int find(const _wstring* t, int from) {
        if (searchedFrom >= 0 && searchedFrom <= from && (found < 0 || found >= from))
            return found;
        searchedFrom = from;
        found = -1;
        for (int i = from; i < t->length; ++i)
            if (t->units[i] == unit) {
                found = i;
                break;
            }
        return found;
    }

private:
    int unit;
    int searchedFrom = -1;
    int found = -1;
};

bool is_word_unit(int u) {
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '\'';
}

bool is_word_break(int u) { return u == '>' || u == ' ' || u == '.' || u == ',' || u == '!' || u == '?' || u == '-'; }

bool is_dropped_at_break(int u) { return u == ' ' || u == ',' || u == '.' || u == '!' || u == '?'; }

bool starts_with_at(const _wstring* t, int i, const char* ascii) {
    for (int k = 0; ascii[k]; ++k)
        if (i + k >= t->length || t->units[i + k] != static_cast<uint8_t>(ascii[k]))
            return false;
    return true;
}

void put(_objectarr* a, int i, _object* o) {
    a->data[i] = o;  // o is a new reference (or null)
}

_object* boxed(int v) { return reinterpret_cast<_object*>(integer_create(v)); }

// The image set stored in the global variables under name (a new reference),
// or null when the name holds anything else.
_imageset* global_imageset(_wstring* name) {
    if (!name)
        return nullptr;
    _object* o = KAVRO_SERVICE(cpci, variable, nullptr, name);
    if (object_has_tag(o, TAG_IMAGESET))
        return reinterpret_cast<_imageset*>(o);
    object_free(o);
    return nullptr;
}

// A frame number written in a markup part; -1 when the part is not a number.
int frame_of(_object* part) {
    if (!object_has_tag(part, TAG_WSTRING))
        return -1;
    auto* s = reinterpret_cast<_wstring*>(part);
    if (s->length == 0 || s->length > 9 || !string_parse_int_ok(s))
        return -1;
    return string_parse_int(s);
}

// Word mode keeps latin words whole at wraps; the language variable (a
// string global) selects it. A global of another type is not a language.
bool word_mode() {
    _wstring* language = KAVRO_SERVICE(cpci, languageVariableName, nullptr);
    if (!language)
        return false;
    _object* o = KAVRO_SERVICE(cpci, variable, nullptr, language);
    const bool on = object_has_tag(o, TAG_WSTRING) && string_equals_with_char(reinterpret_cast<_wstring*>(o), "zh_US");
    object_free(o);
    return on;
}

class Layout {
public:
    Layout(_wstring* t, int w, bool keep) : text(t), width(w), keepObjects(keep) {}

    _vector* run();

private:
    void emit(bool withKind);
    void emitIfPending(bool withKind) {
        if (W > 0 || !R.empty()) {
            emit(withKind);
            X += W;
            W = 0;
        }
    }
    bool inlineImage(int& i);
    bool inlineNumber(int& i);
    void colourTag(int& i);
    void wrap(int& i, int c, int cw);
    int charWidth(int u) { return graphic_get_char_width(screen, u); }

    NextUnit nextBrace{'}'};
    NextUnit nextAngle{'>'};
    NextUnit nextOpen{'<'};

    _wstring* text;
    int width;
    bool keepObjects;
    bool words = false;
    _graphic* screen = nullptr;
    _vector* out = nullptr;

    int L = 0;
    std::vector<uint16_t> R;   // the run's text
    std::vector<int> source;   // the text position of each unit of R
    int X = 0, W = 0;
    bool hasColour = false;
    int C = 0;
    int K = 0;                 // 0 none, 1 plain, 2 outlined
    bool B = false;
    int M = 0;
};

void Layout::emit(bool withKind) {
    _objectarr* seg = objectarr_create(6);
    if (!seg)
        return;
    put(seg, 0, boxed(L));
    put(seg, 1, hasColour ? boxed(C) : nullptr);
    put(seg, 2, reinterpret_cast<_object*>(string_create2(R.data(), static_cast<int>(R.size()))));
    put(seg, 3, boxed(X));
    put(seg, 4, B ? boxed(1) : nullptr);
    put(seg, 5, withKind && K ? boxed(K) : nullptr);
    vector_add(out, &seg->head);
    object_free(&seg->head);
    R.clear();
    source.clear();
}

bool Layout::inlineImage(int& i) {
    const int close = nextBrace.find(text, i + 2);
    if (close < 0 || close - (i + 2) > kInlineImageMarkupMax)
        return false;
    _wstring* inside = string_sub_string(text, i + 2, close);
    _objectarr* parts = StringUtils::splitString(inside, ',');
    object_free(reinterpret_cast<_object*>(inside));
    if (!parts)
        return false;
    const int n = parts->length;
    _imageset* first = nullptr;
    _imageset* second = nullptr;
    int frame = -1, frame2 = -1;
    bool ok = n == 2 || n == 4;
    if (ok) {
        first = global_imageset(reinterpret_cast<_wstring*>(object_has_tag(parts->data[0], TAG_WSTRING) ? parts->data[0] : nullptr));
        frame = frame_of(parts->data[1]);
        ok = first && frame >= 0 && frame < imageset_get_frame_count(first);
    }
    if (ok && n == 4) {
        // Frames 0 to 2 of the second set are refused as overlays.
        frame2 = frame_of(parts->data[3]);
        second = frame2 > 2 ? global_imageset(reinterpret_cast<_wstring*>(
                                  object_has_tag(parts->data[2], TAG_WSTRING) ? parts->data[2] : nullptr))
                            : nullptr;
        ok = second && frame2 < imageset_get_frame_count(second);
    }
    object_free(&parts->head);
    if (!ok) {
        object_free(reinterpret_cast<_object*>(first));
        object_free(reinterpret_cast<_object*>(second));
        return false;
    }
    emitIfPending(false);
    const int w = std::min(imageset_get_width(first, frame), kInlineImageLimit);
    if (X + w > width) {
        ++L;
        X = 0;
    }
    _objectarr* seg = objectarr_create(second ? 8 : 6);
    if (seg) {
        put(seg, 0, boxed(L));
        put(seg, 1, boxed(-1));
        put(seg, 2, keepObjects ? object_addref(&first->head)
                                : reinterpret_cast<_object*>(string_sub_string(text, i, close + 1)));
        put(seg, 3, boxed(X));
        put(seg, 4, boxed(frame));
        if (second) {
            const int shift = std::abs(imageset_get_width(first, frame) - imageset_get_width(second, frame2)) >> 1;
            put(seg, 5, object_addref(&second->head));
            put(seg, 6, boxed(shift));
            put(seg, 7, boxed(frame2));
        }
        vector_add(out, &seg->head);
        object_free(&seg->head);
    }
    X += w;
    W = 0;
    object_free(reinterpret_cast<_object*>(first));
    object_free(reinterpret_cast<_object*>(second));
    i = close + 1;
    return true;
}

bool Layout::inlineNumber(int& i) {
    const int open = i + 3;
    const int next = nextOpen.find(text, open);
    if (next < 0 || !starts_with_at(text, next, "</i>"))
        return false;
    _wstring* digits = string_sub_string(text, open, next);
    const bool number = digits && string_parse_int_ok(digits);
    // The layout advances by what the drawing will take: the digits drawn
    // with the number image set, and the gap after them.
    const int w = number ? GraphicUtils::DrawImageNumber(nullptr, GAME_CONFIG ? GAME_CONFIG->numberImageSet : nullptr,
                                                         GAME_CONFIG ? GAME_CONFIG->moneyDigitsFirstFrame : 0, digits,
                                                         0, 0, 0, 6) + 2
                         : 0;
    object_free(reinterpret_cast<_object*>(digits));
    if (!number)
        return false;
    emitIfPending(false);
    if (width > 0 && X > 0 && X + w > width) {
        ++L;
        X = 0;
    }
    _objectarr* seg = objectarr_create(6);
    if (seg) {
        put(seg, 0, boxed(L));
        put(seg, 2, reinterpret_cast<_object*>(string_sub_string(text, i, next + 4)));
        put(seg, 3, boxed(X));
        vector_add(out, &seg->head);
        object_free(&seg->head);
    }
    X += w;
    i = next + 4;
    return true;
}

void Layout::colourTag(int& i) {
    int end = nextAngle.find(text, i + 2);
    if (end < 0)
        end = text->length;
    const bool emitted = W > 0 || !R.empty();
    emitIfPending(false);
    if (emitted)
        B = false;
    _wstring* digits = string_sub_string(text, i + 2, end);
    hasColour = true;
    C = string_parse_hex(digits);
    object_free(reinterpret_cast<_object*>(digits));
    i = end + 1;
    if (starts_with_at(text, i, "{x}")) {
        K = 1;
        i += 3;
    } else if (starts_with_at(text, i, "{d}")) {
        K = 2;
        i += 3;
    } else {
        K = 0;
    }
}

// Wraps before c at position i; on return i is the position to scan next.
void Layout::wrap(int& i, int c, int cw) {
    const auto newLine = [&]() {
        emit(false);
        ++L;
        X = 0;
        B = false;
        W = 0;
    };
    if (words && i > 0 && is_word_unit(text->units[i - 1]) && is_word_unit(c)) {
        // Only a break inside the current run can move the word, so the
        // search stops just before the run: a long text without breaks
        // costs no more than its runs.
        const int floor = source.empty() ? i : source.front() - 1;
        int p = i - 1;
        while (p >= floor && p >= 0 && !is_word_break(text->units[p]))
            --p;
        const int start = p + 1;
        if (p >= 0 && p >= floor && start != M && !source.empty() && start >= source.front()) {
            // Move the word: cut its units off the run, close the line,
            // and scan the word again from its second unit.
            size_t keep = 0;
            while (keep < source.size() && source[keep] < start)
                ++keep;
            R.resize(keep);
            source.resize(keep);
            newLine();
            R.push_back(text->units[start]);
            source.push_back(start);
            W = charWidth(text->units[start]);
            M = start;
            i = start + 1;
            return;
        }
    } else if (words && is_dropped_at_break(c)) {
        newLine();
        ++i;
        return;
    }
    newLine();
    R.push_back(static_cast<uint16_t>(c));
    source.push_back(i);
    W = cw;
    ++i;
}

_vector* Layout::run() {
    out = vector_create();
    if (!out)
        return nullptr;
    words = word_mode();
    screen = GraphicUtils::getScreenGraphicNR();
    bool pendingAtEnd = false;  // the last thing scanned was an ordinary unit or a carriage return
    int i = 0;
    while (i < text->length) {
        const int c = text->units[i];
        if (c == '{' && i + 1 < text->length && text->units[i + 1] == '#' && inlineImage(i)) {
            pendingAtEnd = false;
            continue;
        }
        if (c == '<' && i + 1 < text->length) {
            const int d = text->units[i + 1];
            if (d == 'i' && starts_with_at(text, i, "<i>") && inlineNumber(i)) {
                pendingAtEnd = false;
                continue;
            }
            if (d == 'c') {
                colourTag(i);
                pendingAtEnd = false;
                continue;
            }
            if (d == '/') {
                const bool emitted = W > 0 || !R.empty();
                emitIfPending(true);
                if (emitted)
                    B = false;
                hasColour = false;
                i += 4;
                pendingAtEnd = false;
                continue;
            }
        }
        pendingAtEnd = true;
        if (c == '\r') {
            ++i;
            continue;
        }
        if (c == '\n') {
            const bool keepB = B;
            B = false;
            const int keepK = K;
            emit(false);
            B = keepB;
            K = keepK;
            ++L;
            X = 0;
            W = 0;
            ++i;
            pendingAtEnd = false;
            continue;
        }
        if (c == '|') {
            // Not drawn and of no width: it only marks its run.
            B = true;
            ++i;
            continue;
        }
        const int cw = charWidth(c);
        if (width > 0 && X + W + cw > width) {
            wrap(i, c, cw);
            continue;
        }
        R.push_back(static_cast<uint16_t>(c));
        source.push_back(i);
        W += cw;
        ++i;
    }
    if (pendingAtEnd) {
        emit(false);
        ++L;
        B = false;
    }
    return out;
}

}  // namespace

_vector* StringUtils::FormatString(_wstring* text, int width, uint8_t keepObjects) {
    if (!text)
        return nullptr;
    Layout layout(text, width, keepObjects != 0);
    return layout.run();
}

_objectarr* StringUtils::FormatText(_wstring* text, int width) {
    _vector* segments = FormatString(text, width, 0);
    std::vector<_wstring*> lines;
    _wstring* current = string_create0(0);
    int previous = 0;
    for (int k = 0; k < vector_size(segments); ++k) {
        auto* seg = reinterpret_cast<_objectarr*>(vector_get_noref(segments, k));
        if (!object_has_tag(&seg->head, TAG_OBJECTARR) || seg->length < 6)
            continue;
        const int line = object_has_tag(seg->data[0], TAG_INTEGER) ? reinterpret_cast<_integer*>(seg->data[0])->value : 0;
        if (line != previous) {
            lines.push_back(current);
            current = string_create0(0);
            previous = line;
        }
        _object* colour = seg->data[1];
        _object* body = object_has_tag(seg->data[2], TAG_WSTRING) ? seg->data[2] : nullptr;
        const int value = object_has_tag(colour, TAG_INTEGER) ? reinterpret_cast<_integer*>(colour)->value : -1;
        if (colour && value != -1) {
            string_append_char(current, "<c");
            string_append_hex(current, value);
            string_append_char(current, ">");
            const int kind = object_has_tag(seg->data[5], TAG_INTEGER) ? reinterpret_cast<_integer*>(seg->data[5])->value : 0;
            if (kind == 1)
                string_append_char(current, "{x}");
            else if (kind == 2)
                string_append_char(current, "{d}");
            string_append(current, reinterpret_cast<_wstring*>(body));
            string_append_char(current, "</c>");
        } else {
            string_append(current, reinterpret_cast<_wstring*>(body));
        }
    }
    object_free(reinterpret_cast<_object*>(segments));
    if ((current && current->length > 0) || lines.empty())
        lines.push_back(current);
    else
        object_free(reinterpret_cast<_object*>(current));
    _objectarr* out = objectarr_create(static_cast<int>(lines.size()));
    for (size_t k = 0; k < lines.size(); ++k) {
        if (out)
            out->data[k] = reinterpret_cast<_object*>(lines[k]);
        else
            object_free(reinterpret_cast<_object*>(lines[k]));
    }
    return out;
}
