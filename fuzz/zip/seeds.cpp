// Seed corpus for the ZIP reader's fuzz target: small archives of every
// layout the writer makes.
#include <string>

#include "tools/gzipwriter.h"
#include "tools/zipwriter.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    using fixtures::ZipEntry;
    using fixtures::ZipOptions;
    // 0 is a stored entry and 8 a deflated one. The list also covers a directory entry and a
    // deflated entry with no content.
    const std::vector<ZipEntry> entries = {
        {"a.txt", fixtures::sample_text(300), 0},
        {"b.map", fixtures::sample_map(600), 8},
        {"dir/", {}, 0},
        {"dir/c", {1, 2, 3}, 8, true},
        {"empty", {}, 8},
    };
    const ZipOptions options[] = {
        {},
        {{}, "", true},
        {std::vector<uint8_t>(64, 0x4D), "a comment", false},
        {std::vector<uint8_t>(16, 0), "", true},
    };
    int n = 0;
    for (const ZipOptions& o : options) {
        // Counts 1, 3 and 5 take ever longer prefixes of the list, the last one all of it. With
        // four option sets that makes seed0 to seed11.
        for (size_t count = 1; count <= entries.size(); count += 2) {
            std::vector<ZipEntry> some(entries.begin(), entries.begin() + count);
            // The first failed write ends the program with status 1.
            if (!fixtures::write_file(std::string(argv[1]) + "/seed" + std::to_string(n++), fixtures::zip_write(some, o)))
                return 1;
        }
    }
    return 0;
}
