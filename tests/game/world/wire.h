// A received segment built field by field (big-endian), with the NPC
// record of the server's sprite messages; shared by the game world tests.
#pragma once

#include <cstdint>
#include <vector>

#include "kavro/ua/uasegment.h"

namespace game_test {

struct Wire {
    std::vector<uint8_t> b;
    explicit Wire(int type) { s16(type); }
    Wire& u8(int v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Wire& s16(int v) { return u8(v >> 8).u8(v); }
    Wire& s32(int v) { return s16(v >> 16).s16(v); }
    Wire& npc(int id, int a, int kind, int b2, int image, int c, int x, int y) {
        return s32(id).s32(a).u8(kind).s32(b2).s16(image).s32(c).s32(x).s32(y);
    }
    // A new received segment of these bytes.
    _UASegment* segment() const { return UASegment_create_received(b.data(), static_cast<int>(b.size())); }
};

}  // namespace game_test
