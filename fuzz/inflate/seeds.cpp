// Seed corpus for the decoder's fuzz target: gzip members and raw streams
// of small samples at several levels and strategies, each prefixed with the
// form byte the target reads.
#include <zlib.h>

#include <cstdio>
#include <string>

#include "tools/gzipwriter.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    using fixtures::Bytes;
    const Bytes samples[] = {fixtures::sample_text(700), fixtures::sample_image(1500), fixtures::sample_map(900),
                             fixtures::sample_random(200), Bytes{}, Bytes(300, 'z')};
    int n = 0;
    for (const Bytes& s : samples) {
        for (int level : {0, 1, 6, 9}) {
            for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
                for (int form = 0; form < 3; ++form) {
                    Bytes body = form == 0 ? fixtures::gzip_compress(s, level, strategy, {{}, "seed", "", true})
                                           : fixtures::deflate_raw(s, level, strategy);
                    Bytes file(1, static_cast<uint8_t>(form));
                    file.insert(file.end(), body.begin(), body.end());
                    std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
                    FILE* f = std::fopen(path.c_str(), "wb");
                    if (!f)
                        return 1;
                    std::fwrite(file.data(), 1, file.size(), f);
                    std::fclose(f);
                }
            }
        }
    }
    return 0;
}
