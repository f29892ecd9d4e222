// Fixture writer for 2D effect files (".pec"): the header, the animation
// name and effects of particle sets with their path kinds and parameters.
// Written from the file layout, not from the reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/gzipwriter.h"

namespace fixtures {

struct PecParticleSetDesc {
    int firstStart = 0;
    int unusedSecond = 0;  // the second value: written, never used
    int countRange = 0;
    int waveInterval = 0;
    int waves = 1;
    int x = 0, y = 0;
    int xRange = 0, yRange = 0;
    int animateIndex = 0;
    int pathLength = 1;
    int pathLengthRange = 0;
    int countPerWave = 1;  // the thirteenth value
    std::string pathKind = "StayPath";
    std::vector<int32_t> params;
};

struct PecEffectDesc {
    int startTick = 0;
    int endTick = -1;
    std::vector<PecParticleSetDesc> sets;
};

struct PecDesc {
    uint8_t header[3] = {'P', 'E', 'C'};
    int version = 1;
    std::string animationName = "spark.ctn";
    std::vector<PecEffectDesc> effects;
    int effectCount = -1;  // >= 0: written instead of effects.size()
};

Bytes pec_write(const PecDesc& desc);

}  // namespace fixtures
