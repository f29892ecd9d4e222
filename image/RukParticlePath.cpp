// Motion paths: the parameter tables of the seven kinds and their point
// generators.
#include "image/RukParticlePath.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "image/MathUtils.h"
#include "lib/random.h"
#include "lib/string.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Truncation toward zero that stays defined for any double: parameters come
// from effect files, so a value may be out of int range or not a number.
int to_int(double v) {
    // NaN fails both range tests below, so it has to be caught first or it would reach the cast,
    // which is undefined for it.
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT_MAX;
    if (v <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(v);
}

// Callers do their sums in 64 bits and narrow here, so an overflow sticks at the int limit instead
// of wrapping: 2 x 2000000000 comes back as INT_MAX.
int clamp_int(int64_t v) {
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// A draw below 2 x range, with the doubled range held inside int.
int draw_twice(int range, _RUKINT64* random) {
    return Random_nextInt(random, clamp_int(2 * static_cast<int64_t>(range)));
}

// Centres the draw on zero: range 5 draws 0 to 9 and gives -5 to 4, so +range itself is not
// reached. A range of 0 or less takes nothing from the random sequence.
double draw_twice_minus(int range, _RUKINT64* random) {
    return range > 0 ? static_cast<double>(draw_twice(range, random)) - range : 0.0;
}

// Callers divide each product with these by 10000 to take the table's scale back out.
double sin_deg(int a) { return MathUtils::sin(a); }
double cos_deg(int a) { return MathUtils::cos(a); }

// The points array; null when it cannot be made (count beyond any array).
class Points {
public:
    // A negative count becomes an empty array, so a generator's loop simply does not run.
    explicit Points(int count) : arr_(objectarr_create(count > 0 ? count : 0)) {}
    bool ok() const { return arr_ != nullptr; }
    int count() const { return arr_ ? arr_->length : 0; }
    // Needs ok() and an index below count(); neither is checked here. On false the slot is
    // untouched and the caller must drop() the partly filled array.
    bool set(int i, int x, int y) {
        _intarr* pt = intarr_create(2);
        if (!pt)
            return false;
        pt->data[0] = x;
        pt->data[1] = y;
        arr_->data[i] = &pt->head;
        return true;
    }
    // Hands the array to the caller. There is no destructor, so once ok() holds, a generator has
    // to leave through either take() or drop(), and not both.
    _objectarr* take() { return arr_; }
    void drop() {
        object_free(&arr_->head);
        arr_ = nullptr;
    }

private:
    _objectarr* arr_;
};

// Fills every point with the start: the kinds whose speed is 0 would
// otherwise divide by it.
_objectarr* stay_at(int x, int y, int count) {
    Points pts(count);
    if (!pts.ok())
        return nullptr;
    for (int i = 0; i < pts.count(); ++i)
        if (!pts.set(i, x, y)) {
            pts.drop();
            return nullptr;
        }
    return pts.take();
}

// The factor runs from -0.5 to 0.49: speed 200 with spread 50 gives 175 to 224.5. A speed that is
// not positive comes back as it is, without a draw. A wide spread can bring a positive speed to 0
// or below, for example 10 with spread 20 on a draw of 0.
double spread_speed(double speed, double spread, _RUKINT64* random) {
    if (!(speed > 0))
        return speed;
    return speed + (Random_nextInt(random, 100) / 100.0 - 0.5) * spread;
}

// A null table is only usable with a count of 0: setParam then returns before it looks at a rule.
const RukParticlePath::ParamRule* no_rules() { return nullptr; }

}  // namespace

// Base 100 with range 5 gives 95 to 104. A range of 0 or less returns the base and leaves the
// random sequence where it was.
int rukparticle_ranged(int base, int range, _RUKINT64* random) {
    if (range <= 0)
        return base;
    return clamp_int(static_cast<int64_t>(base) - range + draw_twice(range, random));
}

// ---------------------------------------------------------------- base

RukParticlePath::RukParticlePath(const ParamRule* rules, int count) : mRules(rules), mCount(count) {
    // A parameter that is never set reads as 0.
    std::memset(mValues, 0, sizeof mValues);
}

double RukParticlePath::getParam(int index) const {
    return index >= 0 && index < mCount ? mValues[index] : 0.0;
}

// The division comes before the truncation: 4599 is stored as 45 under IH and as 45.99 under DH.
// The other order would lose nothing on whole numbers and leave a fraction in an integer
// parameter.
void RukParticlePath::setParam(int index, double value) {
    if (index < 0 || index >= mCount)
        return;
    if (mRules[index].hundredths)
        value /= 100.0;
    mValues[index] = mRules[index].integer ? to_int(value) : value;
}

// Matches the end of the name, case included, so any prefix is accepted. The caller owns the new
// path; an unknown name gives null.
RukParticlePath* getRukParticlePath(const char* name) {
    if (!name)
        return nullptr;
    const size_t n = std::strlen(name);
    auto ends = [&](const char* suffix) {
        const size_t k = std::strlen(suffix);
        return n >= k && std::memcmp(name + n - k, suffix, k) == 0;
    };
    // "Helix2Path" before "HelixPath": neither ends the other, but the order
    // is the file format's.
    if (ends("FirePath"))
        return new FirePath();
    if (ends("Helix2Path"))
        return new Helix2Path();
    if (ends("HelixPath"))
        return new HelixPath();
    if (ends("LinePath"))
        return new LinePath();
    if (ends("ParabolaPath"))
        return new ParabolaPath();
    if (ends("SinusoidPath"))
        return new SinusoidPath();
    if (ends("StayPath"))
        return new StayPath();
    return nullptr;
}

// The path keeps no pointer into the converted text, so the text can be freed as soon as the kind
// is chosen.
RukParticlePath* getRukParticlePath(_wstring* name) {
    if (!name)
        return nullptr;
    char* text = string_to_char(name);
    RukParticlePath* path = getRukParticlePath(text);
    Memory_Free(text);
    return path;
}

// Copies values that are already scaled and truncated, without the rules; both paths must
// therefore be of the same kind. Going through setParam again would divide the hundredths twice.
void RukParticlePath::copyParams(const RukParticlePath& from) {
    std::memcpy(mValues, from.mValues, sizeof mValues);
}

// Constructing the same Kind gives the copy the matching rule table before the values arrive. The
// caller owns the copy.
#define KAVRO_PATH_DUP(Kind)             \
    RukParticlePath* Kind::dup() const { \
        Kind* copy = new Kind();         \
        copy->copyParams(*this);         \
        return copy;                     \
    }

namespace {

constexpr RukParticlePath::ParamRule D = {false, false};   // as given
constexpr RukParticlePath::ParamRule I = {true, false};    // truncated
constexpr RukParticlePath::ParamRule IH = {true, true};    // hundredths, truncated
constexpr RukParticlePath::ParamRule DH = {false, true};   // hundredths

// A rule's position is the index that makePath reads with p(). The table's length becomes mCount,
// the only bound getParam and setParam check, so no table may be longer than mValues.
const RukParticlePath::ParamRule kLineRules[] = {D, D, D, IH, IH};
const RukParticlePath::ParamRule kHelixRules[] = {D, D, D, IH, IH};
const RukParticlePath::ParamRule kHelix2Rules[] = {D, D, D, IH, IH, DH, D, D, D, IH};
const RukParticlePath::ParamRule kParabolaRules[] = {D, D, D, D, I, I};
const RukParticlePath::ParamRule kSinusoidRules[] = {D, D, D, I, D, D, IH, IH};
const RukParticlePath::ParamRule kFireRules[] = {D, I, D, D, D, D, I};

template <size_t N>
constexpr int count_of(const RukParticlePath::ParamRule (&)[N]) {
    return static_cast<int>(N);
}

// An angle drawn from its base and range, reduced modulo 360 keeping the sign.
int ranged_angle(double base, double range, _RUKINT64* random) {
    // Base 350 with range 20 draws 330 to 369, and 369 becomes 9; -30 stays -30.
    return rukparticle_ranged(to_int(base), to_int(range), random) % 360;
}

}  // namespace

// ---------------------------------------------------------------- StayPath

StayPath::StayPath() : RukParticlePath(no_rules(), 0) {}
KAVRO_PATH_DUP(StayPath)

// Points stay in the units of the start: the stay kind does not scale.
_objectarr* StayPath::makePath(int x, int y, int count, _RUKINT64*) { return stay_at(x, y, count); }

// ---------------------------------------------------------------- LinePath

LinePath::LinePath() : RukParticlePath(kLineRules, count_of(kLineRules)) {}
KAVRO_PATH_DUP(LinePath)

_objectarr* LinePath::makePath(int x, int y, int count, _RUKINT64* random) {
    const double speed = p(0), spread = p(1), accel = p(2);
    // The speed is drawn before the angle. Swapping the two would give a different path from the
    // same random state.
    double v = spread_speed(speed, spread, random);
    const int a = ranged_angle(p(3), p(4), random);
    Points pts(count);
    if (!pts.ok())
        return nullptr;
    // The position is kept in hundredths and as a double, so steps smaller than one output unit
    // add up: moving 150 a tick from 0 gives 0, 1, 3, 4.
    double fx = x, fy = y;
    for (int i = 0; i < pts.count(); ++i) {
        if (!pts.set(i, to_int(fx / 100), to_int(fy / 100))) {
            pts.drop();
            return nullptr;
        }
        fx += cos_deg(a) * v / 10000;
        fy -= sin_deg(a) * v / 10000;
        // The speed is not held at 0: 100 with an acceleration of -50 goes 100, 50, 0, -50, and
        // the particle then moves backwards.
        v += accel;
    }
    return pts.take();
}

// ---------------------------------------------------------------- HelixPath

HelixPath::HelixPath() : RukParticlePath(kHelixRules, count_of(kHelixRules)) {}
KAVRO_PATH_DUP(HelixPath)

_objectarr* HelixPath::makePath(int x, int y, int count, _RUKINT64* random) {
    const double speed = p(0), accel = p(1), turn = p(2);
    double v = speed;
    // Drawn before the speed test, so a path that stays put uses up the same draws as one that
    // moves.
    int a = ranged_angle(p(3), p(4), random);
    // The turn divides by the speed: a path without speed stays put.
    if (v == 0)
        return stay_at(x / 100, y / 100, count);
    Points pts(count);
    if (!pts.ok())
        return nullptr;
    double fx = x, fy = y;
    for (int i = 0; i < pts.count(); ++i) {
        if (!pts.set(i, to_int(fx / 100), to_int(fy / 100))) {
            pts.drop();
            return nullptr;
        }
        // The acceleration can still bring the speed to 0 inside the loop: 100 with -50 gets there
        // at the third point. The angle is then left alone instead of dividing by 0.
        const double step = v == 0 ? 0.0 : std::atan(turn / v) * 18000 / kPi;
        a = to_int(a - step);
        if (a < 0)
            a += 360;
        else if (a >= 360)
            a -= 360;
        // The last point is stored, and no later one would read a further step.
        if (i + 1 == pts.count())
            break;
        fx += cos_deg(a) * v / 10000;
        fy -= sin_deg(a) * v / 10000;
        v += accel;
    }
    return pts.take();
}

// ---------------------------------------------------------------- Helix2Path

Helix2Path::Helix2Path() : RukParticlePath(kHelix2Rules, count_of(kHelix2Rules)) {}
KAVRO_PATH_DUP(Helix2Path)

_objectarr* Helix2Path::makePath(int x, int y, int count, _RUKINT64* random) {
    double r = p(0), dr = p(1), da = p(5), h = p(7);
    const double drStep = p(2), daChange = p(6), hChange = p(8);
    const int hiding = to_int(p(9));
    int a = ranged_angle(p(3), p(4), random);
    double rise = 0;
    Points pts(count);
    if (!pts.ok())
        return nullptr;
    for (int i = 0; i < pts.count(); ++i) {
        // The vertical offset on the full circle, negative above the centre. It is kept apart from
        // py because its sign tells the two halves of the turn apart; a point with m at 0 is shown
        // in either hiding mode.
        const double m = -r * sin_deg(a) / 10000;
        int px = to_int((cos_deg(a) * r / 10000 + x) / 100);
        // Halving the offset flattens the circle into an ellipse, and the rise lifts its centre.
        int py = to_int((0.5 * m + y - rise) / 100);
        // One half of the turn is hidden: its points go off screen.
        if ((hiding == 1 && m < 0) || (hiding == 2 && m > 0))
            px = py = -1000;
        if (!pts.set(i, px, py)) {
            pts.drop();
            return nullptr;
        }
        if (i + 1 == pts.count())
            break;
        // The radius stops at 0 instead of turning negative, which would flip the point to the
        // opposite side. dr goes on changing, so the radius can grow again later.
        r = r + dr > 0 ? r + dr : 0;
        a = to_int(a + da);
        rise += h;
        dr += drStep;
        da += daChange;
        h += hChange;
    }
    return pts.take();
}

// ---------------------------------------------------------------- ParabolaPath

ParabolaPath::ParabolaPath() : RukParticlePath(kParabolaRules, count_of(kParabolaRules)) {}
KAVRO_PATH_DUP(ParabolaPath)

_objectarr* ParabolaPath::makePath(int x, int y, int count, _RUKINT64* random) {
    const double speed = p(0), spread = p(1), change = p(2), gravity = p(3);
    // The spread can itself produce 0, so the test below looks at the drawn speed and not at the
    // parameter.
    const double v = spread_speed(speed, spread, random);
    // Whole degrees here, not hundredths.
    const int a = ranged_angle(p(4), p(5), random);
    // The slowing factor divides by the speed: a path without speed stays put.
    if (v == 0)
        return stay_at(x / 100, y / 100, count);
    double vx = cos_deg(a) * v / 10000, vy = -v * sin_deg(a) / 10000;
    // Speed 200 with a change of -20 gives 180 / 200 = 0.9, applied every tick. If the change uses
    // up the whole speed, the factor is 0 and only gravity moves the particle after the first
    // step.
    const double k = (v + change > 0 ? v + change : 0) / v;
    Points pts(count);
    if (!pts.ok())
        return nullptr;
    double fx = x, fy = y;
    for (int i = 0; i < pts.count(); ++i) {
        if (!pts.set(i, to_int(fx / 100), to_int(fy / 100))) {
            pts.drop();
            return nullptr;
        }
        fx += vx;
        fy += vy;
        if (i + 1 == pts.count())
            break;
        // Gravity is added after the slowing, so each tick's share is scaled only from the next
        // tick on. With k 0.9 and gravity 5 the fall speed levels off towards 50.
        vy = vy * k + gravity;
        vx = vx * k;
    }
    return pts.take();
}

// ---------------------------------------------------------------- SinusoidPath

SinusoidPath::SinusoidPath() : RukParticlePath(kSinusoidRules, count_of(kSinusoidRules)) {}
KAVRO_PATH_DUP(SinusoidPath)

// Points stay in the units of the start, like the stay kind.
_objectarr* SinusoidPath::makePath(int x, int y, int count, _RUKINT64* random) {
    const double ampChange = p(1), stepChange = p(4), frequency = p(5);
    const int n = ranged_angle(p(6), p(7), random);
    const int stepRange = to_int(p(3));
    // The advance per tick along the axis: 10 with a range of 3 gives 7 to 12, drawn once for the
    // whole path.
    double d = p(2);
    if (stepRange > 0)
        d = d - stepRange + draw_twice(stepRange, random);
    double amp = p(0), s = 0;
    Points pts(count);
    if (!pts.ok())
        return nullptr;
    for (int i = 0; i < pts.count(); ++i) {
        int px = x, py = y;
        // s is the distance along the axis. At 0 the point is the start itself, and atan(o / s)
        // below would divide by 0.
        if (s != 0) {
            const double w = MathUtils::sin(to_int(frequency * s * kPi * 2 / 100));
            const double o = w * amp / 10000;
            // The point s along the axis and o across it is turned into a distance and an angle,
            // so that adding n rotates the whole wave.
            const double dist = std::sqrt(s * s + o * o);
            const int b = to_int(std::atan(o / s) * 18000 / kPi + n);
            px = to_int(cos_deg(b) * dist / 10000 + x);
            py = to_int(sin_deg(b) * dist / 10000 + y);
        }
        if (!pts.set(i, px, py)) {
            pts.drop();
            return nullptr;
        }
        // s moves by the old step before the step changes: step 10 with a change of 1 gives 0, 10,
        // 21.
        s += d;
        d += stepChange;
        amp += ampChange;
    }
    return pts.take();
}

// ---------------------------------------------------------------- FirePath

FirePath::FirePath() : RukParticlePath(kFireRules, count_of(kFireRules)) {}
KAVRO_PATH_DUP(FirePath)

_objectarr* FirePath::makePath(int x, int y, int count, _RUKINT64* random) {
    const double threshold = p(2), decel = p(3), riseAccel = p(5);
    double vx = p(0) + draw_twice_minus(to_int(p(1)), random);
    double vy = p(4) + draw_twice_minus(to_int(p(6)), random);
    // Taken once from the first sideways speed and kept, since vx changes sign on the way back. At
    // 0 neither branch below runs and the particle rises straight up.
    const int direction = vx > 0 ? 1 : vx < 0 ? -1 : 0;
    bool locked = false;
    double k = 0, fx = x, rise = 0;
    Points pts(count);
    if (!pts.ok())
        return nullptr;
    for (int i = 0; i < pts.count(); ++i) {
        if (!pts.set(i, to_int(fx / 100), to_int((y - rise) / 100))) {
            pts.drop();
            return nullptr;
        }
        fx += vx;
        rise += vy;
        // Locking exactly on the start column would divide by 0: the
        // particle is home already, so its return speed is 0.
        if (direction > 0) {
            if (locked) {
                vx = k * (fx - x);
            } else if (vx < -threshold) {
                // Fixes the ratio of return speed to distance, so the return slows as it nears the
                // start column. At 100 away with vx -20, k is -0.2; the next distances are 80 and
                // 64, with speeds -16 and -12.8.
                k = fx != x ? vx / (fx - x) : 0;
                locked = true;
            } else {
                vx -= decel;
            }
            // Runs before the next point is stored, so no point lies beyond the start column.
            if (fx < x) {
                fx = x;
                vx = 0;
            }
        } else if (direction < 0) {
            if (locked) {
                vx = k * (x - fx);
            } else if (vx > threshold) {
                // The mirror case measures the distance as x - fx, which makes k positive: 20 over
                // 100 gives 0.2 and a return to the right.
                k = fx != x ? vx / (x - fx) : 0;
                locked = true;
            } else {
                vx += decel;
            }
            if (fx > x) {
                fx = x;
                vx = 0;
            }
        }
        if (i + 1 == pts.count())
            break;
        vy += riseAccel;
    }
    return pts.take();
}
