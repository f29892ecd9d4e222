// Writes the game-call target's seed corpus: the calls the sample world's
// programs make, then sequences over every block of the range with small
// numbers, large ones and objects earlier calls made as arguments.
#include <random>
#include <string>
#include <vector>

#include "fuzz/gamecalls/calls.h"
#include "tools/seedfile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Argument words: {shift or 0x80 | pool slot, value}.
struct Word {
    int first;
    int value;
};

void record(Bytes& out, int number, std::initializer_list<Word> args) {
    const int n = number - kGameCallFirst;
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
    int k = 0;
    for (const Word& w : args) {
        out.push_back(static_cast<uint8_t>(w.first));
        out.push_back(static_cast<uint8_t>(w.value >> 8));
        out.push_back(static_cast<uint8_t>(w.value));
        ++k;
    }
    for (; k < 6; ++k)
        out.insert(out.end(), {0, 0, 0});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    bool ok = true;
    const int used[] = {0x3011, 0x3092, 0x3302, 0x3303, 0x3316, 0x3327, 0x3329, 0x3330, 0x3401, 0x500D,
                        0x5095, 0x5096, 0x50C5, 0x50D8, 0x5101, 0x5110, 0x5111, 0x5113, 0x5698, 0x6000,
                        0x6001, 0x6024};
    Bytes sample;
    for (int number : used)
        record(sample, number, {{0, 1}, {0x80, 0}, {0, 2}, {16, 3}});
    ok = fixtures::write_seed(dir, "sample", sample) && ok;
    // Large words, as float bits and coordinates far outside the map.
    Bytes large;
    for (int number : {0x6024, 0x6000, 0x6001, 0x5110, 0x5111, 0x3092})
        record(large, number, {{16, 0x7F7F}, {20, -1}, {31, 1}, {16, 0x4F00}, {0, 32767}, {0, -32768}});
    ok = fixtures::write_seed(dir, "large", large) && ok;
    std::mt19937 rng(11);
    for (int s = 0; s < 10; ++s) {
        Bytes seq;
        const int block = 0x2000 + 0x800 * s;
        for (int i = 0; i < 32; ++i) {
            const int number = block + static_cast<int>(rng() % 0x240);
            record(seq, number,
                   {{static_cast<int>(rng() % 2 ? 0x80 | rng() % kGameCallPool : 0), static_cast<int>(rng() % 8)},
                    {0, static_cast<int>(rng() % 64)},
                    {static_cast<int>(rng() % 2 ? 0x80 | rng() % kGameCallPool : 0), static_cast<int>(rng() % 4)},
                    {static_cast<int>(rng() % 3 ? 0 : 16), static_cast<int>(rng() % 100)}});
        }
        ok = fixtures::write_seed(dir, "block" + std::to_string(s), seq) && ok;
    }
    return ok ? 0 : 1;
}
