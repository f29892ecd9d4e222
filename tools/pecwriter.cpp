// 2D effect file writer.
#include "tools/pecwriter.h"

#include "tools/ctnwriter.h"

namespace fixtures {

// Writes an effect file front to back: header, animation name, then effects with their particle
// sets and parameters, with a count ahead of each list.
Bytes pec_write(const PecDesc& desc) {
    BeWriter w;
    w.u8(desc.header[0]).u8(desc.header[1]).u8(desc.header[2]);
    w.u8(desc.version);
    w.utf(desc.animationName);
    // An override of 0 still leaves the effects in the file.
    w.u8(desc.effectCount >= 0 ? desc.effectCount : static_cast<int>(desc.effects.size()));
    for (const PecEffectDesc& e : desc.effects) {
        w.u16(e.startTick).u16(e.endTick).u8(static_cast<int>(e.sets.size()));
        for (const PecParticleSetDesc& s : e.sets) {
            // The order of this list is the file layout; moving a name moves its value.
            for (int v : {s.firstStart, s.unusedSecond, s.countRange, s.waveInterval, s.waves, s.x, s.y, s.xRange,
                          s.yRange, s.animateIndex, s.pathLength, s.pathLengthRange, s.countPerWave})
                w.u16(v);
            w.utf(s.pathKind);
            w.u8(static_cast<int>(s.params.size()));
            for (int32_t p : s.params)
                w.u32(static_cast<uint32_t>(p));
        }
    }
    return w.take();
}

}  // namespace fixtures
