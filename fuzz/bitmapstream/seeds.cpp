// Seeds for the bitmap stream target: bitmaps of a few sizes as save writes
// them, the no-bitmap byte and a cut stream.
#include <string>
#include <vector>

#include "cpci/gl/GLTextures.h"
#include "lib/object.h"
#include "lib/streams.h"
#include "tools/zipwriter.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string dir = argv[1];
    int n = 0;
    for (int side : {1, 3, 16}) {
        _intarr* pixels = intarr_create(side * side);
        for (int i = 0; i < side * side; ++i)
            pixels->data[i] = static_cast<int32_t>(static_cast<uint32_t>(i) * 0x01020304u);
        CGLBitmapData bitmap(pixels, side, side);
        object_free(&pixels->head);
        _OutputStream* out = OutputStream_Create();
        bitmap.save(out);
        _bytearr* a = OutputStream_ToByteArray(out);
        std::vector<uint8_t> bytes(a->data, a->data + a->length);
        object_free(&a->head);
        OutputStream_Close(out);
        fixtures::write_file(dir + "/bitmap" + std::to_string(n++), bytes);
        bytes.resize(bytes.size() / 2);
        fixtures::write_file(dir + "/cut" + std::to_string(n++), bytes);
    }
    fixtures::write_file(dir + "/none", {0});
    return 0;
}
