// Particle stepping: 100,000 live particles in ten effects over every emitter
// type, advanced by one 40 ms tick per iteration through the manager (ages,
// expires, moves and re-emits through the systems' lists, emitters and scene
// nodes), against a flat structure-of-arrays loop doing the same arithmetic
// on the same number of particles: the same ageing and motion, and the same
// placement, direction, speed and life draws for every particle that expires
// and is emitted again. Reported per particle stepped.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "particles/core/Effect.h"
#include "particles/maths/Math.h"
#include "particles/core/ParticleEmitter.h"
#include "particles/core/ParticleSystem.h"
#include "particles/core/ParticleSystemManager.h"
#include "particles/maths/Quaternion.h"
#include "bench/services_main.h"

namespace {

constexpr int kGroups = 10;
// Serves as the quota of each system and as the size of each group's block in the flat arrays, so
// both sides have 100,000 slots.
constexpr int kPerGroup = 10000;
constexpr float kTick = 0.04f;
constexpr float kLife = 2.0f;
// 4900 a second over a 2 s life keeps about 9800 of the 10,000 places in use, and comes to 196 new
// particles per tick.
constexpr float kRate = 4900.0f;  // a little under quota / life, so it stays full

// The position in this list is the group number that configure() and respawn() branch on.
// Reordering it means changing both, or the flat loop would no longer do the work of the matching
// emitter.
const char* kTypes[kGroups] = {"Point", "Box", "Ellipsoid", "Cylinder", "Ring",
                               "HollowEllipsoid", "PolarEmitter", "PolarEmitter", "Box", "Point"};

// Applies the rate, life, speed and direction shared by all groups, then the extras that set apart
// groups using the same emitter type. The figures are repeated as constants in respawn() and have
// to be changed together.
void configure(ParticleEmitter* e, int group) {
    e->setEmissionRate(kRate);
    e->setTimeToLive(kLife);
    e->setParticleVelocity(20.0f, 40.0f);
    e->setDirection(Vector3(0, 1, 0));
    if (group == 6) {
        e->setParameter("use_polar_step", "true");
        e->setParameter("radius_start", "10");
        e->setParameter("phi_step", "7");
        e->setParameter("theta_start", "90");
    } else if (group == 7) {
        e->setParameter("radius_start", "5");
        e->setParameter("radius_end", "50");
        e->setParameter("theta_end", "180");
        e->setParameter("phi_end", "360");
    } else if (group == 8) {
        e->setAngle(Radian(0.3f));
    } else if (group == 9) {
        e->setColour(ColourValue(1, 0, 0, 1), ColourValue(0, 0, 1, 1));
    }
}

void BM_ParticleStep_Ours(benchmark::State& state) {
    srand48(42);
    ParticleSystemManager* mgr = ParticleSystemManager::getSingletonPtr();
    std::vector<Effect*> effects;
    for (int g = 0; g < kGroups; ++g) {
        std::string name = "bench" + std::to_string(g);
        // The template is fully set up before createEffect asks for it by the same name. Its very
        // late end time keeps emission going for the whole run.
        ParticleSystem* t = mgr->createTemplate(name);
        t->setStartTime(0.0f);
        t->setEndTime(1e9f);
        t->setParticleQuota(kPerGroup);
        configure(t->addEmitter(kTypes[g]), g);
        Effect* e = mgr->createEffect(name);
        e->setPosition(Vector2(100.0f + g * 30.0f, 200.0f));
        effects.push_back(e);
    }
    for (int i = 0; i < 100; ++i)  // 4 s: every system full and cycling
        mgr->update(kTick);
    // Counted once, after the warm-up of two full lifetimes, and used as the divisor for every
    // timed step. This relies on the number staying nearly level while particles expire and are
    // emitted again.
    long live = 0;
    for (Effect* e : effects)
        live += e->getSystem()->getNumParticles();
    for (auto _ : state)
        mgr->update(kTick);
    state.counters["particles"] = static_cast<double>(live);
    state.counters["ns_per_particle"] = benchmark::Counter(
        static_cast<double>(live), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ParticleSystemManager::freeInstance();
}

// The same work on plain arrays.
struct Flat {
    // One slot per particle, in ten consecutive blocks. kind holds the group of a slot, while
    // polarPhi and remainder hold state that belongs to a group and lasts from tick to tick.
    std::vector<float> px, py, pz, dx, dy, dz, ttl, total, r, g, b, a;
    std::vector<unsigned char> kind;
    float polarPhi[kGroups] = {};
    float remainder[kGroups] = {};
    void resize(size_t n) {
        for (auto* v : {&px, &py, &pz, &dx, &dy, &dz, &ttl, &total, &r, &g, &b, &a})
            v->assign(n, 0.0f);
        kind.assign(n, 0);
    }
};

// What an emitter of the group does for one new particle.
inline void respawn(Flat& f, size_t i, int group, const Quaternion& orient, const Vector3& origin) {
    // Local position first. Groups 0 and 9 are points and take the default branch, which leaves
    // the origin.
    Vector3 p(0, 0, 0);
    switch (group) {
        case 1:
        case 8:
            p = Vector3(Math::SymmetricRandom() * 50, Math::SymmetricRandom() * 50, Math::SymmetricRandom() * 50);
            break;
        // Draws points in a cube until one lies inside the unit sphere, which gives an even spread
        // over the volume. About 52 in 100 draws are accepted, so the number of random calls
        // varies.
        case 2: {
            float x, y, z;
            do {
                x = Math::SymmetricRandom();
                y = Math::SymmetricRandom();
                z = Math::SymmetricRandom();
            } while (x * x + y * y + z * z > 1.0f);
            p = Vector3(x * 50, y * 50, z * 50);
            break;
        }
        // Only x and y are tested, so the cross-section is round while z stays even along the full
        // length. About 79 in 100 draws are accepted.
        case 3: {
            float x, y, z;
            do {
                x = Math::SymmetricRandom();
                y = Math::SymmetricRandom();
                z = Math::SymmetricRandom();
            } while (x * x + y * y > 1.0f);
            p = Vector3(x * 50, y * 50, z * 50);
            break;
        }
        // Each axis gets its own factor between 0.5 and 1, which keeps the middle of the ring
        // empty.
        case 4: {
            float al = Math::RangeRandom(0, Math::TWO_PI), ra = Math::RangeRandom(0.5f, 1), rb = Math::RangeRandom(0.5f, 1);
            float c = Math::SymmetricRandom();
            p = Vector3(ra * sinf(al) * 50, rb * cosf(al) * 50, c * 50);
            break;
        }
        case 5: {
            float al = Math::RangeRandom(0, Math::TWO_PI), be = Math::RangeRandom(0, Math::PI);
            float ra = Math::RangeRandom(0.5f, 1), rb = Math::RangeRandom(0.5f, 1), rc = Math::RangeRandom(0.5f, 1);
            p = Vector3(ra * cosf(al) * sinf(be) * 50, rb * sinf(al) * sinf(be) * 50, rc * cosf(be) * 50);
            break;
        }
        // Steps around a circle instead of drawing at random. The angle is used before it is
        // advanced by 7 degrees, and it wraps at 360: after 357 comes 4.
        case 6: {
            float t = 90 * Math::fDeg2Rad, ph = f.polarPhi[group] * Math::fDeg2Rad;
            f.polarPhi[group] = fmodf(f.polarPhi[group] + 7, 360);
            p = Vector3(10 * sinf(t) * cosf(ph), 10 * sinf(t) * sinf(ph), 10 * cosf(t));
            break;
        }
        case 7: {
            float t = Math::RangeRandom(0, 180) * Math::fDeg2Rad, ph = Math::RangeRandom(0, 360) * Math::fDeg2Rad;
            float rr = Math::RangeRandom(5, 50);
            p = Vector3(rr * sinf(t) * cosf(ph), rr * sinf(t) * sinf(ph), rr * cosf(t));
            break;
        }
        default:
            break;
    }
    Vector3 d(0, 1, 0);
    // Tilts the direction within a cone. The first rotation turns a vector perpendicular to d by a
    // random angle around it, giving a random tilt axis; the second turns d about that axis by up
    // to 0.3 radians. The start vector (0, 0, -1) must stay perpendicular to d.
    if (group == 8) {
        Quaternion q;
        q.FromAngleAxis(Radian(Math::UnitRandom() * Math::TWO_PI), d);
        Vector3 up = q * Vector3(0, 0, -1);
        q.FromAngleAxis(Radian(Math::UnitRandom() * 0.3f), up);
        d = q * d;
    }
    // Red and blue are drawn separately, matching the colour range set for this group. Other
    // groups leave their colour arrays untouched.
    if (group == 9) {
        f.r[i] = Math::UnitRandom();
        f.g[i] = 0;
        f.b[i] = Math::UnitRandom();
        f.a[i] = 1;
    }
    // Scales the unit direction to a speed between 20 and 40. Position and direction are then both
    // rotated, but only the position is moved by the origin.
    d = d * (Math::UnitRandom() * 20.0f + 20.0f);
    p = orient * p + origin;
    d = orient * d;
    f.px[i] = p.x;
    f.py[i] = p.y;
    f.pz[i] = p.z;
    f.dx[i] = d.x;
    f.dy[i] = d.y;
    f.dz[i] = d.z;
    f.ttl[i] = f.total[i] = kLife;
}

void BM_ParticleStep_Base(benchmark::State& state) {
    srand48(42);
    // Sets up the maths tables used by the random placement; free_table at the end is its
    // counterpart.
    Math::init(4096);
    Flat f;
    const size_t n = size_t(kGroups) * kPerGroup;
    f.resize(n);
    Quaternion orient;
    // A real rotation of 30 degrees, so the quaternion products in respawn() act on values that
    // change.
    orient.FromAngleAxis(Radian(30.0f * Math::fDeg2Rad), Vector3::UNIT_X);
    Vector3 origin(0, 0, 0);
    for (size_t i = 0; i < n; ++i) {
        f.kind[i] = static_cast<unsigned char>(i / kPerGroup);
        respawn(f, i, f.kind[i], orient, origin);
        // Has to follow respawn(), which sets a full life. Spreading the ages avoids a whole group
        // expiring in one tick: slot 2500 of a group starts with 0.5 s left.
        f.ttl[i] = kLife * static_cast<float>(i % kPerGroup) / kPerGroup;  // staggered ages
    }
    // The expected number in steady state, 4900 * 2 * 10 = 98,000, rather than the 100,000 slots,
    // since some of them are waiting to be emitted again.
    long live = static_cast<long>(static_cast<double>(kRate) * kLife * kGroups);
    for (auto _ : state) {
        const float e = kTick;
        int budget[kGroups];
        for (int gi = 0; gi < kGroups; ++gi) {
            // Whole particles due in this tick. The fraction is carried over, so a demand of 10.6
            // would emit 10 now and add 0.6 to the next tick, and the average rate is kept.
            float rq = kRate * e + f.remainder[gi];
            budget[gi] = static_cast<int>(rq);
            f.remainder[gi] = rq - budget[gi];
        }
        for (size_t i = 0; i < n; ++i) {
            // A particle with exactly one tick left is aged to zero and expires on the next pass.
            // A waiting slot holds -1, so it passes this test on each tick until its group has
            // budget again.
            if (e > f.ttl[i]) {
                int gi = f.kind[i];
                if (budget[gi] > 0) {
                    // The new particle falls through to the motion below, so it moves one tick at
                    // once but keeps its full life. A slot without budget skips the motion.
                    --budget[gi];
                    respawn(f, i, gi, orient, origin);
                } else {
                    f.ttl[i] = -1.0f;  // waits on the free list
                    continue;
                }
            } else {
                f.ttl[i] -= e;
            }
            f.px[i] += f.dx[i] * e;
            f.py[i] += f.dy[i] * e;
            f.pz[i] += f.dz[i] * e;
        }
        benchmark::DoNotOptimize(f.px.data());
        benchmark::ClobberMemory();
    }
    state.counters["particles"] = static_cast<double>(live);
    state.counters["ns_per_particle"] = benchmark::Counter(
        static_cast<double>(live), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    Math::free_table();
}

BENCHMARK(BM_ParticleStep_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticleStep_Base)->Unit(benchmark::kMillisecond);

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
