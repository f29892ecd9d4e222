// Seed corpus for the 2D effect file reader: files with every path kind,
// waves, ranges and end ticks, made by our own writer.
#include <cstdio>
#include <string>

#include "tools/pecwriter.h"
#include "tools/seedfile.h"

using namespace fixtures;

namespace {

void save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    fixtures::write_seed(dir, name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    // Each row pairs a path name with its own number of parameters, from none for StayPath to ten
    // for fire_Helix2Path.
    const struct {
        const char* kind;
        std::vector<int32_t> params;
    } kinds[] = {
        {"StayPath", {}},
        {"LinePath", {300, 50, 10, 9000, 1500}},
        {"HelixPath", {200, 5, 30, 4500, 900}},
        {"fire_Helix2Path", {1000, 20, 1, 0, 300, 1500, 10, 40, 2, 100}},
        {"ParabolaPath", {250, 40, -5, 30, 60, 20}},
        {"SinusoidPath", {800, 10, 12, 3, 1, 5, 9000, 300}},
        {"FirePath", {300, 100, 150, 40, 120, 5, 30}},
        {"UnknownPath", {1, 2, 3}},
    };
    PecDesc all;
    int n = 0;
    for (const auto& k : kinds) {
        PecEffectDesc e;
        e.startTick = n;
        // Odd rows end at tick 30 and even rows get -1, so both forms occur. Row 3, for example,
        // has startTick 3, endTick 30 and firstStart 3.
        e.endTick = n % 2 ? 30 : -1;
        PecParticleSetDesc s;
        s.firstStart = n;
        s.countPerWave = 3;
        s.countRange = 2;
        s.waves = 3;
        s.waveInterval = 4;
        s.x = 1000;
        s.y = -500;
        s.xRange = 200;
        s.yRange = 100;
        s.pathLength = 12;
        s.pathLengthRange = 4;
        s.pathKind = k.kind;
        s.params = k.params;
        e.sets = {s};
        PecDesc one;
        // Each effect is written alone under its kind's name, as in kind_LinePath, and also
        // collected in all, where the start ticks run from 0 to 7.
        one.effects = {e};
        save(dir, std::string("kind_") + k.kind, pec_write(one));
        all.effects.push_back(e);
        ++n;
    }
    save(dir, "all_kinds", pec_write(all));
    // Covers a file whose effect list is empty.
    save(dir, "empty", pec_write(PecDesc()));
    return 0;
}
