// Writes the decoding fuzzer's seed corpus: well-formed texts in each form,
// UTF-16 in both byte orders, and the malformed UTF-8 shapes the decoder
// defines (stray continuations, long leads, overlong and cut forms). The
// first byte of each file is the start offset byte.
#include <cstdio>
#include <string>
#include <vector>

#include "lib/string.h"

namespace {

void save(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> file = {0};
    file.insert(file.end(), bytes.begin(), bytes.end());
    std::string path = dir + "/" + name;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
}

// The text's bytes in one encoding, made by our own encoder.
std::vector<uint8_t> encoded(const std::vector<uint16_t>& units, int encoding) {
    _wstring* s = string_create2(units.data(), static_cast<int>(units.size()));
    _bytearr* a = string_to_bytes(s, encoding);
    std::vector<uint8_t> out(reinterpret_cast<uint8_t*>(a->data), reinterpret_cast<uint8_t*>(a->data) + a->length);
    object_free(&a->head);
    object_free(&s->head);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    std::string dir = argv[1];
    const std::vector<uint16_t> mixed = {'a', 'Z', 0, 0xE9, 0x7FF, 0x800, 0x4E2D, 0x6587, 0xD83D, 0xDE00, 0xFFFF};
    save(dir, "mixed_utf8", encoded(mixed, STRING_UTF8));
    save(dir, "mixed_utf16be", encoded(mixed, STRING_UTF16BE));
    save(dir, "mixed_utf16le", encoded(mixed, STRING_UTF16LE));
    save(dir, "ascii", encoded({'r', 'e', 's', '/', 'm', 'a', 'p', '.', 'p', 'n', 'g'}, STRING_UTF8));
    save(dir, "stray_continuations", {0x80, 'a', 0xBF, 0xBF, 'b'});
    save(dir, "long_leads", {0xF0, 0x9F, 0x98, 0x80, 0xF8, 0x88, 0xFC, 0xFE, 0xFF});
    save(dir, "overlong", {0xC0, 0x80, 0xE0, 0x80, 0x80, 0xC1, 0xBF});
    save(dir, "bad_continuations", {0xC3, 0x28, 0xE4, 0x41, 0x42});
    save(dir, "cut_three", {'x', 0xE4, 0xB8});
    save(dir, "cut_two", {'x', 0xC3});
    save(dir, "surrogates", {0xED, 0xA0, 0x80, 0xED, 0xBF, 0xBF});
    return 0;
}
