// Text forms of numbers and value types. Writing without format flags uses
// std::to_chars, which is locale-independent and gives exactly the stream's
// (and %g's) output; with flags the text comes from a string stream imbued
// with the classic locale. Reading always goes through such a stream.
#include "particles/params/StringConverter.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <locale>
#include <sstream>

namespace {

// Carriage return is not a delimiter: in "1 2\r" the second token is "2\r", which parseReal still
// reads as 2.
const char* const kParseDelims = "\t\n ";

// Beyond this many significant digits the general notation of any float is
// its exact decimal value, so larger precisions change nothing; the bound
// keeps the output within the buffer below.
const int kMaxFloatPrecision = 160;

// Text already as long as width is returned whole, never cut. The fill goes before a sign too:
// "-5" at width 4 with '0' becomes "00-5".
std::string pad(std::string text, unsigned short width, char fill) {
    if (text.size() < width) text.insert(0, width - text.size(), fill);
    return text;
}

// Output stream for the calls with format flags. The classic locale is imbued before anything is
// written, so no decimal comma or digit grouping of the process locale gets into the text.
class ClassicOutput : public std::ostringstream {
public:
    ClassicOutput(unsigned short width, char fill, std::ios::fmtflags flags) {
        imbue(std::locale::classic());
        // A stream width applies to the next insertion alone, which is enough because the callers
        // write one value per stream.
        this->width(width);
        this->fill(fill);
        if (flags) setf(flags);
    }
};

class ClassicInput : public std::istringstream {
public:
    explicit ClassicInput(const std::string& text) : std::istringstream(text) { imbue(std::locale::classic()); }
};

// Shared body of the four integer overloads. With flags the stream formats and pads; without them
// to_chars writes bare decimal digits and pad does the filling.
template <typename T>
std::string integerText(T val, unsigned short width, char fill, std::ios::fmtflags flags) {
    if (flags) {
        ClassicOutput out(width, fill, flags);
        out << val;
        return out.str();
    }
    // A 64-bit integer needs at most 20 characters, sign included, so the conversion always fits
    // and its error code needs no test.
    char buf[32];
    std::to_chars_result res = std::to_chars(buf, buf + sizeof buf, val);
    return pad(std::string(buf, res.ptr), width, fill);
}

// Stream extraction of one value; false when nothing could be read.
template <typename T>
bool extract(const std::string& text, T& value) {
    ClassicInput in(text);
    in >> value;
    // Tests fail and not eof: reading "12" runs into the end of the text and sets eof, yet the
    // value is good. "12abc" also succeeds, with 12.
    return !in.fail();
}

// Uses the default precision, so a value such as 0.1234567 is written as 0.123457 and does not
// come back exactly.
std::string join(const float* values, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += StringConverter::toString(values[i]);
    }
    return out;
}

// The blank-separated tokens of the text as reals, when there are exactly n.
bool parseComponents(const std::string& text, float* values, size_t n) {
    // The count is checked before values is written, so a false return leaves the array untouched.
    // A token that is no number still counts and becomes 0: "1 x 3" read as three components gives
    // 1, 0, 3.
    StringVector tokens = StringUtil::split(text, kParseDelims);
    if (tokens.size() != n) return false;
    for (size_t i = 0; i < n; ++i) values[i] = StringConverter::parseReal(tokens[i]);
    return true;
}

}  // namespace

// ---- value to text ----------------------------------------------------------

std::string StringConverter::toString(float val, unsigned short precision, unsigned short width, char fill,
                                      std::ios::fmtflags flags) {
    if (flags) {
        ClassicOutput out(width, fill, flags);
        out.precision(precision);
        out << val;
        return out.str();
    }
    // With at most 160 digits, plus sign, point, leading zeros and exponent, the text stays well
    // inside the 512 characters of buf.
    int prec = std::min<int>(precision, kMaxFloatPrecision);
    char buf[512];
    // Widening to double is exact and is also what a stream does with a float, so both routes
    // print the same digits. At precision 6, 1234567 becomes "1.23457e+06" and 0.5 becomes "0.5".
    std::to_chars_result res =
        std::to_chars(buf, buf + sizeof buf, static_cast<double>(val), std::chars_format::general, prec);
    if (res.ec != std::errc()) return pad("0", width, fill);  // cannot happen with the bounds above
    return pad(std::string(buf, res.ptr), width, fill);
}

// The second argument of the integer overloads is the width, while for a float it is the
// precision: toString(7, 3) gives "  7".
std::string StringConverter::toString(int val, unsigned short width, char fill, std::ios::fmtflags flags) {
    return integerText(val, width, fill, flags);
}

std::string StringConverter::toString(long val, unsigned short width, char fill, std::ios::fmtflags flags) {
    return integerText(val, width, fill, flags);
}

std::string StringConverter::toString(unsigned int val, unsigned short width, char fill, std::ios::fmtflags flags) {
    return integerText(val, width, fill, flags);
}

std::string StringConverter::toString(unsigned long val, unsigned short width, char fill, std::ios::fmtflags flags) {
    return integerText(val, width, fill, flags);
}

// Either pair of words is read back correctly by parseBool, which accepts both "true" and "yes" as
// a beginning.
std::string StringConverter::toString(bool val, bool yesNo) {
    if (yesNo) return val ? "yes" : "no";
    return val ? "true" : "false";
}

std::string StringConverter::toString(const Vector2& val) {
    const float v[2] = {val.x, val.y};
    return join(v, 2);
}

std::string StringConverter::toString(const Vector3& val) {
    const float v[3] = {val.x, val.y, val.z};
    return join(v, 3);
}

std::string StringConverter::toString(const Vector4& val) {
    const float v[4] = {val.x, val.y, val.z, val.w};
    return join(v, 4);
}

// The scalar part w goes first, the order in which parseQuaternion passes the numbers on. Changing
// one without the other would mix up the components of a copied parameter.
std::string StringConverter::toString(const Quaternion& val) {
    const float v[4] = {val.w, val.x, val.y, val.z};
    return join(v, 4);
}

// Reads nine floats in a row from the first element, so it relies on the rows of m lying one after
// another.
std::string StringConverter::toString(const Matrix3& val) { return join(&val.m[0][0], 9); }

std::string StringConverter::toString(const ColourValue& val) {
    const float v[4] = {val.r, val.g, val.b, val.a};
    return join(v, 4);
}

// Tokens are not quoted, so one that contains a blank is split when read back: {"a b", "c"}
// returns from parseStringVector as three tokens.
std::string StringConverter::toString(const StringVector& val) {
    std::string out;
    for (size_t i = 0; i < val.size(); ++i) {
        if (i) out += ' ';
        out += val[i];
    }
    return out;
}

// ---- text to value ----------------------------------------------------------

float StringConverter::parseReal(const std::string& val) {
    float ret = 0.0f;
    // The result of extract decides, not the value it left: "1e50" overflows a float and gives 0
    // here, not the largest float.
    return extract(val, ret) ? ret : 0.0f;
}

int StringConverter::parseInt(const std::string& val) {
    long ret = 0;
    // Text beyond the range of long fails to extract and gives 0. With a 64-bit long, "3000000000"
    // is read and then held to INT_MAX by the tests below.
    if (!extract(val, ret)) return 0;
    // A long beyond the int range saturates instead of wrapping.
    if (ret > INT_MAX) return INT_MAX;
    if (ret < INT_MIN) return INT_MIN;
    return static_cast<int>(ret);
}

long StringConverter::parseLong(const std::string& val) {
    long ret = 0;
    extract(val, ret);  // an overflow leaves the stream's limit value, else 0
    return ret;
}

unsigned int StringConverter::parseUnsignedInt(const std::string& val) {
    unsigned int ret = 0;
    // As in parseLong, the failure is ignored: with 32-bit values "5000000000" leaves the limit
    // 4294967295, and text without a number leaves 0.
    extract(val, ret);
    return ret;
}

unsigned long StringConverter::parseUnsignedLong(const std::string& val) {
    unsigned long ret = 0;
    extract(val, ret);
    return ret;
}

bool StringConverter::parseBool(const std::string& val) {
    std::string lower = val;
    StringUtil::toLowerCase(lower);
    // A test of the beginning only, so "10" and "yesterday" are true. Nothing is trimmed, so "
    // true" with a leading blank is false. The text is already in lower case, hence the false
    // argument.
    return StringUtil::startsWith(lower, "true", false) || StringUtil::startsWith(lower, "yes", false) ||
           StringUtil::startsWith(lower, "1", false);
}

Vector2 StringConverter::parseVector2(const std::string& val) {
    float v[2];
    // v has no values until parseComponents returns true, so the fallback must return before v is
    // read. The other fixed-size parsers follow the same pattern.
    if (!parseComponents(val, v, 2)) return Vector2::ZERO;
    return Vector2(v[0], v[1]);
}

Vector3 StringConverter::parseVector3(const std::string& val) {
    float v[3];
    if (!parseComponents(val, v, 3)) return Vector3::ZERO;
    return Vector3(v[0], v[1], v[2]);
}

Vector4 StringConverter::parseVector4(const std::string& val) {
    float v[4];
    if (!parseComponents(val, v, 4)) return Vector4::ZERO;
    return Vector4(v[0], v[1], v[2], v[3]);
}

Quaternion StringConverter::parseQuaternion(const std::string& val) {
    float v[4];
    if (!parseComponents(val, v, 4)) return Quaternion::IDENTITY;
    return Quaternion(v[0], v[1], v[2], v[3]);
}

Matrix3 StringConverter::parseMatrix3(const std::string& val) {
    float v[9];
    if (!parseComponents(val, v, 9)) return Matrix3::IDENTITY;
    return Matrix3(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

ColourValue StringConverter::parseColourValue(const std::string& val) {
    StringVector tokens = StringUtil::split(val, kParseDelims);
    // Split here and not through parseComponents because two counts are accepted. "1 0 0" gives an
    // opaque red; two or five tokens give Black.
    if (tokens.size() == 4)
        return ColourValue(parseReal(tokens[0]), parseReal(tokens[1]), parseReal(tokens[2]), parseReal(tokens[3]));
    if (tokens.size() == 3) return ColourValue(parseReal(tokens[0]), parseReal(tokens[1]), parseReal(tokens[2]), 1.0f);
    return ColourValue::Black;
}

StringVector StringConverter::parseStringVector(const std::string& val) { return StringUtil::split(val, kParseDelims); }

bool StringConverter::isNumber(const std::string& val) {
    ClassicInput in(val);
    float tst;
    in >> tst;
    // Eof shows that the number ran to the end of the text: "1.5" and " 1.5" pass, while "1.5 "
    // and "1.5x" leave a character unread and fail.
    return !in.fail() && in.eof();
}
