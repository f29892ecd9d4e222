// The engine library's dispatch: one list of number ranges per library, a
// 64 Ki route table made from it once, and the library slots; plus the
// argument checkers and result helpers the handlers share.
#include "syscalls/syscalls.h"

#include <initializer_list>

#include "vm/syscall.h"
#include "syscalls/syscall_libs.h"
#include "vm/uivm.h"
#include "particles/ParticleSyscalls.h"

namespace {

using L = SyscallLibrary;

// Both ends are inclusive, so a one-number row repeats its value, as 0x0070 to 0x0070 does. Rows
// are applied in table order, so where two overlapped, the later one would win.
struct Rows {
    L library;
    int first, last;
};

// Every number the engine's libraries answer; the rest goes to the game's
// hook. Numbers inside one family that no row names are the game's too.
constexpr Rows kRows[] = {
    {L::System, 0x0000, 0x000E}, {L::System, 0x0010, 0x001A}, {L::System, 0x0020, 0x0029},
    {L::System, 0x0030, 0x0032}, {L::System, 0x0035, 0x0039}, {L::System, 0x0040, 0x0041},

    {L::NoEffect, 0x0033, 0x0034}, {L::NoEffect, 0x0052, 0x0057}, {L::NoEffect, 0x0068, 0x0069},
    {L::NoEffect, 0x0070, 0x0070}, {L::NoEffect, 0x0074, 0x0077}, {L::NoEffect, 0x0079, 0x0079},
    {L::NoEffect, 0x0407, 0x0407}, {L::NoEffect, 0x0700, 0x0709}, {L::NoEffect, 0x0710, 0x0711},
    {L::NoEffect, 0x3009, 0x3009}, {L::NoEffect, 0x3086, 0x3086}, {L::NoEffect, 0x3323, 0x3323},
    {L::NoEffect, 0x3325, 0x3325}, {L::NoEffect, 0x3407, 0x3408}, {L::NoEffect, 0x3410, 0x3410},
    {L::NoEffect, 0x3412, 0x3412}, {L::NoEffect, 0x3505, 0x3506}, {L::NoEffect, 0x3515, 0x3516},
    {L::NoEffect, 0x3519, 0x3519}, {L::NoEffect, 0x3602, 0x3603}, {L::NoEffect, 0x3614, 0x3616},
    {L::NoEffectOne, 0x3430, 0x3430},

    {L::Client, 0x0042, 0x0049}, {L::Client, 0x0050, 0x0051}, {L::Client, 0x0058, 0x005B},
    {L::Client, 0x0060, 0x0061}, {L::Client, 0x0065, 0x0067}, {L::Client, 0x0071, 0x0073},
    {L::Client, 0x0078, 0x0078}, {L::Client, 0x007A, 0x007B}, {L::Client, 0x0B00, 0x0B04},

    {L::Graphics, 0x0100, 0x010A}, {L::Graphics, 0x0110, 0x0119}, {L::Graphics, 0x0120, 0x0125},

    {L::String, 0x0200, 0x0209}, {L::String, 0x0210, 0x021C},

    {L::Player, 0x0300, 0x030C}, {L::Player, 0x0388, 0x0389}, {L::Player, 0x038C, 0x038C},
    {L::Particle, 0x0380, 0x0387}, {L::Particle, 0x038A, 0x038B},

    {L::Animation, 0x0400, 0x0406}, {L::Animation, 0x0408, 0x0408}, {L::Animation, 0x04FD, 0x0500},
    {L::Animation, 0x0503, 0x0509}, {L::Animation, 0x0510, 0x0514},

    {L::Stream, 0x0600, 0x0609}, {L::Stream, 0x0610, 0x0618},
    {L::Segment, 0x0800, 0x0809}, {L::Segment, 0x0810, 0x0819}, {L::Segment, 0x0820, 0x0829},
    {L::Segment, 0x0830, 0x0831},

    {L::Vector, 0x0900, 0x0908},
    {L::Hashtable, 0x0A00, 0x0A09}, {L::Hashtable, 0x0A10, 0x0A12},

    {L::Sprite, 0x3000, 0x3002}, {L::Sprite, 0x3004, 0x3008}, {L::Sprite, 0x300A, 0x300A},
    {L::Sprite, 0x3010, 0x3015}, {L::Sprite, 0x3017, 0x301A}, {L::Sprite, 0x3020, 0x3029},
    {L::Sprite, 0x3030, 0x3039}, {L::Sprite, 0x3040, 0x304A}, {L::Sprite, 0x3050, 0x3053},
    {L::Sprite, 0x3055, 0x3059}, {L::Sprite, 0x3060, 0x306A}, {L::Sprite, 0x3070, 0x3076},
    {L::Sprite, 0x3078, 0x3079}, {L::Sprite, 0x3080, 0x3081}, {L::Sprite, 0x3083, 0x3085},
    {L::Sprite, 0x3087, 0x3089}, {L::Sprite, 0x3090, 0x3095}, {L::Sprite, 0x3097, 0x309F},

    {L::QuestCalls, 0x3200, 0x3209}, {L::QuestCalls, 0x3210, 0x3210},

    {L::Program, 0x3301, 0x330A}, {L::Program, 0x330C, 0x330C}, {L::Program, 0x3310, 0x331A},
    {L::Program, 0x3320, 0x3322}, {L::Program, 0x3324, 0x3324}, {L::Program, 0x3326, 0x3329},
    {L::Program, 0x3330, 0x3332}, {L::Program, 0x3334, 0x3334},

    {L::File, 0x3400, 0x3406}, {L::File, 0x3409, 0x340A}, {L::File, 0x3411, 0x3411},
    {L::File, 0x3413, 0x341C}, {L::File, 0x3420, 0x3422}, {L::File, 0x3431, 0x3434},

    {L::Text, 0x3500, 0x3504}, {L::Text, 0x3507, 0x3509}, {L::Text, 0x3510, 0x3514},
    {L::Text, 0x351A, 0x351C},

    {L::Sound, 0x3600, 0x3601}, {L::Sound, 0x3604, 0x3609}, {L::Sound, 0x3610, 0x3613},
    {L::Sound, 0x3617, 0x3617}, {L::Sound, 0x3622, 0x3622}, {L::Sound, 0x3631, 0x3631},
    {L::Sound, 0x5163, 0x5164},

    // The VM core's own ranges, for syscall_library_of; they never reach
    // ruk_syscall.
    {L::Gui, 0x2000, 0x2FFF}, {L::Quest, 0x4000, 0x4FFF},
};

// One byte per 16-bit number, holding the SyscallLibrary value. The full 64 Ki size means a number
// masked to 16 bits can't index outside it.
struct RouteTable {
    uint8_t route[0x10000];
    RouteTable() {
        // The hook goes in everywhere first, so gaps between rows fall to the game. 0x000F, for
        // example, lies between the System rows ending at 0x000E and starting at 0x0010, and stays
        // Hook.
        for (uint8_t& r : route)
            r = static_cast<uint8_t>(L::Hook);
        for (const Rows& row : kRows)
            for (int n = row.first; n <= row.last; ++n)
                route[n] = static_cast<uint8_t>(row.library);
    }
};
// Filled during static initialisation and constant afterwards. Hook is enumerator 0, so even the
// zeroed storage before that reads as Hook.
const RouteTable g_routes;

int answer_hook(_uivm* vm, int number, int32_t* arguments) { return uivm_syscall_game(vm, number, arguments); }
int answer_zero(_uivm*, int, int32_t*) { return 0; }
int answer_one(_uivm*, int, int32_t*) { return 1; }

// Adapts particle_syscall, which reports through a separate result pointer, to the SyscallFn
// shape. When it returns false the answer is 0, whatever was written to result.
int answer_particle(_uivm* vm, int number, int32_t* arguments) {
    int result = 0;
    return particle_syscall(vm, number, arguments, &result) ? result : 0;
}

// Count must stay the last enumerator, so that each value the route table can hold has a slot.
// That includes Gui and Quest, which keep answer_zero here because syscall_library_install refuses
// them.
constexpr int kSlots = static_cast<int>(L::Count);

// One indirect call per number: every slot holds a function, the empty ones
// answer 0.
SyscallFn g_slots[kSlots];

// Every slot gets answer_zero first and the two exceptions are written over it; the other order
// would wipe them out. NoEffect needs no line of its own, since 0 is already its answer.
void empty_slots() {
    for (SyscallFn& s : g_slots)
        s = answer_zero;
    g_slots[static_cast<int>(L::Hook)] = answer_hook;
    g_slots[static_cast<int>(L::NoEffectOne)] = answer_one;
}

// The comma expression runs the fill during static initialisation, so ruk_syscall has callable
// slots before syscalls_install. An entry installed before this point would be overwritten.
const bool g_slotsReady = (empty_slots(), true);

// One byte of SyscallTagFamily bits per tag, so a tag may belong to several families; 0 means
// none. It has no initialiser that runs code, so tags registered earlier by other start-up code
// survive.
uint8_t g_tagFamilies[0x10000];

// The Sprite family gets no tags here and stays empty until another layer registers some.
void register_builtin_families() {
    syscall_register_tag(SyscallTagFamily::Graphic, TAG_GRAPHIC);
    syscall_register_tag(SyscallTagFamily::Graphic, TAG_GLGRAPHICS);
    syscall_register_tag(SyscallTagFamily::Hashtable, TAG_HASHTABLE);
    syscall_register_tag(SyscallTagFamily::Hashtable, TAG_SORTHASHTABLE);
    for (uint16_t t : {TAG_BOOLEANARR, TAG_BYTEARR, TAG_SHORTARR, TAG_INTARR, TAG_OBJECTARR})
        syscall_register_tag(SyscallTagFamily::Array, t);
    for (uint16_t t : {TAG_ANIMATEPLAYER, TAG_RUKPARTICLEEFFECTPLAYER, TAG_PARTICLEEFFECTPLAYER})
        syscall_register_tag(SyscallTagFamily::Player, t);
}

const bool g_familiesReady = (register_builtin_families(), true);

}  // namespace

// The mask undoes the sign extension: 0xA001 arrives as -24575 and becomes index 0xA001 again,
// where the plain negative value would index before the table.
SyscallLibrary syscall_library_of(int number) { return static_cast<L>(g_routes.route[number & 0xFFFF]); }

// The range test relies on enumerator order: Hook, NoEffect and NoEffectOne come before System,
// Gui and Quest after Sound. A request for one of those is ignored without any report.
void syscall_library_install(SyscallLibrary library, SyscallFn entry) {
    int i = static_cast<int>(library);
    if (i < static_cast<int>(L::System) || i > static_cast<int>(L::Sound))
        return;
    // Null is stored as answer_zero, which lets ruk_syscall call the slot without a null test.
    g_slots[i] = entry ? entry : answer_zero;
}

// Only the table index is masked; the handler receives the number as it came, still sign-extended.
int ruk_syscall(_uivm* vm, int number, int32_t* arguments) {
    return g_slots[g_routes.route[number & 0xFFFF]](vm, number, arguments);
}

// Libraries not named below keep whatever their slots already hold, which is answer_zero after
// start-up or a reset.
void syscalls_install() {
    (void)g_slotsReady;
    (void)g_familiesReady;
    syscall_library_install(L::System, syscall_system);
    syscall_library_install(L::String, syscall_string);
    syscall_library_install(L::Particle, answer_particle);
    syscall_library_install(L::Stream, syscall_stream);
    syscall_library_install(L::Segment, syscall_segment);
    syscall_library_install(L::Vector, syscall_vector);
    syscall_library_install(L::Hashtable, syscall_hashtable);
    syscall_library_install(L::Graphics, syscall_graphics);
    syscall_library_install(L::Animation, syscall_animation);
    syscall_library_install(L::Player, syscall_player);
    syscall_library_install(L::Sprite, syscall_sprite);
    // An engine library already in the VM core's slot that is not this one
    // was put there on purpose (a test's own library) and stays.
    UivmSyscallLibraries libraries = uivm_set_syscall_libraries({nullptr, nullptr, nullptr});
    if (!libraries.engine)
        libraries.engine = ruk_syscall;
    // Fetching the set above left the core with nulls, so the whole record goes back, including
    // the two members this code doesn't touch.
    uivm_set_syscall_libraries(libraries);
}

// Also drops entries that others put in through syscall_library_install, while the hook and the
// constant answers are restored. Tag families are kept.
void syscalls_reset() {
    empty_slots();
    UivmSyscallLibraries libraries = uivm_set_syscall_libraries({nullptr, nullptr, nullptr});
    // Only this library's own entry is taken out; a different engine library is put back as it
    // was.
    if (libraries.engine == ruk_syscall)
        libraries.engine = nullptr;
    uivm_set_syscall_libraries(libraries);
}

// ---------------------------------------------------------------- checks

void syscall_register_tag(SyscallTagFamily family, uint16_t tag) {
    // Or-ing keeps earlier memberships and makes a repeated registration harmless: a Graphic tag
    // (1) added to Sprite (8) holds 9 and passes both tests.
    g_tagFamilies[tag] = static_cast<uint8_t>(g_tagFamilies[tag] | static_cast<uint8_t>(family));
}

bool syscall_tag_in(SyscallTagFamily family, uint16_t tag) {
    return (g_tagFamilies[tag] & static_cast<uint8_t>(family)) != 0;
}

_object* sc_need(_uivm* vm, int32_t handle, uint16_t tag) {
    _object* o = uivm_followPointer(vm, handle);
    // The short circuit keeps a null object from reaching the tag assertion.
    if (!assertNotNull1(o, vm) || !assertObject1(o, tag, vm))
        return nullptr;
    return o;
}

_object* sc_need_family(_uivm* vm, int32_t handle, SyscallTagFamily family) {
    _object* o = uivm_followPointer(vm, handle);
    if (!assertNotNull1(o, vm))
        return nullptr;
    // Unlike sc_need, a wrong kind makes no assertion call; the caller just gets null.
    return syscall_tag_in(family, o->tag) ? o : nullptr;
}

// The caller must test the return value, not just *out, because *out is null both for an absent
// argument and for one of the wrong kind.
bool sc_may(_uivm* vm, int32_t handle, uint16_t tag, _object** out) {
    _object* o = uivm_followPointer(vm, handle);
    *out = nullptr;
    if (!o)
        return true;
    if (!assertObject1(o, tag, vm))
        return false;
    *out = o;
    return true;
}

// No assertion is made for null or for a wrong kind, so the caller must handle a null result
// itself.
_object* sc_if_family(_uivm* vm, int32_t handle, SyscallTagFamily family) {
    _object* o = uivm_followPointer(vm, handle);
    return o && syscall_tag_in(family, o->tag) ? o : nullptr;
}

int sc_return(_uivm* vm, _object* made) {
    if (!made)
        return 0;
    // The temporary handle must exist before the call's reference is dropped, or the object could
    // be gone before the script gets it. The caller must not use made afterwards unless it holds
    // another reference.
    int h = uivm_makeTempObject(vm, made);
    object_free(made);
    return h;
}

// There is no object_free here because the call owns no reference; passing a borrowed object to
// sc_return would drop one belonging to someone else.
int sc_return_borrowed(_uivm* vm, _object* object) { return object ? uivm_makeTempObject(vm, object) : 0; }

// Accepts a null vm. The owner's tag is checked before the cast because a VM's owner may be
// another kind of object.
_GTL* sc_program(_uivm* vm) {
    _object* owner = vm ? vm->owner : nullptr;
    return owner && owner->tag == TAG_GTL ? reinterpret_cast<_GTL*>(owner) : nullptr;
}
