// Writes the reader fuzzer's seed corpus: streams built with our own writer
// (numbers, both string forms, short and cut-off data), each behind the
// fuzzer's three-byte header and op list.
#include <cstdio>
#include <string>
#include <vector>

#include "lib/streams.h"

namespace {

// Lays a file out as the target reads it: op count, two zero window shifts (so the whole body is
// in view), ops, then stream bytes. The target takes the count modulo 32, so keep lists under 32
// ops. It also closes the stream, so callers must create a new one afterwards.
void save(const std::string& dir, const char* name, const std::vector<uint8_t>& ops, _OutputStream* body, int cut) {
    std::vector<uint8_t> file = {static_cast<uint8_t>(ops.size()), 0, 0};
    file.insert(file.end(), ops.begin(), ops.end());
    int n = OutputStream_Get_Pointer_Pos(body) - cut;
    file.insert(file.end(), body->buffer, body->buffer + (n > 0 ? n : 0));
    std::string path = dir + "/" + name;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    OutputStream_Close(body);
}

_wstring* text(const char* utf8) { return string_create4(utf8); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    std::string dir = argv[1];
    // Ops: 0 byte, 3 short, 5 int, 6 UTF, 7 UTF16, 8 read fully, 9 skip.
    _wstring* abc = text("abc");
    _wstring* cjk = text("\xE4\xB8\xAD\xE6\x96\x87 text");
    // 300 units need a length above 255 in both string forms, so both length bytes are used.
    _wstring* many = string_create0(300);
    for (int i = 0; i < 300; ++i)
        many->units[i] = static_cast<uint16_t>(0x41 + i % 26);

    _OutputStream* w = OutputStream_Create();
    OutputStream_Write_Int(w, 0x12345678);
    OutputStream_Write_Short(w, -2);
    OutputStream_Write_Byte(w, 0x80);
    OutputStream_Write_UTF(w, abc);
    OutputStream_Write_UTF16(w, cjk);
    save(dir, "numbers_and_strings", {5, 3, 0, 6, 7}, w, 0);

    w = OutputStream_Create();
    OutputStream_Write_UTF16(w, many);
    OutputStream_Write_UTF(w, many);
    save(dir, "long_forms", {7, 6}, w, 0);

    w = OutputStream_Create();
    OutputStream_Write_UTF(w, cjk);
    // The text takes 11 UTF-8 bytes; dropping three leaves eight behind a length that still says
    // 11.
    save(dir, "utf_cut", {6, 5}, w, 3);

    w = OutputStream_Create();
    OutputStream_Write_UTF16(w, many);
    // An odd cut leaves 499 of the 600 text bytes, ending in the middle of a unit.
    save(dir, "utf16_cut", {7, 0}, w, 101);

    w = OutputStream_Create();
    // Length 4, then an overlong two-byte zero and two lead bytes with no continuation.
    OutputStream_Write_Byte(w, 0x00);
    OutputStream_Write_Byte(w, 0x04);
    OutputStream_Write_Byte(w, 0xC0);
    OutputStream_Write_Byte(w, 0x80);
    OutputStream_Write_Byte(w, 0xF0);
    OutputStream_Write_Byte(w, 0xE4);
    save(dir, "utf_malformed", {6}, w, 0);

    w = OutputStream_Create();
    OutputStream_Append_Data(w, 40, 0x5A);
    // The target takes each op modulo 12 and its signed high nibble as argument: 0x98 is op 8 with
    // -7, giving Read_Fully -3 and -21.
    save(dir, "bulk", {0x98, 0x28, 0x79, 0x0B, 0x35}, w, 0);

    w = OutputStream_Create();
    OutputStream_Write_Short(w, 0x0102);
    OutputStream_Write_Byte(w, 3);
    // The int read finds only three bytes, returns -1 and moves nothing, so the short and the byte
    // still consume them.
    save(dir, "three_bytes", {5, 3, 1}, w, 0);

    object_free(&abc->head);
    object_free(&cjk->head);
    object_free(&many->head);
    return 0;
}
