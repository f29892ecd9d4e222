// Writes the sample world at build time: OUT/sampleworld.apk (the
// application package the desktop host serves files from) and OUT/server/
// (the files the loopback game server answers requests with).
//   sampleworld SCRIPTS_DIR OUT_DIR
#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "tools/sampleworld.h"
#include "tools/zipwriter.h"
#include "jni/entry/services.h"

int main(int argc, char** argv) {
    engine_register_kinds();
    engine_services_install();
    if (argc != 3) {
        std::fprintf(stderr, "usage: sampleworld SCRIPTS_DIR OUT_DIR\n");
        return 2;
    }
    const std::string out = argv[2];
    fixtures::sampleworld::Files files;
    try {
        files = fixtures::sampleworld::build(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sampleworld: %s\n", e.what());
        return 1;
    }
    mkdir(out.c_str(), 0755);
    mkdir((out + "/server").c_str(), 0755);
    bool ok = fixtures::write_file(out + "/sampleworld.apk", fixtures::sampleworld::package_zip(files));
    for (const auto& f : files.server)
        ok = ok && fixtures::write_file(out + "/server/" + f.first, f.second);
    if (!ok) {
        std::fprintf(stderr, "sampleworld: cannot write into %s\n", out.c_str());
        return 1;
    }
    return 0;
}
