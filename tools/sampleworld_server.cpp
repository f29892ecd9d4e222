// The sample world's server script (see sampleworld_server.h).
#include "tools/sampleworld_server.h"

#include <climits>
#include <ctime>

namespace fixtures {

namespace sampleworld {

gameserver::Script server_script(const Files& files) {
    gameserver::Script script;
    for (const auto& f : files.server)
        script.files[f.first] = gameserver::ResourceFile{1, f.second};
    script.afterKey.push_back(
        gameserver::frame('A', gameserver::Seg(72).i32(0).i32(static_cast<int32_t>(std::time(nullptr))).data));
    // 74 answers the 73 whose request id leads its body: one point of
    // picture set 1, frame 0, type 1, level 3, lasting for ever, no owner.
    script.answers[73] = [](const gameserver::Bytes& body) -> std::vector<gameserver::Bytes> {
        if (body.size() < 4)
            return {};
        const int32_t id = static_cast<int32_t>(static_cast<uint32_t>(body[0]) << 24 | body[1] << 16 | body[2] << 8 |
                                                body[3]);
        gameserver::Seg reply(74);
        reply.i32(id).u16(1).i32(kOutMapOpenX).i32(kOutMapOpenY).utf("1,0").u8(1).u8(3).i32(INT32_MAX).i32(0);
        return {gameserver::frame('A', reply.data)};
    };
    // The town's NPC once the map has loaded: one record (instance id, value
    // A, kind, value B, image, value C, x, y), then what the world program
    // reads after the records: the NPC's animation set.
    script.answers[kSegMapLoaded] = [](const gameserver::Bytes&) -> std::vector<gameserver::Bytes> {
        gameserver::Seg npc(6);
        npc.u16(0).u16(1).i32(kNpcId).i32(0).u8(2).i32(0).u16(1).i32(0).i32(kNpcX).i32(kNpcY).utf(kNpcSet);
        return {gameserver::frame('A', npc.data)};
    };
    return script;
}

}  // namespace sampleworld

}  // namespace fixtures
