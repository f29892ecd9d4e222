// StringConverter: the text forms of numbers, booleans and the particle value
// types, as parameters are read and written. Numbers are written and read in
// the classic locale whatever the process locale is; reals in the general
// notation (%g) with the given significant digits.
#pragma once

#include <ios>
#include <string>

#include "particles/maths/ColourValue.h"
#include "particles/maths/Matrix3.h"
#include "particles/maths/Quaternion.h"
#include "particles/params/StringUtil.h"
#include "particles/maths/Vector2.h"
#include "particles/maths/Vector3.h"
#include "particles/maths/Vector4.h"

class StringConverter {
public:
    // Padded on the left with fill up to width; nonzero flags are added to
    // the stream's format flags.
    static std::string toString(float val, unsigned short precision = 6, unsigned short width = 0, char fill = ' ',
                                std::ios::fmtflags flags = std::ios::fmtflags(0));
    static std::string toString(int val, unsigned short width = 0, char fill = ' ',
                                std::ios::fmtflags flags = std::ios::fmtflags(0));
    static std::string toString(long val, unsigned short width = 0, char fill = ' ',
                                std::ios::fmtflags flags = std::ios::fmtflags(0));
    static std::string toString(unsigned int val, unsigned short width = 0, char fill = ' ',
                                std::ios::fmtflags flags = std::ios::fmtflags(0));
    static std::string toString(unsigned long val, unsigned short width = 0, char fill = ' ',
                                std::ios::fmtflags flags = std::ios::fmtflags(0));
    // "true"/"false", or "yes"/"no".
    static std::string toString(bool val, bool yesNo = false);
    // Components separated by single blanks, each with 6 significant digits.
    static std::string toString(const Vector2& val);
    static std::string toString(const Vector3& val);
    static std::string toString(const Vector4& val);
    static std::string toString(const Quaternion& val);  // w x y z
    static std::string toString(const Matrix3& val);     // row by row
    static std::string toString(const ColourValue& val); // r g b a
    static std::string toString(const StringVector& val);

    // One number extracted from the start of the text (leading white space
    // skipped, the rest ignored); 0 when none can be read.
    static float parseReal(const std::string& val);
    // Read as a long; 0 when that fails, the int limit when it is beyond one.
    static int parseInt(const std::string& val);
    static long parseLong(const std::string& val);
    static unsigned int parseUnsignedInt(const std::string& val);
    static unsigned long parseUnsignedLong(const std::string& val);
    // True when the lower-cased text begins with "true", "yes" or "1".
    static bool parseBool(const std::string& val);
    // Exactly the component count of blank-separated numbers, else the
    // type's fallback (ZERO; IDENTITY for quaternions and matrices; Black for
    // colours, which also take three components with alpha 1).
    static Vector2 parseVector2(const std::string& val);
    static Vector3 parseVector3(const std::string& val);
    static Vector4 parseVector4(const std::string& val);
    static Quaternion parseQuaternion(const std::string& val);
    static Matrix3 parseMatrix3(const std::string& val);
    static ColourValue parseColourValue(const std::string& val);
    static StringVector parseStringVector(const std::string& val);
    // A float can be read and nothing follows it.
    static bool isNumber(const std::string& val);
};
