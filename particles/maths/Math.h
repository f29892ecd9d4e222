// Math: the scalar helpers of the particle code: constants, the sine lookup
// table that quaternion construction reads, the random numbers every emitter
// and affector draws, angle-unit conversion and tolerant float comparison.
// Beside it, thin wrappers of the C math library used across the particles.
#pragma once

#include <cstdint>

#include "particles/maths/Radian.h"

class Math {
public:
    // Unit of angles in parameter text.
    enum AngleUnit { AU_DEGREE = 0, AU_RADIAN = 1 };

    // A large finite sentinel, not the floating-point infinity.
    static const float POS_INFINITY;
    static const float NEG_INFINITY;
    static const float PI;
    static const float TWO_PI;
    static const float HALF_PI;
    static const float fDeg2Rad;
    static const float fRad2Deg;
    // Tolerance of RealEqual when none is given: the single-precision epsilon.
    static const float DEFAULT_TOLERANCE;

    static float LOG2;
    static float sqrt2d2;  // 0 until init

    // Stores the table size and factor as init does; builds no tables.
    explicit Math(unsigned int trigTableSize);
    ~Math();

    // Builds the sine and tangent tables for the given number of entries
    // (taken as a signed count; a count not above 0 builds none). Tables from
    // an earlier call are released first.
    static void init(unsigned int trigTableSize);
    static void buildTrigTables();
    // Releases both tables; lookups then fall back to the library's sine.
    static void free_table();

    // Sine by table lookup, no interpolation; a negative (or NaN) angle counts
    // back from the last entry. Without a table, the library's sine.
    static float SinTable(float fValue);

    static int ISign(int iValue);
    static float Sign(float fValue);

    static void setAngleUnit(AngleUnit unit);
    static AngleUnit getAngleUnit();
    static float AngleUnitsToRadians(float units);
    static float RadiansToAngleUnits(float radians);
    static float AngleUnitsToDegrees(float units);
    static float DegreesToAngleUnits(float degrees);

    // |b - a| <= tolerance; false when either is NaN.
    static bool RealEqual(float a, float b, float tolerance = DEFAULT_TOLERANCE);

    // Arc sine and cosine clamped to their domain; NaN gives the lower end
    // (-HALF_PI for ASin, PI for ACos).
    static Radian ASin(float fValue);
    static Radian ACos(float fValue);
    static float InvSqrt(float fValue);

    // Uniform float in [0, 1] from the C library's shared lrand48 generator.
    static float UnitRandom();
    static float SymmetricRandom();
    static float RangeRandom(float fLow, float fHigh);

    // Float to 32-bit integer, truncated toward zero, saturated at the int
    // range, NaN giving 0. Every conversion of a float that may come from
    // data (colour bytes, table and frame indexes) goes through it, so no
    // value can make the conversion undefined.
    static int32_t TruncToInt(float fValue) {
        if (!(fValue == fValue)) return 0;
        if (fValue >= 2147483648.0f) return INT32_MAX;
        if (fValue <= -2147483648.0f) return INT32_MIN;
        return static_cast<int32_t>(fValue);
    }

    static int32_t mTrigTableSize;
    static float mTrigTableFactor;
    static float* mSinTable;
    static float* mTanTable;
    static AngleUnit msAngleUnit;

private:
    // Entries actually allocated in each table. A lookup uses the tables only
    // when this equals mTrigTableSize, so a size changed without rebuilding
    // (the constructor) can never index past the allocation.
    static int32_t msTableEntries;
};

float asm_sin(float r);
float asm_cos(float r);
float asm_tan(float r);
float asm_arcsin(float r);
float asm_arccos(float r);
float asm_arctan(float r);
float asm_ln(float r);
float asm_sqrt(float r);
float asm_rsq(float r);
float apx_rsq(float r);
float asm_rand();
float asm_rand_max();
