// Fuzzes the readers of the server's sprite messages through the game
// world's packet slot and the farm message: any payload (type first) reads
// whole records only and drives the sprite actions with what it read.
#include <cstdint>
#include <cstdlib>

#include "game/world/gameworldex.h"
#include "kavro/ua/uasegment.h"

namespace {

int g_records = 0;

void check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static _GameWorld* world = [] {
        GAME_SPRITE_ACTIONS.createNpc = [](const GameNpcRecord&) -> _object* {
            ++g_records;
            return nullptr;
        };
        GAME_SPRITE_ACTIONS.createFarm = [](const GameFarmEntry& e) -> _object* {
            check(e.kind == 1 || (e.cropType == -1 && e.growth == -1));
            ++g_records;
            return nullptr;
        };
        GAME_SPRITE_ACTIONS.move = [](int, int x, int y) { check(x >= -32768 && x <= 32767 && y >= -32768 && y <= 32767); };
        GAME_SPRITE_ACTIONS.updateHpMp = [](int, int hp, int mp) { check(hp >= 0 && hp <= 255 && mp >= 0 && mp <= 255); };
        return GameWorldEx_create();
    }();
    if (size > 1 << 20)
        return 0;
    g_records = 0;
    _UASegment* segment = UASegment_create_received(data, static_cast<int>(size));
    if (!segment)
        return 0;
    world->processPacket(world, segment);
    // At most one record per 5 bytes whatever the counts say.
    check(g_records <= static_cast<int>(size) / 5 + 1);
    UASegment_reset(segment);
    g_records = 0;
    GameWorldEx_createFarm(GameWorldEx_of(world), segment);
    check(g_records <= static_cast<int>(size) / 5 + 1);
    object_free(&segment->head);
    return 0;
}
