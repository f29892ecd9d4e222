// Recording stand-ins for the game main object's managers.
#include "tests/support/fake_game_services.h"

#include <string>

#include "framework/gameservices.h"
#include "vm/uivm.h"
#include "lib/object.h"
#include "lib/string.h"

namespace kavro_test {

namespace {

// The slots are lambdas that capture nothing, so they reach the current fake through this pointer.
// The constructor sets it and the destructor clears it, which means only one fake may be alive at
// a time.
FakeGameServices* g_fake = nullptr;

// Fake segment layout in an _intarr: type, handled, read index, write
// index, then the int fields.
constexpr int kType = 0, kHandled = 1, kRead = 2, kWrite = 3, kFields = 4, kSlots = 16;

// A fake segment is an _intarr behind a _UASegment pointer. Use this only on segments that came
// from make_segment.
_intarr* ints(_UASegment* s) { return reinterpret_cast<_intarr*>(s); }

// Without a live fake the line is dropped.
void note(const std::string& line) {
    if (g_fake)
        g_fake->log.push_back(line);
}

// Distinct addresses for the managers that are not runtime objects.
char g_stack, g_resources, g_loader, g_sprites, g_loading, g_programs;

// The result serves as an identity only. One char lies behind it, so nothing may read it as a T.
template <typename T>
T* fake(char& c) {
    return reinterpret_cast<T*>(&c);
}

// A null string gives "". The converted characters are copied into the std::string before their
// buffer is freed.
std::string text(_wstring* s) {
    char* c = s ? string_to_char(s) : nullptr;
    std::string r = c ? c : "";
    Memory_Free(c);
    return r;
}

// Both indexes start at slot 4, after the four header slots, which leaves 12 of the 16 slots for
// int fields.
_UASegment* make_segment(int type) {
    _intarr* a = intarr_create(kSlots);
    a->data[kType] = type;
    a->data[kRead] = kFields;
    a->data[kWrite] = kFields;
    return reinterpret_cast<_UASegment*>(a);
}

// Overwrites slots of the global table in place. They stay there until gameservices_reset runs in
// the destructor.
void install() {
    GameServices& s = g_gameServices;
    s.net.create = [] { note("net.create"); return fake<CUAStack>(g_stack); };
    s.net.destroy = [](CUAStack*) { note("net.destroy"); };
    // Slots that only answer a question from a knob, like this one, write no log line, so asking
    // does not disturb the logged order. They read g_fake without a check and need a live fake.
    s.net.isConnected = [](CUAStack*) { return g_fake->connected; };
    s.net.sendNextSegment = [](CUAStack*) { note("net.sendNext"); };
    s.net.writeSegment = [](CUAStack*, _UASegment* seg) {
        note("net.write " + std::to_string(FakeGameServices::segmentType(seg)));
        g_fake->written.push_back(FakeGameServices::segmentType(seg));
        // The counter is returned before it is raised, so by default the first write gets 100 and
        // the next 101.
        return g_fake->nextRequestId++;
    };
    s.net.connect = [](CUAStack*, _uivm*, _wstring* address) { note("net.connect " + text(address)); };
    // Clears the knob too, so isConnected answers false from here on until the test sets it again.
    s.net.disconnect = [](CUAStack*) {
        note("net.disconnect");
        g_fake->connected = false;
    };
    s.net.sendExit = [](CUAStack*) { note("net.sendExit"); };
    s.net.cycleDownloads = [] {};
    s.net.segmentCreate = [](int type) { return make_segment(type); };
    s.net.segmentWriteInt = [](_UASegment* seg, int v) {
        _intarr* a = ints(seg);
        // Once the write index reaches 16 further ints are dropped, so a thirteenth field is lost
        // without an error.
        if (a->data[kWrite] < kSlots)
            a->data[a->data[kWrite]++] = v;
    };
    s.net.segmentReadInt = [](_UASegment* seg) {
        _intarr* a = ints(seg);
        // Reading stops at the end of the array, not at the write index. At slot 16 it returns 0
        // and the index stays where it is.
        return a->data[kRead] < kSlots ? a->data[a->data[kRead]++] : 0;
    };
    s.net.segmentType = FakeGameServices::segmentType;
    s.net.segmentHandled = FakeGameServices::segmentHandled;
    // Only the read index goes back to the first field. The written fields and the handled flag
    // stay.
    s.net.segmentReset = [](_UASegment* seg) { ints(seg)->data[kRead] = kFields; };

    s.res.create = [] { note("res.create"); return fake<ResourceManager>(g_resources); };
    s.res.destroy = [](ResourceManager*) { note("res.destroy"); };
    s.res.clear = [](ResourceManager*) { note("res.clear"); };
    s.res.reset = [](ResourceManager*) { note("res.reset"); };
    s.res.saveAllFile = [](ResourceManager*) { note("res.saveAll"); };
    s.res.releaseBaseWhite = [] { note("res.releaseBaseWhite"); };
    s.res.loaderCreate = [] { note("loader.create"); return fake<ResourceAsyncLoader>(g_loader); };
    s.res.loaderDestroy = [](ResourceAsyncLoader*) { note("loader.destroy"); };
    s.res.loaderClear = [](ResourceAsyncLoader*) { note("loader.clear"); };
    s.res.loadingCreate = [](int w, int h) {
        note("loading.create " + std::to_string(w) + " " + std::to_string(h));
        return fake<GLoading>(g_loading);
    };
    s.res.loadingDestroy = [](GLoading*) { note("loading.destroy"); };
    s.res.loadingCheckCycle = [](GLoading*) { note("loading.check"); };
    s.res.loadingPaint = [](GLoading*) { note("loading.paint"); };
    s.res.animateLoadWithGroup = [](const char* name, const char* pool) {
        note(std::string("anim.load ") + name + " " + pool);
        // This is a real runtime object, unlike the char addresses from fake(), and each call
        // creates a new one.
        return reinterpret_cast<_RukAnimateSet*>(integer_create(1));
    };
    s.res.animateReadyQueue = [] { note("anim.readyQueue"); };
    s.res.animateCacheClear = [] { note("anim.cacheClear"); };

    s.progs.create = [] {
        note("progs.create");
        // Besides logging, this slot runs the real uivm environment setup.
        uivm_init_runtime_environment();
        return fake<_GTLManager>(g_programs);
    };
    s.progs.free = [](_GTLManager*) { note("progs.free"); };
    s.progs.loadVMGame = [](_GTLManager*, _wstring* name, int kind) {
        note("progs.load " + text(name) + " " + std::to_string(kind));
        return 0;
    };
    s.progs.cycle = [](_GTLManager*) { note("progs.cycle"); };
    s.progs.handleSegment = [](_GTLManager*, _UASegment* seg) {
        note("progs.segment " + std::to_string(FakeGameServices::segmentType(seg)));
        if (g_fake->scriptsTakeSegments)
            ints(seg)->data[kHandled] = 1;
    };
    s.progs.drawAll = [](_GTLManager*, CGLGraphics*) { note("progs.drawAll"); };
    s.progs.isAllTransparent = [](_GTLManager*) { return g_fake->allTransparent; };
    s.progs.isUIVmExisted = [](_GTLManager*) { return g_fake->uiLoaded; };
    s.progs.getVMGame = [](_GTLManager*, _wstring* name) -> _GTL* {
        // The lookup succeeds only for this exact name and only while the knob is set. Each
        // success makes a new object, so two calls do not return the same pointer.
        if (!g_fake->worldProgram || text(name) != "zelbar_world")
            return nullptr;
        return reinterpret_cast<_GTL*>(integer_create(7));
    };
    s.progs.getVM = [](_GTL*) { return reinterpret_cast<_uivm*>(integer_create(8)); };
    s.progs.closeAll = [](_GTLManager*) { note("progs.closeAll"); };
    s.progs.clear = [](_GTLManager*) { note("progs.clear"); };
    // Logs every callback, but records a command only when there are exactly three arguments: two
    // plain ints and a handle. With {5, 6, handle of integer 9} gameCommands gets {5, 6, 9}.
    s.progs.callback = [](_uivm*, _wstring* name, _intarr* args) {
        note("progs.callback " + text(name));
        _object* boxed = args && args->length == 3 ? uivm_followPointer(nullptr, args->data[2]) : nullptr;
        // A handle that leads to no object, or to one that is not an integer, is recorded as -1.
        int value = boxed && boxed->tag == TAG_INTEGER ? reinterpret_cast<_integer*>(boxed)->value : -1;
        if (args && args->length == 3)
            g_fake->gameCommands.push_back({args->data[0], args->data[1], value});
        return 0;
    };
    s.progs.eventCycle = [] { note("events.cycle"); };
    s.progs.eventClear = [] { note("events.clear"); };
    s.progs.questClear = [] { note("quests.clear"); };

    s.world.create = [] {
        note("world.create");
        return reinterpret_cast<_GameWorld*>(integer_create(2));
    };
    s.world.cycle = [](_GameWorld*) { note("world.cycle"); };
    s.world.moveMap = [](_GameWorld*) { note("world.moveMap"); };
    s.world.draw = [](_GameWorld*, int w, int h) {
        note("world.draw " + std::to_string(w) + " " + std::to_string(h));
    };
    s.world.processPacket = [](_GameWorld*, _UASegment* seg) {
        // The read index is logged to show how far the segment had been read on arrival: "at 4"
        // means at its first field, "at 5" means one int was already taken.
        note("world.packet " + std::to_string(FakeGameServices::segmentType(seg)) + " at " +
             std::to_string(ints(seg)->data[kRead]));
    };
    s.world.destroy = [](_GameWorld*) { note("world.destroy"); };
    s.world.hasCurrentMap = [](_GameWorld*) { return g_fake->worldHasMap; };

    s.sprites.create = [] { note("sprites.create"); return fake<SpriteManager>(g_sprites); };
    s.sprites.destroy = [](SpriteManager*) { note("sprites.destroy"); };
    s.sprites.clear = [](SpriteManager*) { note("sprites.clear"); };
    s.sprites.effectsCreate = [] {
        note("effects.create");
        return reinterpret_cast<_RukParticleEffectManager*>(integer_create(3));
    };
    s.sprites.effectsCycle = [](_RukParticleEffectManager*) { note("effects.cycle"); };
    s.sprites.effectsDrawAll = [](_RukParticleEffectManager*, CGLGraphics*) { note("effects.drawAll"); };

    s.anim.playerCreate = [](_wstring* name, _RukAnimateSet*) {
        note("anim.player " + text(name));
        return reinterpret_cast<_animateplayer*>(integer_create(4));
    };
    s.anim.cycle = [](_animateplayer*) { note("tap.cycle"); };
    s.anim.playEnd = [](_animateplayer*) { return g_fake->tapEnded; };
    s.anim.setShown = [](_animateplayer*, bool shown) {
        note(shown ? "tap.show" : "tap.hide");
        // The last state is kept beside the log, so a test can check visibility without searching
        // the lines.
        g_fake->tapShown = shown;
    };
    s.anim.draw = [](_animateplayer*, CGLGraphics*, int x, int y) {
        note("tap.draw " + std::to_string(x) + " " + std::to_string(y));
    };
    s.anim.cycleObject = [](_object*) { note("players.cycle"); };

    s.gui.setGraphicContext = [](CGLGraphics*) { note("gui.graphic"); };
    s.gui.setScreenDimension = [](int w, int h) { note("gui.screen " + std::to_string(w) + " " + std::to_string(h)); };
    s.gui.gatherInput = [](int type, int a, int b) {
        note("gui.input " + std::to_string(type) + " " + std::to_string(a) + " " + std::to_string(b));
    };
    s.gui.clearInputQueue = [] { note("gui.clear"); };
    s.gui.free = [] { note("gui.free"); };

    // The engine's own steps: logged, and the real ones still run where
    // they have something to do.
    s.engine.soundCycle = [] { note("sound.cycle"); };
    s.engine.soundStopAll = [] { note("sound.stopAll"); };
    s.engine.particlesUpdate = [](float) { note("particles.update"); };
    s.engine.cleanCacheFolder = [] { note("cache.clean"); };
}

}  // namespace

FakeGameServices::FakeGameServices() {
    // The pointer is set before the table is filled, so no installed slot can run without a fake
    // behind it.
    g_fake = this;
    install();
}

FakeGameServices::~FakeGameServices() {
    // The table is reset first, because slots such as isConnected follow g_fake without a check
    // and must be gone before it turns null.
    gameservices_reset();
    g_fake = nullptr;
}

// Matches plain leading text, so "net.send" finds both "net.sendNext" and "net.sendExit", and an
// empty prefix returns the whole log. The lines are copies and survive a later log.clear().
std::vector<std::string> FakeGameServices::calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : log)
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    return out;
}

// Values are stored as segmentWriteInt would store them, and those after the twelfth are dropped.
// The read index stays at the first value.
_UASegment* FakeGameServices::segment(int type, std::initializer_list<int> values) {
    _UASegment* seg = make_segment(type);
    _intarr* a = ints(seg);
    for (int v : values)
        if (a->data[kWrite] < kSlots)
            a->data[a->data[kWrite]++] = v;
    return seg;
}

// Null gives -1, so logging a missing segment prints "-1" instead of crashing.
int FakeGameServices::segmentType(_UASegment* segment) { return segment ? ints(segment)->data[kType] : -1; }

bool FakeGameServices::segmentHandled(_UASegment* segment) { return segment && ints(segment)->data[kHandled] != 0; }

}  // namespace kavro_test
