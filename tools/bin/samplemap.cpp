// Writes a sample map package for the run command and the loopback game
// server's file folder: "<package>.pkg" with four landform sets, a
// map-object set and maps 0 to count - 1, each 40 x 30 tiles of 32 x 16
// pixels with blobs of landform, a few objects per layer and a collision
// grid walled round its edge.
//   samplemap DIR [--package N] [--maps COUNT]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/samplemaps.h"
#include "tools/zipwriter.h"
#include "jni/entry/services.h"

int main(int argc, char** argv) {
    engine_register_kinds();
    engine_services_install();
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: samplemap DIR [--package N] [--maps COUNT]\n");
        return 2;
    }
    const std::string dir = argv[1];
    int package = 1, maps = 2;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--package"))
            package = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--maps"))
            maps = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "samplemap: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (package < 0 || package > 0xFFFF || maps < 1 || maps > 16) {
        std::fprintf(stderr, "samplemap: the package is 0 to 65535 and the map count 1 to 16\n");
        return 2;
    }
    fixtures::SampleMapOptions options;
    options.package = package;
    options.maps = maps;
    const std::string path = dir + "/" + std::to_string(package) + ".pkg";
    if (!fixtures::write_file(path, fixtures::sample_map_package(options))) {
        std::fprintf(stderr, "samplemap: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}
