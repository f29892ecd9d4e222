// Motion paths of the 2D particle effects: every particle follows a path
// computed whole when its player is made, one point per tick of its life.
// Seven kinds, chosen by the ending of the kind name in the effect file;
// each takes its numeric parameters by index. Used by RukParticleEffect.
#pragma once

#include <cstdint>

#include "lib/int64.h"
#include "lib/object.h"

class RukParticlePath : public BaseObject {
public:
    ~RukParticlePath() override {}
    // The stored value (after the kind's division and truncation); 0 for an
    // index the kind does not have.
    virtual double getParam(int index) const;
    // Stores a parameter; an index the kind does not have changes nothing.
    virtual void setParam(int index, double value);
    // A new _objectarr of count _intarr {x, y}; empty for a count of 0 or
    // less. Draws its random values from random, in the kind's order.
    virtual _objectarr* makePath(int x, int y, int count, _RUKINT64* random) = 0;
    // A new path of the same kind with the same parameters.
    virtual RukParticlePath* dup() const = 0;

    int paramCount() const { return mCount; }

    // How one parameter is stored: as given, or truncated to an integer,
    // after an optional division by 100.
    struct ParamRule {
        bool integer;
        bool hundredths;
    };

protected:
    RukParticlePath(const ParamRule* rules, int count);
    double p(int index) const { return mValues[index]; }
    void copyParams(const RukParticlePath& from);

private:
    static constexpr int kMaxParams = 10;
    const ParamRule* mRules;
    int mCount;
    double mValues[kMaxParams];
};

// The path whose kind name ends the given string: the endings are tried as
// "FirePath", "Helix2Path", "HelixPath", "LinePath", "ParabolaPath",
// "SinusoidPath", "StayPath". Null when none matches.
struct _wstring;
RukParticlePath* getRukParticlePath(_wstring* name);
RukParticlePath* getRukParticlePath(const char* name);

class StayPath : public RukParticlePath {
public:
    StayPath();
    _objectarr* makePath(int x, int y, int count, _RUKINT64* random) override;
    RukParticlePath* dup() const override;
};

class LinePath : public RukParticlePath {
public:
    LinePath();
    _objectarr* makePath(int x, int y, int count, _RUKINT64* random) override;
    RukParticlePath* dup() const override;
};

class HelixPath : public RukParticlePath {
public:
    HelixPath();
    _objectarr* makePath(int x, int y, int count, _RUKINT64* random) override;
    RukParticlePath* dup() const override;
};

class Helix2Path : public RukParticlePath {
public:
    Helix2Path();
    _objectarr* makePath(int x, int y, int count, _RUKINT64* random) override;
    RukParticlePath* dup() const override;
};

class ParabolaPath : public RukParticlePath {
public:
    ParabolaPath();
    _objectarr* makePath(int x, int y, int count, _RUKINT64* random) override;
    RukParticlePath* dup() const override;
};

class SinusoidPath : public RukParticlePath {
public:
    SinusoidPath();
    _objectarr* makePath(int x, int y, int count, _RUKINT64* random) override;
    RukParticlePath* dup() const override;
};

class FirePath : public RukParticlePath {
public:
    FirePath();
    _objectarr* makePath(int x, int y, int count, _RUKINT64* random) override;
    RukParticlePath* dup() const override;
};

// A ranged value: base - range + a draw below 2 x range when range is above
// 0 (so from base - range to base + range - 1), else the base.
int rukparticle_ranged(int base, int range, _RUKINT64* random);
