// Writes the system-call target's seed corpus: call sequences that make one
// object of each kind and then use them with each other's calls.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fuzz/syscalls/calls.h"

namespace {

void record(std::vector<uint8_t>& out, int family, int call, std::initializer_list<int> args) {
    out.push_back(static_cast<uint8_t>(family));
    out.push_back(static_cast<uint8_t>(call));
    int k = 0;
    for (int a : args) {
        // Negative values name pool objects (-1 the first), others numbers.
        out.push_back(static_cast<uint8_t>(a < 0 ? 0x80 | (-a - 1) : 0));
        out.push_back(static_cast<uint8_t>((a >= 0 ? a : 0) >> 8));
        out.push_back(static_cast<uint8_t>(a >= 0 ? a : 0));
        ++k;
    }
    for (; k < 6; ++k)
        out.insert(out.end(), {0, 0, 0});
}

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    std::string dir = argv[1];
    // Pool order: int box, int array, string, output stream, segment, vector,
    // sorted table, plain table.
    std::vector<uint8_t> base;
    record(base, 0, 0x22, {5});
    record(base, 0, 0x30, {4});
    record(base, 0, 0x19, {1234});
    record(base, 2, 0x03, {});
    record(base, 3, 0x00, {500, 1});
    record(base, 4, 0x00, {});
    record(base, 5, 0x01, {});
    record(base, 5, 0x00, {});
    bool ok = write(dir + "/make", base);
    std::mt19937 rng(3);
    for (int s = 0; s < 8; ++s) {
        std::vector<uint8_t> seq = base;
        for (int i = 0; i < 24; ++i) {
            int family = static_cast<int>(rng() % kFuzzFamilyCount);
            int call = static_cast<int>(rng() % kFuzzFamilies[family][1]);
            std::initializer_list<int> args = {-static_cast<int>(rng() % 8) - 1, static_cast<int>(rng() % 4),
                                               -static_cast<int>(rng() % 8) - 1, static_cast<int>(rng() % 3)};
            record(seq, family, call, args);
        }
        ok = write(dir + "/mixed" + std::to_string(s), seq) && ok;
    }
    // Vector sorts over boxes with the script comparator (function 0).
    std::vector<uint8_t> sort = base;
    for (int i = 0; i < 6; ++i)
        record(sort, 4, 0x02, {-6, -1});
    record(sort, 4, 0x08, {-6, 0, 6, 0});
    ok = write(dir + "/sort", sort) && ok;
    return ok ? 0 : 1;
}
