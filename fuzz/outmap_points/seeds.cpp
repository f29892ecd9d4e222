// Seed corpus for the resource-point reply reader: replies to the pending
// request with points of each picture form, a stale reply, negative and
// oversized counts, and replies cut inside an entry.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Wire {
    std::vector<uint8_t> b;
    explicit Wire(int type) { s16(type); }
    Wire& u8(int v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Wire& s16(int v) { return u8(v >> 8).u8(v); }
    Wire& s32(int v) { return s16(v >> 16).s16(v); }
    Wire& text(const std::string& s) {
        s16(static_cast<int>(s.size()));
        for (char c : s)
            u8(c);
        return *this;
    }
    Wire& point(int x, int y, const std::string& picture, int level, int end, int owner) {
        return s32(x).s32(y).text(picture).u8(1).u8(level).s32(end).s32(owner);
    }
};

void save(const std::string& dir, const std::string& name, std::vector<uint8_t> bytes, size_t cut = 0) {
    if (cut && cut < bytes.size())
        bytes.resize(bytes.size() - cut);
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    const int id = 1234;
    save(dir, "points", Wire(74).s32(id).s16(3).point(20, 21, "1,2", 3, 5000, 7).point(22, 22, "3", 4, 900, 8)
                            .point(1, 1, "", -1, 5000, 7).b);
    save(dir, "stale", Wire(74).s32(id - 1).s16(1).point(20, 21, "2,3", 3, 5000, 7).b);
    save(dir, "negative", Wire(74).s32(id).s16(-1).point(20, 21, "2,3", 3, 5000, 7).b);
    save(dir, "oversized", Wire(74).s32(id).s16(32767).point(20, 21, "0,9", 3, 5000, 7).b);
    save(dir, "cut", Wire(74).s32(id).s16(2).point(20, 21, "2,3", 3, 5000, 7).point(5, 5, "1,1", 2, 1, 1).b, 5);
    Wire many(74);
    many.s32(id).s16(20);
    for (int i = 0; i < 20; ++i)
        many.point(i, i, std::to_string(i % 5) + "," + std::to_string(i), i, 1000 + i, i % 3);
    save(dir, "many", many.b);
    return 0;
}
