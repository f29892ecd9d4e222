// Seed corpus for the LZW expander: our own compressor's output for text,
// runs, random bytes and enough data to fill the dictionary.
#include <cstdio>
#include <string>
#include <vector>

#include "lib/lzw.h"

namespace {

// Takes over packed and frees it even when the file cannot be opened. A null packed writes
// nothing, yet its number is already used up, so the seed names may have gaps.
void save(const std::string& dir, int n, _bytearr* packed) {
    if (!packed)
        return;
    std::FILE* f = std::fopen((dir + "/seed" + std::to_string(n)).c_str(), "wb");
    if (f) {
        std::fwrite(packed->data, 1, static_cast<size_t>(packed->length), f);
        std::fclose(f);
    }
    object_free(&packed->head);
}

// The caller must free the array returned. The cast to int8_t keeps each byte's bit pattern.
_bytearr* bytes_of(const std::vector<uint8_t>& v) {
    _bytearr* a = bytearr_create(static_cast<int>(v.size()));
    for (size_t i = 0; i < v.size(); ++i)
        a->data[i] = static_cast<int8_t>(v[i]);
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    std::vector<std::vector<uint8_t>> inputs;
    std::string text = "a stretch of text that repeats, a stretch of text that repeats again";
    inputs.emplace_back(text.begin(), text.end());
    inputs.emplace_back(300, 'x');
    std::vector<uint8_t> random(2000);
    uint32_t s = 12345;
    for (uint8_t& b : random) {
        // The fixed start value makes every run write the same seed. The byte comes from bits 16
        // to 23, since the low bits of such a generator repeat after short periods.
        s = s * 1103515245u + 12345u;
        b = static_cast<uint8_t>(s >> 16);
    }
    inputs.push_back(random);
    std::vector<uint8_t> full(20000);
    // Squares give uneven steps: i = 100 gives 10000 >> 3 = 1250, cut to the byte 226.
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = static_cast<uint8_t>((i * i) >> 3);
    inputs.push_back(full);
    int n = 0;
    for (const auto& in : inputs) {
        _bytearr* a = bytes_of(in);
        save(argv[1], n++, lzw_compress(a));
        object_free(&a->head);
    }
    return 0;
}
