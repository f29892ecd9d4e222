// The game's small free functions.
#include "game/world/tools.h"

#include <cstdint>
#include <vector>

#include "cpci/system/system.h"
#include "cpci/threads/monitor.h"
#include "game/world/gamekinds.h"
#include "image/SystemUtils.h"
#include "framework/gamemain.h"
#include "framework/global.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/ua/uasegment.h"
#include "kavro/ua/uastack.h"
#include "vm/uivm.h"
#include "kavro/world/GameWorld.h"
#include "lib/object.h"
#include "lib/ref.h"
#include "lib/streams.h"
#include "lib/string.h"
#include "lib/vector.h"

// Small helpers for sprite keys, rectangles, margins, text and a few network messages; they keep
// no state of their own and need no call order among themselves. The two message readers compare
// the bytes left with the size of the fixed fields before reading those, so a short message ends
// the work early. In the unit list each entry becomes an NPC that is set up, offered to the sprite
// registry and then released.
void tools_sendPosition(GameRoleReport* report, int, int x, int y) {
    // Only the time changes here. The stored position stays as it was, so further calls with the
    // same new position stamp again until other code updates it.
    if (report && (x != report->lastX || y != report->lastY))
        report->lastTime = SystemUtils::getTimeStamp();
}

_wstring* tools_createStringWithIMEI() { return system_getIMEI(); }

void tools_sendSyncVMVarialbe() {}

// The id fills the low word and the type the high word, so type 3 with id 7 gives high 3, low 7. A
// negative id is sign-extended as in a 64-bit integer: the high word becomes -1 whatever the type,
// and reading the type back then gives -1.
_longger* tools_get_sprite_key(int type, int id) {
    int32_t signBits = id < 0 ? -1 : 0;
    return longger_create(static_cast<uint32_t>(id), type | signBits);
}

int tools_get_sprite_keyid(_longger* key) { return key ? static_cast<int>(key->low) : 0; }

int tools_get_sprite_keytype(_longger* key) { return key ? key->high : 0; }

// Sums in 64 bits: a rectangle at the edge of the int range must not wrap
// round into a false hit.
int tools_rect_in(int x, int y, int w, int h, int px, int py) {
    // Both far edges count as inside: with x 10 and w 5, px 15 is a hit and 16 is not.
    return x <= px && int64_t{px} <= int64_t{x} + w && y <= py && int64_t{py} <= int64_t{y} + h;
}

int tools_rect_contain(int x, int y, int w, int h, int x2, int y2, int w2, int h2) {
    return x <= x2 && int64_t{x2} + w2 <= int64_t{x} + w && y <= y2 && int64_t{y2} + h2 <= int64_t{y} + h;
}

_intarr* tools_rect_getIntersection(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2) {
    auto clamp = [](int64_t v) {
        if (v < INT32_MIN)
            return INT32_MIN;
        if (v > INT32_MAX)
            return INT32_MAX;
        return static_cast<int32_t>(v);
    };
    // The overlap runs from the larger start to the smaller end: spans 0 to 10 and 6 to 16 give
    // left 6 and width 10 - 6 = 4, and spans that just touch give 0. Only the differences can
    // leave the int range, so only they are clamped.
    int64_t left = x1 > x2 ? x1 : x2, top = y1 > y2 ? y1 : y2;
    int64_t right1 = int64_t{x1} + w1, right2 = int64_t{x2} + w2;
    int64_t bottom1 = int64_t{y1} + h1, bottom2 = int64_t{y2} + h2;
    _intarr* r = intarr_create(4);
    if (!r)
        return nullptr;
    r->data[0] = static_cast<int32_t>(left);
    r->data[1] = static_cast<int32_t>(top);
    r->data[2] = clamp((right1 < right2 ? right1 : right2) - left);
    r->data[3] = clamp((bottom1 < bottom2 ? bottom1 : bottom2) - top);
    return r;
}

// Remainders of magnitudes, so INT32_MIN cannot overflow a negation.
int tools_gcd(int a, int b) {
    int64_t x = a < 0 ? -int64_t{a} : a, y = b < 0 ? -int64_t{b} : b;
    if (x == 0)
        return static_cast<int>(y);
    if (y == 0)
        return static_cast<int>(x);
    while (y != 0) {
        int64_t t = x % y;
        x = y;
        y = t;
    }
    return static_cast<int>(x);
}

int tools_get_x_margin(int screenWidth) {
    if (screenWidth == 176 || screenWidth == 208)
        return 10;
    if (screenWidth == 240)
        return 20;
    return 40;
}

int tools_get_y_margin(int height, int used) {
    // Two fifths of the spare height, divided before doubling, so the result is even: height 320
    // with 200 used gives 120 / 5 * 2 = 48, and a spare of 4 gives 0.
    int64_t margin = 2 * ((int64_t{height} - used) / 5);
    return margin < 0 ? 0 : static_cast<int>(margin > INT32_MAX ? INT32_MAX : margin);
}

int tools_get_form_height() { return 0; }

_object* tools_get_global_object(const char* name) {
    if (!GLOBAL || !name)
        return nullptr;
    Ref<_wstring> key(string_create4(name));
    return GLOBAL->getObject(key.get());
}

_wstring* tools_read_utf(_InputStream* stream) {
    if (!stream)
        return nullptr;
    // The prefix counts bytes, not characters. All of them are read before decoding starts, so a
    // malformed form still leaves the stream past this string.
    int count = InputStream_Read_UnsignedShort(stream);
    if (count < 0)
        return nullptr;
    Ref<_bytearr> bytes(bytearr_create(count));
    if (!bytes || InputStream_Read_Fully(stream, bytes.get(), 0, count) != count)
        return nullptr;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes->data);
    std::vector<uint16_t> units;
    units.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count;) {
        uint8_t lead = p[i];
        uint16_t unit;
        if (lead < 0x80) {
            unit = lead;
            i += 1;
        } else if (lead < 0xE0) {
            if (i + 1 >= count || (p[i + 1] & 0xC0) != 0x80)
                return nullptr;
            unit = static_cast<uint16_t>((lead & 0x1F) << 6 | (p[i + 1] & 0x3F));
            i += 2;
        } else if (lead < 0xF0) {
            if (i + 2 >= count || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80)
                return nullptr;
            // Bytes E4 B8 AD give 4000 + E00 + 2D = 4E2D in hex. Each form yields one 16-bit unit,
            // so a character outside the basic plane arrives as two three-byte forms, one per
            // surrogate.
            unit = static_cast<uint16_t>((lead & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F));
            i += 3;
        } else {
            return nullptr;
        }
        units.push_back(unit);
    }
    return string_create2(units.data(), static_cast<int>(units.size()));
}

_wstring* tools_mergeString2(_vector* strings) {
    _wstring* out = string_create4("");
    if (!out || !strings)
        return out;
    int n = vector_size(strings);
    for (int i = 0; i < n; ++i) {
        _object* entry = vector_get_noref(strings, i);
        if (!entry || entry->tag != TAG_WSTRING)
            break;
        _wstring* s = reinterpret_cast<_wstring*>(entry);
        if (s->length == 0)
            break;
        // The separator goes out with the entry, so a list cut short by an
        // empty entry keeps the line end of the one before it.
        string_append(out, s);
        if (i + 1 < n)
            string_append_char(out, "\n");
    }
    return out;
}

void tools_recvAllowGomap(_UASegment* segment) {
    if (!segment)
        return;
    // Marked before the length check, so a message too short to act on still counts as handled.
    // The 17 bytes are four ints and one byte, which is read and dropped.
    segment->handled = 1;
    if (UASegment_available(segment) < 17)
        return;
    int key = UASegment_readInt(segment);
    int instance = UASegment_readInt(segment);
    int x = UASegment_readInt(segment);
    int y = UASegment_readInt(segment);
    UASegment_readByte(segment);
    GameWorld_recvGoMap(key, instance, x, y);
}

void tools_sendLoadMapFinished(int value) {
    GameMain* game = GameMain::getInstance();
    if (game && game->uaStack) {
        Ref<_UASegment> segment(UASegment_create1(133));
        if (segment) {
            UASegment_writeInt(segment.get(), value);
            game->uaStack->writeSegment(segment.get());
        }
    }
    _GameWorld* world = GameMain::getWorldNR();
    _uivm* vm = world ? world->worldVm : nullptr;
    if (!vm)
        return;
    // The extra reference keeps the VM alive through the callback. It is declared before the guard
    // because locals are destroyed in reverse order: the monitor must be left before the VM can be
    // let go.
    Ref<_object> pinned(object_addref(reinterpret_cast<_object*>(vm)));
    MonitorGuard guard(vm);
    Ref<_wstring> name(string_create4("loadingFinished"));
    uivm_callback(vm, name.get(), nullptr);
}

void tools_requestWholeMove() {}
void tools_recvExitUnit() {}
void tools_processUnitView() {}

int tools_recvMultiUnitView(_UASegment* segment) {
    if (!segment || UASegment_available(segment) < 1)
        return 0;
    const int n = UASegment_readUnsignedByte(segment);
    int made = 0;
    // Nine bytes cover the two ints and the byte ahead of the name. The name's length varies, so
    // the 14 bytes after it are checked only once it has been read.
    for (int i = 0; i < n && UASegment_available(segment) >= 9; ++i) {
        const int a = UASegment_readInt(segment);
        const int id = UASegment_readInt(segment);
        UASegment_readUnsignedByte(segment);
        Ref<_wstring> name(UASegment_readString(segment));
        if (!name || UASegment_available(segment) < 14)
            break;
        const int x = UASegment_readInt(segment);
        const int y = UASegment_readInt(segment);
        const int image = static_cast<int16_t>(UASegment_readShort(segment));
        UASegment_readInt(segment);
        _gamenpc* npc = gamenpc_createGameNpc(a, id);
        if (!npc)
            break;
        _sprite* s = mvsprite_sprite(&npc->base);
        gamenpc_setImageId(&npc->base, image);
        gamesprite_set_name(&npc->base.base, name.get());
        sprite_set_position(s, x, y);
        sprite_set_head_string_show(s, 1);
        sprite_add_head_string(s, name.get(), 0xFFFF, nullptr, nullptr);
        npc->tail.needCollision = 1;
        if (SpriteManager* registry = SpriteManager::getInstance())
            registry->AddSprite(&npc->base.base);
        // Gives up the reference held since creation, so npc must not be used after this line.
        object_free(mvsprite_object(&npc->base));
        ++made;
    }
    return made;
}
