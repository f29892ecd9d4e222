// Writes the segment reader fuzzer's seed corpus: segments made with the
// codec's own writers (every field kind, both string forms, lists), each
// behind the fuzzer's op list.
#include <cstdio>
#include <string>
#include <vector>

#include "kavro/ua/uasegment.h"
#include "lib/streams.h"
#include "lib/string.h"

namespace {

void save(const std::string& dir, const char* name, const std::vector<uint8_t>& ops, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> file = {static_cast<uint8_t>(ops.size())};
    file.insert(file.end(), ops.begin(), ops.end());
    file.insert(file.end(), body.begin(), body.end());
    std::string path = dir + "/" + name;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
}

std::vector<uint8_t> bytes_of(_UASegment* s) {
    _bytearr* a = UASegment_ToByteArray(s);
    std::vector<uint8_t> b(reinterpret_cast<uint8_t*>(a->data), reinterpret_cast<uint8_t*>(a->data) + a->length);
    object_free(&a->head);
    object_free(&s->head);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    std::string dir = argv[1];
    // Ops: 0 boolean, 1 byte, 3 short, 4 int, 5 bytes, 6 bytes2 (width in the
    // high nibble), 7 booleans, 8 shorts, 9 ints, 10 string, 11 strings,
    // 12 reset, 13 cipher view.
    _wstring* abc = string_create4("abc");
    _wstring* cjk = string_create4("\xE4\xB8\xAD\xE6\x96\x87 text");

    _UASegment* s = UASegment_create1(101);
    UASegment_writeString(s, abc);
    UASegment_writeInt(s, 3);
    _bytearr* body = bytearr_create(40);
    UASegment_writeBytes(s, body);
    save(dir, "whole_resource", {10, 4, 5, 13}, bytes_of(s));

    s = UASegment_create1(99);
    UASegment_writeString(s, cjk);
    UASegment_writeInt(s, 1);
    UASegment_writeInt(s, 2);
    UASegment_writeInt(s, 1);
    UASegment_writeBytes(s, body);
    save(dir, "resource_part", {10, 4, 4, 4, 5, 12, 10}, bytes_of(s));

    s = UASegment_create1(500);
    _intarr* ints = intarr_create(3);
    _shortarr* shorts = shortarr_create(2);
    _booleanarr* flags = booleanarr_create(4);
    _objectarr* strings = objectarr_create(2);
    objectarr_set(strings, 0, &abc->head);
    objectarr_set(strings, 1, &cjk->head);
    UASegment_writeBooleans(s, flags);
    UASegment_writeShorts(s, shorts);
    UASegment_writeInts(s, ints);
    UASegment_writeStrings(s, strings);
    UASegment_writeByte(s, 2);
    UASegment_writeByte(s, 0);
    UASegment_writeByte(s, 7);
    save(dir, "lists", {7, 8, 9, 11, 0x26, 13}, bytes_of(s));

    // A UTF-16 form string: top bit set, byte count, big-endian units.
    save(dir, "utf16_string", {10, 10, 1}, {0, 1, 0x80, 4, 0, 'h', 0, 'i', 0, 2, 'o', 'k'});
    save(dir, "session_key", {5, 4}, {0x75, 0x33, 0, 0, 0, 3, 1, 2, 3, 0, 0, 0, 4});

    for (void* o : {(void*)abc, (void*)cjk, (void*)body, (void*)ints, (void*)shorts, (void*)flags, (void*)strings})
        object_free(static_cast<_object*>(o));
    return 0;
}
