// Seed corpus for the JPEG input path: small grey and colour pictures made
// by our own encoder at a few sizes and qualities.
#include <cstdio>
#include <string>

#include "tools/jpegfixture.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    struct Kind {
        int width, height, components, quality;
    } kinds[] = {{8, 8, 1, 90}, {16, 8, 3, 75}, {17, 5, 3, 95}, {1, 1, 1, 50}, {33, 20, 3, 30}};
    int n = 0;
    for (const Kind& k : kinds) {
        fixtures::Bytes jpeg = fixtures::jpeg_encode(k.width, k.height, k.components,
                                                     fixtures::sample_jpeg_samples(k.width, k.height, k.components),
                                                     k.quality);
        std::FILE* f = std::fopen((std::string(argv[1]) + "/seed" + std::to_string(n++)).c_str(), "wb");
        if (!f)
            continue;
        std::fwrite(jpeg.data(), 1, jpeg.size(), f);
        std::fclose(f);
    }
    return 0;
}
