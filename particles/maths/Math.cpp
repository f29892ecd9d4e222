// The scalar math of the particle code: constants, the trigonometric lookup
// tables, random numbers and angle units.
#include "particles/maths/Math.h"

#include <cmath>
#include <cstdlib>
#include <new>

// Keeps one set of static state for the whole program: a sine and a tangent table, their size and
// the current angle unit. init allocates and fills the tables, SinTable reads the sine one and
// falls back to sinf while the table and the recorded size disagree, and the angle conversions
// consult the unit. The random helpers all draw through UnitRandom, so they share one sequence,
// and an added or reordered draw changes the values that follow.
const float Math::POS_INFINITY = 65530.0f;
const float Math::NEG_INFINITY = -65530.0f;
const float Math::PI = 3.14159265358979323846f;
const float Math::TWO_PI = 6.28318530717958647692f;
const float Math::HALF_PI = 1.57079632679489661923f;
// The ratios as single-precision division by the float PI gives them (for
// 180/PI one step below the float nearest the exact ratio).
const float Math::fDeg2Rad = 0.017453292f;
const float Math::fRad2Deg = 57.295776f;
const float Math::DEFAULT_TOLERANCE = 1.1920929e-7f;

float Math::LOG2 = 0.69314718055994530942f;
float Math::sqrt2d2 = 0.0f;

int32_t Math::mTrigTableSize = 0;
// Table entries per radian: 4096 entries give about 651.9, so angle 1.0 reads entry 651, whose
// sine is 0.8407 against the exact 0.8415.
float Math::mTrigTableFactor = 0.0f;
float* Math::mSinTable = nullptr;
float* Math::mTanTable = nullptr;
Math::AngleUnit Math::msAngleUnit = Math::AU_DEGREE;
int32_t Math::msTableEntries = 0;

Math::Math(unsigned int trigTableSize) {
    mTrigTableSize = static_cast<int32_t>(trigTableSize);
    mTrigTableFactor = static_cast<float>(mTrigTableSize) / TWO_PI;
}

// The tables are static and outlive any instance; free_table releases them.
Math::~Math() {}

void Math::init(unsigned int trigTableSize) {
    free_table();
    mTrigTableSize = static_cast<int32_t>(trigTableSize);
    mTrigTableFactor = static_cast<float>(mTrigTableSize) / TWO_PI;
    if (mTrigTableSize > 0) {
        mSinTable = new (std::nothrow) float[mTrigTableSize];
        mTanTable = new (std::nothrow) float[mTrigTableSize];
        if (mSinTable && mTanTable) {
            // Recorded only once both allocations succeed, since this count is what lets SinTable
            // index the table.
            msTableEntries = mTrigTableSize;
        } else {
            free_table();  // lookups fall back to the library's sine
        }
    }
    buildTrigTables();
    sqrt2d2 = 0.70710677f;
}

void Math::buildTrigTables() {
    if (mTrigTableSize <= 0 || msTableEntries != mTrigTableSize || !mSinTable || !mTanTable) return;
    for (int32_t i = 0; i < mTrigTableSize; ++i) {
        // Entries cover one turn from 0 up to but excluding TWO_PI; the modulo in SinTable
        // supplies the wrap.
        float angle = (static_cast<float>(i) * TWO_PI) / static_cast<float>(mTrigTableSize);
        mSinTable[i] = sinf(angle);
        mTanTable[i] = tanf(angle);
    }
}

void Math::free_table() {
    delete[] mSinTable;
    delete[] mTanTable;
    mSinTable = nullptr;
    mTanTable = nullptr;
    msTableEntries = 0;
}

float Math::SinTable(float fValue) {
    if (!mSinTable || mTrigTableSize <= 0 || msTableEntries != mTrigTableSize) return sinf(fValue);
    int32_t idx;
    if (fValue >= 0.0f) {
        // TruncToInt saturates, so even a huge angle leaves a non-negative integer for the modulo
        // and the index stays inside the table.
        idx = TruncToInt(fValue * mTrigTableFactor) % mTrigTableSize;
    } else {
        // Negative angles (and NaN) count back from the end of the table.
        idx = mTrigTableSize - 1 - (TruncToInt(-fValue * mTrigTableFactor) % mTrigTableSize);
    }
    return mSinTable[idx];
}

int Math::ISign(int iValue) { return (iValue > 0) ? 1 : ((iValue < 0) ? -1 : 0); }

float Math::Sign(float fValue) {
    if (fValue > 0.0f) return 1.0f;
    if (fValue < 0.0f) return -1.0f;
    return 0.0f;
}

// Changes how later conversions read their numbers; values already converted stay as they are.
void Math::setAngleUnit(AngleUnit unit) { msAngleUnit = unit; }

Math::AngleUnit Math::getAngleUnit() { return msAngleUnit; }

float Math::AngleUnitsToRadians(float units) { return msAngleUnit == AU_DEGREE ? units * fDeg2Rad : units; }

float Math::RadiansToAngleUnits(float radians) { return msAngleUnit == AU_DEGREE ? radians * fRad2Deg : radians; }

float Math::AngleUnitsToDegrees(float units) { return msAngleUnit == AU_RADIAN ? units * fRad2Deg : units; }

float Math::DegreesToAngleUnits(float degrees) { return msAngleUnit == AU_RADIAN ? degrees * fDeg2Rad : degrees; }

// The tolerance is absolute. From 2 upward neighbouring floats lie further apart than the default,
// so there only equal values pass.
bool Math::RealEqual(float a, float b, float tolerance) { return fabsf(b - a) <= tolerance; }

// Rounding can push a sine to 1.0000001, where asinf gives NaN. Returning exactly HALF_PI also
// matters to readEuler in Matrix3.cpp, which detects a pole by comparing with that constant.
Radian Math::ASin(float fValue) {
    if (fValue > -1.0f) {
        if (fValue < 1.0f) return Radian(asinf(fValue));
        return Radian(HALF_PI);
    }
    return Radian(-HALF_PI);
}

Radian Math::ACos(float fValue) {
    if (fValue > -1.0f) {
        if (fValue < 1.0f) return Radian(acosf(fValue));
        return Radian(0.0f);
    }
    return Radian(PI);
}

float Math::InvSqrt(float fValue) { return 1.0f / sqrtf(fValue); }

// Draws from 2147483584 up round to 2147483648 as floats, so the result can be exactly 1.
float Math::UnitRandom() { return asm_rand() / asm_rand_max(); }

float Math::SymmetricRandom() { return 2.0f * UnitRandom() - 1.0f; }

// Reversed bounds work too: (5, 2) with a draw of 0.5 gives 3.5.
float Math::RangeRandom(float fLow, float fHigh) { return (fHigh - fLow) * UnitRandom() + fLow; }

float asm_sin(float r) { return sinf(r); }
float asm_cos(float r) { return cosf(r); }
float asm_tan(float r) { return tanf(r); }
// Unlike Math::ASin, this does not clamp: input beyond 1 or -1 gives NaN.
float asm_arcsin(float r) { return asinf(r); }
float asm_arccos(float r) { return acosf(r); }
float asm_arctan(float r) { return atanf(r); }
float asm_ln(float r) { return logf(r); }
float asm_sqrt(float r) { return sqrtf(r); }
float asm_rsq(float r) { return 1.0f / sqrtf(r); }
float apx_rsq(float r) { return 1.0f / sqrtf(r); }
float asm_rand() { return static_cast<float>(lrand48()); }
float asm_rand_max() { return 2147483648.0f; }
