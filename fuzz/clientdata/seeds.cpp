// Seed corpus for the local index reader: indexes of a few sizes, one cut
// short and one with a count larger than its records.
#include <cstdio>
#include <string>

#include "tools/ctnwriter.h"
#include "tools/seedfile.h"

namespace {

void save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    fixtures::write_seed(dir, name, bytes);
}

fixtures::Bytes index(int records, int announced) {
    fixtures::BeWriter w;
    w.u32(static_cast<uint32_t>(announced));
    for (int i = 0; i < records; ++i)
        w.utf("res" + std::to_string(i) + ".png").u32(static_cast<uint32_t>(i * 3)).u32(static_cast<uint32_t>(i * 100));
    return w.take();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    save(dir, "empty", index(0, 0));
    save(dir, "one", index(1, 1));
    save(dir, "ten", index(10, 10));
    fixtures::Bytes cut = index(4, 4);
    cut.resize(cut.size() - 3);
    save(dir, "cut", cut);
    save(dir, "overcount", index(2, 1000000));
    return 0;
}
