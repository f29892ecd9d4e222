// Fuzzes the older unit list and the building record read into real NPCs:
// any payload makes whole entries only, each NPC is registered once, and
// everything made is released when the registry is emptied.
#include <cstdint>
#include <cstdlib>

#include "cpci/threads/monitor.h"
#include "game/base/gameconfigex.h"
#include "game/world/gamekinds.h"
#include "game/base/objectex.h"
#include "game/world/tools.h"
#include "framework/global.h"
#include "kavro/sprite/spritemanager.h"
#include "kavro/sprite/spriteservices.h"
#include "kavro/ua/uasegment.h"
#include "lib/vector.h"

namespace {

SpriteManager* g_registry = nullptr;

void check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        GLOBAL = new CGlobal();
        GLOBAL->monitor = synchronized_create();
        GLOBAL->objectFreeFuncPtr = objectex_free;
        GAME_CONFIG = new GameConfigEx();
        g_registry = new SpriteManager();
        SPRITE_SERVICES.spriteManager = [] { return g_registry; };
        gamesprite_install_ops();
        gamesprites_install();
        return true;
    }();
    (void)ready;
    if (size > 1 << 20)
        return 0;
    _UASegment* segment = UASegment_create_received(data, static_cast<int>(size));
    if (!segment)
        return 0;
    const int made = tools_recvMultiUnitView(segment);
    // An entry takes at least 23 bytes.
    check(made <= static_cast<int>(size) / 23);
    check(vector_size(g_registry->spriteList()) <= made);
    UASegment_reset(segment);
    _gamenpc* npc = gamenpc_createGameNpc(0, -5);
    gamenpc_recBuildInfo(npc, segment);
    check(npc->buildFlag == (npc->buildValue != 0 ? 1 : 0));
    object_free(&npc->base.base.base.head);
    object_free(&segment->head);
    g_registry->Clear();
    return 0;
}
