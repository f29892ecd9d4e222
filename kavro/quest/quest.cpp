// Quests: the list in the engine configuration, the quest cycle, the quest
// library the quest scripts call and the translation of quest texts.
//
// Sections: records and the list; variables; calls into programs; the
// cycle and the event helpers; text translation; the quest library.
#include "kavro/quest/quest.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cpci/services/services.h"
#include "cpci/threads/monitor.h"
#include "image/tools.h"
#include "config/gameconfig.h"
#include "kavro/map/GameMap.h"
#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlmanager.h"
#include "vm/uivm.h"
#include "vm/vm_internal.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/spritemethods.h"
#include "kavro/world/worldservices.h"
#include "lib/memory.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// The cast relies on a record starting with its _object head, as _Quest does. It compiles for any
// pointer type, so passing something without that head goes unnoticed by the compiler.
template <typename T>
_object* obj(T* p) {
    return reinterpret_cast<_object*>(p);
}

// ---- records and the list ----

void destroy_quest(_object* o) {
    auto* q = reinterpret_cast<_Quest*>(o);
    if (q->vm) {
        // A run of this VM may outlast the record (a quest that removed
        // itself): it then sees no owner, and its quest calls answer 0.
        q->vm->owner = nullptr;
        object_free(obj(q->vm));
    }
    // The record is raw memory without a C++ destructor, so its counted fields are released by
    // hand here, before the block itself goes. A counted field added to _Quest needs its release
    // here too.
    object_free(obj(q->eventData));
    object_free(obj(q->name));
    object_free(obj(q->text));
    Memory_Free(q);
}

// With make false the answer may be null even when a configuration exists, because the list is
// first created when a quest is appended. The pointer is borrowed from the configuration.
_vector* quest_list(bool make) {
    if (!GAME_CONFIG)
        return nullptr;
    if (!GAME_CONFIG->quests && make)
        GAME_CONFIG->quests = vector_create();
    return GAME_CONFIG->quests;
}

// Borrowed: no reference is taken, so the record may go as soon as the list drops it. Code that
// runs a script in between must hold its own reference.
_Quest* quest_at(_vector* list, int i) { return reinterpret_cast<_Quest*>(vector_get_noref(list, i)); }

// Builds a record that is in no list and has no VM yet. The one reference it carries belongs to
// the caller, who appends the record and then releases that reference. Name and text are shared by
// reference count, not copied.
_Quest* new_record(int id, int kind, _intarr* name, _intarr* text) {
    quest_register_kind();
    auto* q = reinterpret_cast<_Quest*>(object_create(TAG_QUEST, sizeof(_Quest)));
    if (!q)
        return nullptr;
    q->id = id;
    q->kind = kind;
    q->name = name ? reinterpret_cast<_intarr*>(object_addref(obj(name))) : nullptr;
    q->text = text ? reinterpret_cast<_intarr*>(object_addref(obj(text))) : nullptr;
    // Three words from the start let the event comparisons in Quest_syscall index the data before
    // a first closed event has arrived.
    q->eventData = intarr_create(3);
    return q;
}

// A linked VM for the quest from stored or inflated image bytes, entry 0
// not yet run; null when the image does not load.
_uivm* make_vm(_Quest* q, _bytearr* image) {
    if (!image)
        return nullptr;
    _bytearr* inflated = nullptr;
    // 0x1F 0x8B is the gzip signature. The casts matter because a plain char may be signed, in
    // which case 0x8B would compare as a negative number. An image shorter than two bytes goes to
    // uivm_init as it is.
    if (image->length >= 2 && static_cast<uint8_t>(image->data[0]) == 0x1F &&
        static_cast<uint8_t>(image->data[1]) == 0x8B) {
        inflated = uivm_inflateImage(image);
        if (!inflated)
            return nullptr;
    }
    _uivm* vm = uivm_init(obj(q), inflated ? inflated : image, 0);
    object_free(obj(inflated));
    // A VM without a stack counts as a failed load. Its owner is cleared before the release, in
    // the same order as in destroy_quest.
    if (vm && !vm->stack) {
        vm->owner = nullptr;
        object_free(obj(vm));
        return nullptr;
    }
    if (vm)
        uivm_link(vm);
    return vm;
}

// The list takes a reference of its own, which is why the callers release theirs straight
// afterwards.
void append(_Quest* q) {
    if (_vector* list = quest_list(true))
        vector_add(list, obj(q));
}

// ---- variables ----

// The static word of the quest's VM the address names, or null.
int32_t* variable_address(_Quest* q, int address) {
    // Bit 31 is tested on the unsigned value, so every negative address is refused before the VM
    // is asked. A quest without a script has no statics and gives null as well.
    if (!q || !q->vm || (static_cast<uint32_t>(address) & 0x80000000u))
        return nullptr;
    return vm_static_address(q->vm, static_cast<uint32_t>(address));
}

// ---- calls into programs ----

// Calls a function of a loaded program's VM with int arguments under the
// monitor on that VM; 0 when the program is not loaded.
int call_program(const char* program, const char* function, std::initializer_list<int> args) {
    _GTLManager* manager = gtlm_current();
    if (!manager)
        return 0;
    _wstring* name = string_create4(program);
    _GTL* p = name ? GTLM_getVMGame(manager, name) : nullptr;
    object_free(obj(name));
    _uivm* vm = p ? GTL_getVM(p) : nullptr;
    // The program reference can go here because the VM was handed out with its own reference,
    // which is released after the call.
    object_free(obj(p));
    if (!vm)
        return 0;
    _intarr* words = intarr_create(static_cast<int>(args.size()));
    int i = 0;
    for (int a : args)
        words->data[i++] = a;
    _wstring* fn = string_create4(function);
    int result;
    {
        // The inner block ends the guard before the VM is released below. Otherwise the monitor
        // could be left on a VM that is already gone.
        MonitorGuard guard(vm);
        result = uivm_callback(vm, fn, words);
    }
    object_free(obj(fn));
    object_free(obj(words));
    object_free(obj(vm));
    return result;
}

// Calls a function of the quest's own VM under the monitor on it.
int call_quest(_Quest* q, _wstring* function, _intarr* words) {
    if (!q || !q->vm)
        return 0;
    // The called function may remove the quest or replace its VM. This extra reference keeps the
    // running VM, and the monitor on it, alive until the guard has ended.
    _uivm* vm = reinterpret_cast<_uivm*>(object_addref(obj(q->vm)));
    int result;
    {
        MonitorGuard guard(vm);
        result = uivm_callback(vm, function, words);
    }
    object_free(obj(vm));
    return result;
}

// The count comes from the game_world program, so it is 0 while that program is not loaded.
int item_count(int item) { return call_program("game_world", "QuestGetItemCount", {item}); }

// ---- text translation ----

struct Units {
    std::vector<uint16_t> u;
    void add(const char* ascii) {
        while (*ascii)
            u.push_back(static_cast<uint8_t>(*ascii++));
    }
    void add(const uint16_t* p, size_t n) { u.insert(u.end(), p, p + n); }
    void add(_wstring* s) {
        if (s && s->length > 0)
            add(s->units, static_cast<size_t>(s->length));
    }
    void add_int(int v) {
        char b[16];
        snprintf(b, sizeof b, "%d", v);
        add(b);
    }
};

// Control units count as space too, including tab, line feed and a zero unit.
bool is_space(uint16_t c) { return c <= ' '; }

// Narrows the caller's view in place and copies nothing. Text made up of spaces ends with n at 0,
// so callers test n before reading p[0].
void trim(const uint16_t*& p, size_t& n) {
    while (n && is_space(p[0]))
        ++p, --n;
    while (n && is_space(p[n - 1]))
        --n;
}

bool starts(const uint16_t* p, size_t n, const char* prefix) {
    size_t k = std::strlen(prefix);
    // Comes before the loop so that a short token is not read past its end.
    if (n < k)
        return false;
    for (size_t i = 0; i < k; ++i)
        if (p[i] != static_cast<uint8_t>(prefix[i]))
            return false;
    return true;
}

// A decimal number (an optional minus, then digits only) in int range.
bool parse_decimal(const uint16_t* p, size_t n, int* out) {
    bool negative = n && p[0] == '-';
    size_t i = negative ? 1 : 0;
    // Refuses both empty text and a lone minus.
    if (i == n)
        return false;
    int64_t v = 0;
    for (; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + (p[i] - '0');
        // The check after each digit keeps the 64-bit value far from overflow however long the
        // text is. The limit is one above the largest int so that -2147483648 gets through; the
        // same digits without the minus are refused by the later check. On failure out stays
        // untouched.
        if (v > 0x80000000LL)
            return false;
    }
    v = negative ? -v : v;
    if (v > 0x7FFFFFFF)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// Appends what a "${...}" token stands for; false when the token names a
// quest id that has no quest.
bool variable_token(int id, const uint16_t* p, size_t n, Units& out) {
    trim(p, n);
    // For "v12" the digits after the v give address 12, which is static 12 of module 0; 67108869
    // is 1 * 2^26 + 5 and so names static 5 of module 1. A number that does not parse, or an
    // address outside the statics, adds nothing, but the token still counts as handled. An
    // inactive quest is accepted as well.
    if (n && p[0] == 'v') {
        _Quest* q = Quest_findQuest(id, 1);
        if (!q)
            return false;
        int index;
        if (parse_decimal(p + 1, n - 1, &index))
            if (int32_t* word = variable_address(q, index))
                out.add_int(*word);
        object_free(obj(q));
        return true;
    }
    // Has to come before the general "_" case, which would otherwise take these tokens as variable
    // names. The test is on the prefix alone, so further characters after the X or Y are ignored.
    if (starts(p, n, "_X") || starts(p, n, "_Y")) {
        _sprite* role = WORLD_SERVICES.role ? WORLD_SERVICES.role() : nullptr;
        if (role) {
            _spritemethods* m = sprite_methods(role);
            auto get = p[1] == 'X' ? m->getx : m->gety;
            if (get)
                out.add_int(get(role));
        }
        return true;
    }
    // Other names with a leading underscore are looked up through the variable service, underscore
    // included. A name without a value vanishes from the text.
    if (n && p[0] == '_') {
        _wstring* name = string_create2(p, static_cast<int>(n));
        _object* value = name ? KAVRO_SERVICE(cpci, variable, nullptr, name) : nullptr;
        object_free(obj(name));
        if (value) {
            _wstring* s = object_to_string(value);
            out.add(s);
            object_free(obj(s));
            object_free(value);
        }
        return true;
    }
    if (starts(p, n, "GetItemCount(")) {
        // The quest is looked up just to learn whether it exists, since a missing one makes the
        // whole translation null. The count itself does not depend on it.
        _Quest* q = Quest_findQuest(id, 1);
        if (!q)
            return false;
        object_free(obj(q));
        // The prefix "GetItemCount(" is 13 units long. For "GetItemCount(1001)" n is 18, the loop
        // stops at k = 4 and "1001" is parsed. Without a closing parenthesis the argument runs to
        // the end of the token.
        const uint16_t* arg = p + 13;
        size_t k = 0;
        while (13 + k < n && arg[k] != ')')
            ++k;
        int item;
        if (parse_decimal(arg, k, &item))
            out.add_int(item_count(item));
        return true;
    }
    // An unknown token is accepted and replaced by nothing.
    return true;
}

enum class Markup { Plain, Variable, Name, Link, Icon };

// Appends a closed "<n...>", "<l...>" or "<m...>" token; false while the
// token lacks its closing tag (the ">" then belongs to the token).
bool markup_token(Markup state, const uint16_t* p, size_t n, Units& out) {
    trim(p, n);
    const char* close = state == Markup::Name ? "</n" : state == Markup::Link ? "</l" : "</m";
    if (n < 3 || p[n - 3] != close[0] || p[n - 2] != close[1] || p[n - 1] != static_cast<uint8_t>(close[2]))
        return false;
    // The first unit is skipped because it is normally the ">" of the opening tag, which the
    // caller kept. For "<n>12,Bob</n>" the token is ">12,Bob</n" with n = 10, so inner is "12,Bob"
    // with len 6. The comma is at 2, and "Bob" is what goes between the colour tags.
    const uint16_t* inner = p + 1;
    size_t len = n >= 4 ? n - 4 : 0;
    // With n equal to 3 the token is just the closing tag. There is no unit to skip, so inner is
    // set to the end and the content is empty.
    if (n < 4)
        inner = p + n;
    if (state == Markup::Icon) {
        out.add("{#VarUIRes,43}<i>");
        out.add(inner, len);
        out.add("</i>");
        return true;
    }
    // Everything up to the first comma is left out of the output; later commas stay in the shown
    // text. Without a comma the whole content is shown.
    size_t comma = 0;
    while (comma < len && inner[comma] != ',')
        ++comma;
    out.add("<cff0000>");
    if (comma < len)
        out.add(inner + comma + 1, len - comma - 1);
    else
        out.add(inner, len);
    out.add("</c>");
    return true;
}

// ---- the quest library ----

_Quest* as_quest(_object* owner) { return owner && owner->tag == TAG_QUEST ? reinterpret_cast<_Quest*>(owner) : nullptr; }

// Both kinds of owner lead to a borrowed VM pointer, so the owner has to stay alive while it is
// used.
_uivm* vm_of_owner(_object* owner) {
    if (_Quest* q = as_quest(owner))
        return q->vm;
    if (owner && owner->tag == TAG_GTL)
        return reinterpret_cast<_GTL*>(owner)->vm;
    return nullptr;
}

// The string is borrowed from the VM and must not be released by the caller. A zero handle, an
// unknown owner or an object that is not a string gives null.
_wstring* text_arg(_object* owner, int32_t handle) {
    _uivm* vm = vm_of_owner(owner);
    _object* o = vm && handle ? uivm_followPointer(vm, handle) : nullptr;
    return o && o->tag == TAG_WSTRING ? reinterpret_cast<_wstring*>(o) : nullptr;
}

// Calls a function of the world program's VM with temporaries of that VM
// made for the objects (ints pass as they are); no lock.
int world_dialogue(const char* function, std::initializer_list<_object*> objects, std::initializer_list<int> ints,
                   const int* order, int count) {
    _uivm* world = GAME_CONFIG ? GAME_CONFIG->worldVm : nullptr;
    if (!world)
        return 0;
    object_addref(obj(world));
    std::vector<int> words;
    // Words holds the objects first and then the ints, and order picks from that sequence. Order
    // must have count entries, each a valid index into words. A null object is passed as 0.
    for (_object* o : objects)
        words.push_back(o ? uivm_makeTempObject(world, o) : 0);
    for (int v : ints)
        words.push_back(v);
    _intarr* a = intarr_create(count);
    for (int i = 0; i < count; ++i)
        a->data[i] = words[order[i]];
    _wstring* fn = string_create4(function);
    uivm_callback(world, fn, a);
    object_free(obj(fn));
    object_free(obj(a));
    object_free(obj(world));
    return 0;
}

// A null result can mean a handle that is no string or a text that refers to a quest that does not
// exist. Otherwise the string is new and the caller releases it.
_wstring* translate_arg(_Quest* q, int32_t handle) {
    _wstring* s = text_arg(obj(q), handle);
    return s ? Quest_translateText(q->id, s) : nullptr;
}

}  // namespace

// ---- the list ----

_Quest* Quest_addQuest(int id, int kind, _intarr* name, _intarr* text, _bytearr* image) {
    // The older quest with this id goes first, which keeps ids unique in the list and lets the
    // lookups stop at their first match.
    Quest_removeQuest(id);
    _Quest* q = new_record(id, kind, name, text);
    if (!q)
        return nullptr;
    // An image that does not load leaves vm null, and the quest is still listed, as one without a
    // script.
    q->vm = make_vm(q, image);
    // Entry 0 runs before the quest is appended. During that run a lookup by id does not find it,
    // so a text with a variable token for this very quest translates to null.
    if (q->vm)
        uivm_execute1(q->vm, 0);
    append(q);
    // From here on the list's reference keeps the record alive, and the returned pointer is
    // borrowed. Callers must not release it.
    object_free(obj(q));
    return q;
}

_Quest* Quest_addQuest1(int id, int kind, _intarr* name, _intarr* text) {
    Quest_removeQuest(id);
    _Quest* q = new_record(id, kind, name, text);
    if (!q)
        return nullptr;
    append(q);
    object_free(obj(q));
    return q;
}

void Quest_removeQuest(int id) {
    _vector* list = quest_list(false);
    for (int i = 0; i < vector_size(list); ++i)
        if (quest_at(list, i)->id == id) {
            // The list's reference may be the last one, so the record can be destroyed inside this
            // call. The walk ends here, as the later indices have moved and ids are unique.
            vector_remove(list, i);
            return;
        }
}

void Quest_clearSceneQuests() {
    _vector* list = quest_list(false);
    for (int i = 0; i < vector_size(list); ++i)
        if (quest_at(list, i)->kind == 1) {
            vector_remove(list, i);
            return;
        }
}

void Quest_clear() {
    if (_vector* list = quest_list(false))
        vector_removeall(list);
    // -1 stands for no touched NPC, the same value Quest_cycle puts back at its end.
    if (GAME_CONFIG)
        GAME_CONFIG->questWord = -1;
}

_Quest* Quest_findQuest(int id, int any) {
    _vector* list = quest_list(false);
    for (int i = 0; i < vector_size(list); ++i) {
        _Quest* q = quest_at(list, i);
        if (q->id == id && (any || q->state != 0))
            return reinterpret_cast<_Quest*>(object_addref(obj(q)));
    }
    return nullptr;
}

// Swaps the script alone; id, state, event mask and event data stay. The result says whether the
// quest exists, not whether the image loaded: with a bad image the old VM stays and the answer is
// still 1.
int Quest_updateQuestEtf(int id, _bytearr* image) {
    _Quest* q = Quest_findQuest(id, 1);
    if (!q)
        return 0;
    _uivm* vm = make_vm(q, image);
    if (vm) {
        // The old VM goes now; when it is the caller, its run holds it
        // until the call returns, and it answers its quest calls with 0.
        _uivm* old = q->vm;
        // The new VM is in place before its entry 0 runs, so calls made during that run already
        // reach the new script's statics.
        q->vm = vm;
        if (old) {
            old->owner = nullptr;
            object_free(obj(old));
        }
        uivm_execute1(vm, 0);
    }
    object_free(obj(q));
    return 1;
}

void Quest_setState(_Quest* q, int state) {
    // The state is one byte, so values must lie in 0 to 255: 256 would be stored as 0 and switch
    // the quest off.
    if (q)
        q->state = static_cast<uint8_t>(state);
}

int Quest_getState(_Quest* q) { return q ? q->state : 0; }

// Replaces the quest's own mask, while Quest_setEventMask adds bits to the shared event word.
void Quest_setQuestEventMask(_Quest* q, int mask) {
    if (q)
        q->eventMask = mask;
}

// Bits gather here between cycles, so several events can be pending together. Quest_cycle resets
// the word once it has walked the list.
void Quest_setEventMask(int bits) {
    if (GAME_CONFIG)
        GAME_CONFIG->questEventMask |= bits;
}

void Quest_cycle() {
    _vector* list = quest_list(false);
    if (!GAME_CONFIG)
        return;
    if (list && vector_size(list) > 0) {
        // A quest's run may add or remove quests: walk a copy that holds
        // its own references.
        _vector* snapshot = vector_copy(list);
        for (int i = 0; i < vector_size(snapshot); ++i) {
            _Quest* q = quest_at(snapshot, i);
            // State, mask and VM are read at each step, so a quest switched off earlier in the
            // walk is skipped. A quest removed during the walk is still in the copy and may still
            // run; one added waits for the next cycle.
            if (q->state != 0 && (GAME_CONFIG->questEventMask & q->eventMask) && q->vm) {
                // The run may replace this quest's VM through Quest_updateQuestEtf, so a reference
                // holds the running one until it returns.
                _uivm* vm = reinterpret_cast<_uivm*>(object_addref(obj(q->vm)));
                uivm_execute1(vm, 1);
                object_free(obj(vm));
            }
        }
        object_free(obj(snapshot));
    }
    // Runs even when there are no quests, so old events do not pile up. The tick bit is set again,
    // which makes a quest with that bit in its mask run in every cycle unless its state is 0. Bits
    // raised by a script during the walk are dropped here; just the quests after it in the copy
    // have seen them.
    GAME_CONFIG->questEventMask = kQuestEventTick;
    GAME_CONFIG->questWord = -1;
}

// 0 is also the answer for a bad address or a quest without a script, so a caller cannot tell
// these from a stored 0.
int Quest_getVariableValue(_Quest* q, int address) {
    int32_t* word = variable_address(q, address);
    return word ? *word : 0;
}

void Quest_setVariableValue(int id, int address, int value) {
    _Quest* q = Quest_findQuest(id, 1);
    if (int32_t* word = variable_address(q, address))
        *word = value;
    object_free(obj(q));
}

// Walks the text once as a small state machine: plain runs are copied, and an opening pair such as
// "${" switches to a token state until its end is found. Content of name, link and icon tokens is
// copied without looking for "${" inside it.
_wstring* Quest_translateText(int id, _wstring* text) {
    if (!text)
        return nullptr;
    const uint16_t* s = text->units;
    const size_t n = text->length > 0 ? static_cast<size_t>(text->length) : 0;
    Units out;
    out.u.reserve(n + 16);
    Markup state = Markup::Plain;
    size_t tokenStart = 0;
    std::vector<uint16_t> token;  // a markup token with the ">" it kept
    size_t i = 0;
    while (i < n) {
        uint16_t c = s[i];
        if (state == Markup::Plain) {
            // Copy the run up to the next unit that may open markup at once.
            size_t j = i;
            while (j < n && s[j] != '$' && s[j] != '<')
                ++j;
            if (j > i) {
                out.add(s + i, j - i);
                i = j;
                continue;
            }
            // 0 stands in at the end of the text, so a final "$" or "<" is copied as plain text.
            uint16_t next = i + 1 < n ? s[i + 1] : 0;
            if (c == '$' && next == '{')
                state = Markup::Variable;
            else if (c == '<' && next == 'n')
                state = Markup::Name;
            else if (c == '<' && next == 'l')
                state = Markup::Link;
            else if (c == '<' && next == 'm')
                state = Markup::Icon;
            if (state == Markup::Plain) {
                // The unit opened nothing, as the "$" in "cost $5". It must be consumed here,
                // since the run search above would stop at it again without moving on.
                out.u.push_back(c);
                ++i;
                continue;
            }
            i += 2;
            tokenStart = i;
            token.clear();
            continue;
        }
        if (state == Markup::Variable) {
            size_t j = i;
            while (j < n && s[j] != '}')
                ++j;
            if (j == n) {
                i = n;
                break;
            }
            // A reference to an unknown quest gives up the whole text, not just the token.
            if (!variable_token(id, s + tokenStart, j - tokenStart, out))
                return nullptr;
            state = Markup::Plain;
            i = j + 1;
            continue;
        }
        size_t j = i;
        while (j < n && s[j] != '>')
            ++j;
        // Appends from i and not from tokenStart, since earlier pieces, each with its ">", are
        // already in the token.
        token.insert(token.end(), s + i, s + j);
        if (j == n) {
            i = n;
            break;
        }
        if (markup_token(state, token.data(), token.size(), out)) {
            state = Markup::Plain;
        } else {
            // This ">" ended something inside the token, at first the opening tag itself. It is
            // kept as content and the search goes on for the next one.
            token.push_back('>');
        }
        i = j + 1;
    }
    // A variable token left open is put back as written: "a${v1" comes out unchanged.
    if (state == Markup::Variable) {
        out.add("${");
        out.add(s + tokenStart, n - tokenStart);
    }
    return string_create2(out.u.data(), static_cast<int>(out.u.size()));
}

_wstring* Quest_getText(_Quest* q, int handle) {
    if (!q || !q->vm)
        return nullptr;
    _object* o = uivm_followPointer(q->vm, handle);
    if (!o || o->tag != TAG_WSTRING)
        return nullptr;
    return Quest_translateText(q->id, reinterpret_cast<_wstring*>(o));
}

void Quest_touchNpc(int npcId, int value) {
    // The game_world program decides whether the touch counts. With an answer of 1 the two words
    // are set and the event bit raised, so that scripts run by the next cycle can ask for the NPC
    // with 0x400E.
    if (call_program("game_world", "QuestTouchNpc", {npcId, value}) == 1 && GAME_CONFIG) {
        GAME_CONFIG->questWord = npcId;
        GAME_CONFIG->questWord2 = value;
        Quest_setEventMask(kQuestEventNpcTouch);
    }
}

int Quest_interact(_Quest* q, int value) {
    _intarr* words = intarr_create(1);
    words->data[0] = value;
    _wstring* fn = string_create4("interact");
    int r = call_quest(q, fn, words);
    object_free(obj(fn));
    object_free(obj(words));
    // Any nonzero answer counts as yes here, whereas Quest_getTargetStatus accepts exactly 1.
    return r != 0 ? 1 : 0;
}

int Quest_getTargetStatus(_Quest* q, int n) {
    _intarr* words = intarr_create(0);
    // The script has one function per target, named "target" with the number appended.
    _wstring* fn = string_concat3("target", n);
    int r = call_quest(q, fn, words);
    object_free(obj(fn));
    object_free(obj(words));
    return r == 1 ? 1 : 0;
}

void Quest_eventClosed(_Quest* q, _intarr* data) {
    // The checks cover the three words read for the server notice below, so nothing is stored or
    // sent for shorter data.
    if (!q || !data || data->length < 3)
        return;
    // The quest keeps its own copy, so later changes to the caller's array do not reach the
    // script. It is stored before the event bit is raised.
    _intarr* copy = intarr_create(data->length);
    std::memcpy(copy->data, data->data, sizeof(int32_t) * static_cast<size_t>(data->length));
    object_free(obj(q->eventData));
    q->eventData = copy;
    Quest_setEventMask(kQuestEventClosed);
    // Word 1 is sent ahead of word 0, and each is cut to a signed byte: 200 would go out as -56.
    tools_sendNotifyServer(q->id, static_cast<int8_t>(data->data[1]), static_cast<int8_t>(data->data[0]),
                           static_cast<int8_t>(data->data[2]));
}

_integer* Quest_getInt(_object*, int value) { return integer_create(value); }

// Calls that concern the quest itself answer 0 when the owner is not a quest, for example after
// the VM was detached by a removal. Numbers the switch does not know also answer 0.
int Quest_syscall(_object* owner, int number, int32_t* a) {
    _Quest* self = as_quest(owner);
    auto data = [&](int i) { return self && self->eventData && self->eventData->length > i ? self->eventData->data[i] : 0; };
    switch (number & 0xFFFF) {
    case 0x4001: {
        _Quest* q = Quest_findQuest(a[0], 0);
        // After the release q is compared with null and not followed, as the reference is gone.
        object_free(obj(q));
        return q ? 1 : 0;
    }
    case 0x4002:
        return self && self->state == 2 ? 1 : 0;
    case 0x4003: {
        if (!self)
            return 0;
        _wstring* t = translate_arg(self, a[1]);
        // The collected words are quest, text, a[0], a[2] and questWord2. This order passes them
        // as quest, a[0], text, a[2], questWord2.
        static const int order[] = {0, 2, 1, 3, 4};
        world_dialogue("QuestChat", {obj(self), obj(t)}, {a[0], a[2], GAME_CONFIG ? GAME_CONFIG->questWord2 : 0}, order,
                       5);
        object_free(obj(t));
        return 0;
    }
    case 0x4004: {
        if (!self)
            return 0;
        _wstring* t = translate_arg(self, a[0]);
        static const int order[] = {0, 1, 2, 3};
        world_dialogue("QuestMessage", {obj(self), obj(t)}, {a[1], a[2]}, order, 4);
        object_free(obj(t));
        return 0;
    }
    case 0x4005: {
        if (!self)
            return 0;
        _wstring* t1 = translate_arg(self, a[0]);
        _wstring* t2 = translate_arg(self, a[1]);
        static const int order[] = {0, 1, 2, 3};
        world_dialogue("QuestQuestion", {obj(self), obj(t1), obj(t2)}, {a[2]}, order, 4);
        object_free(obj(t1));
        object_free(obj(t2));
        return 0;
    }
    case 0x400A:
        return item_count(a[0]);
    case 0x400B: {
        // Only the low byte of the answer is compared, so count lies in 0 to 255. A required
        // amount of 0 or less is met at once.
        int count = call_program("lib_quest", "QuestGetItemCount", {a[0]}) & 0xFF;
        return count >= a[1] ? 1 : 0;
    }
    case 0x400C: {
        _GameWorld* world = WORLD_SERVICES.world ? WORLD_SERVICES.world() : nullptr;
        _sprite* role = WORLD_SERVICES.role ? WORLD_SERVICES.role() : nullptr;
        if (!world || !world->map || world->map->key != a[0] || !role)
            return 0;
        _spritemethods* m = sprite_methods(role);
        if (!m->getx || !m->gety)
            return 0;
        // Widening to 64 bits keeps the subtraction from overflowing for extreme coordinates. The
        // box is inclusive: with the role at x 100 a target of 180 gives dx = -80 and passes,
        // while 181 fails.
        int64_t dx = static_cast<int64_t>(m->getx(role)) - a[1];
        int64_t dy = static_cast<int64_t>(m->gety(role)) - a[2];
        return dx >= -80 && dx <= 80 && dy >= -80 && dy <= 80 ? 1 : 0;
    }
    case 0x400D: {
        _GameWorld* world = WORLD_SERVICES.world ? WORLD_SERVICES.world() : nullptr;
        return world && world->map && world->map->key == a[1] ? 1 : 0;
    }
    case 0x400E:
        return GAME_CONFIG && GAME_CONFIG->questWord == a[0] ? 1 : 0;
    case 0x4012: {
        if (!self)
            return 0;
        _wstring* name = text_arg(owner, a[0]);
        _GTLManager* manager = gtlm_current();
        _GTL* p = name && manager ? GTLM_getVMGame(manager, name) : nullptr;
        object_free(obj(p));
        return p ? 1 : 0;
    }
    // Compares with words 1 and 2 of the last closed event, while the next two calls compare word
    // 1 alone.
    case 0x4013:
        return self && data(1) == a[0] && data(2) == a[1] ? 1 : 0;
    case 0x4014:
    case 0x4015:
        return self && data(1) == a[0] ? 1 : 0;
    case 0x4016:
        if (self)
            self->eventMask = a[0];
        return 0;
    case 0x4017:
        return GAME_CONFIG ? GAME_CONFIG->questEventMask : 0;
    default:
        return 0;
    }
}

// The static initialiser runs once, even with several threads. new_record calls this first, so the
// destructor is known before a record can be released.
void quest_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_QUEST, destroy_quest);
        return true;
    }();
    (void)done;
}
