// Seed corpus for the bundle reader: bundles of a few files, one whose
// last size runs past its data and one cut inside a name.
#include <cstdio>
#include <string>

#include "tools/ctnwriter.h"
#include "tools/seedfile.h"

namespace {

void save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    fixtures::write_seed(dir, name, bytes);
}

fixtures::Bytes bundle(int files, int lastSize) {
    fixtures::BeWriter w;
    w.utf("pack").u16(files);
    for (int i = 0; i < files; ++i) {
        fixtures::Bytes body(static_cast<size_t>(i + 1), static_cast<uint8_t>(i));
        int size = i + 1 == files && lastSize >= 0 ? lastSize : static_cast<int>(body.size());
        w.utf("f" + std::to_string(i) + ".ctn").u32(static_cast<uint32_t>(i)).u32(static_cast<uint32_t>(size));
        w.bytes(body);
    }
    return w.take();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    save(dir, "empty", bundle(0, -1));
    save(dir, "three", bundle(3, -1));
    save(dir, "overrun", bundle(2, 1000));
    fixtures::Bytes cut = bundle(2, -1);
    cut.resize(12);
    save(dir, "cut", cut);
    return 0;
}
