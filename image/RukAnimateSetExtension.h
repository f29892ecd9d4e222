// The tagged chunks that may end an animation-set file: hit areas ("EDGE"),
// the head-icon window ("HEAD"), named actions ("CACT"), named hook points
// per frame ("HOOK"), per-piece pivots, rotations, scales and colours
// ("PTFM") and per-entry easing records ("AFTF"). The set owns at most one
// object of each kind; the last two also fill tables inside the set.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _wstring;
struct _hashtable;
struct _RukAnimateSet;

class CRukAnimateSetExtension : public BaseObject {
public:
    ~CRukAnimateSetExtension() override {}
    // The class's type-id string, lent.
    virtual _wstring* getTypeID() = 0;
    // Parses a chunk body. 1 when it was read whole; 0 when it ended early
    // (what was read completely is kept, partial records are dropped).
    virtual int fromByteArray(_bytearr* body) = 0;
};

class CEdge : public BaseObject {
public:
    ~CEdge() override;
    int animateFrom = -1;  // -1 = no lower bound
    int animateTo = -1;    // exclusive; -1 = no upper bound
    int top = 0;
    int rows = 0;
    _intarr* left = nullptr;
    _intarr* right = nullptr;
};

class CEdgeExtension : public CRukAnimateSetExtension {
public:
    ~CEdgeExtension() override;
    _wstring* getTypeID() override { return typeID; }
    int fromByteArray(_bytearr* body) override;
    // 1 when some edge covers (x, y) for the animate.
    int isArea(int x, int y, int animate);
    static _wstring* typeID;

    CEdge** edges = nullptr;
    int edgeCount = 0;
};

class CHeadExtension : public CRukAnimateSetExtension {
public:
    _wstring* getTypeID() override { return typeID; }
    int fromByteArray(_bytearr* body) override;
    static _wstring* typeID;

    int animate = 0;
    int headX = 0, headY = 0;
    int iconWidth = 0, iconHeight = 0;
};

class CCharacterActionExtension : public CRukAnimateSetExtension {
public:
    CCharacterActionExtension();
    ~CCharacterActionExtension() override;
    _wstring* getTypeID() override { return typeID; }
    int fromByteArray(_bytearr* body) override;
    // The animate stored for a 4-letter tag, or -1.
    int getActionAnimate(_wstring* tag);
    static _wstring* typeID;

    _hashtable* actions;  // _wstring tag -> _integer animate
};

class CAnimateHookPosition : public BaseObject {
public:
    uint8_t present = 0;
    int x = 0, y = 0;
    int angle = 0;  // degrees
};

class CAnimateHookPoint : public BaseObject {
public:
    explicit CAnimateHookPoint(int frameCount);
    ~CAnimateHookPoint() override;
    _wstring* name = nullptr;
    CAnimateHookPosition* positions;  // frameCount of them
    int positionCount;
};

class CHookPointExtension : public CRukAnimateSetExtension {
public:
    explicit CHookPointExtension(int frameCount) : frameCount(frameCount) {}
    ~CHookPointExtension() override;
    _wstring* getTypeID() override { return typeID; }
    int fromByteArray(_bytearr* body) override;
    CAnimateHookPoint* findHookPoint(_wstring* name);
    static _wstring* typeID;

    int frameCount;
    CAnimateHookPoint** points = nullptr;
    int pointCount = 0;
};

// Record layouts inside the two transform tables.
enum { kPieceTransformInts = 6, kFrameTransformInts = 7 };
enum { PT_PIVOT_X, PT_PIVOT_Y, PT_ROTATION, PT_SCALE_X, PT_SCALE_Y, PT_COLOR };
enum { FT_INTERPOLATE, FT_EASE, FT_DELAY, FT_ROTATION, FT_SCALE_X, FT_SCALE_Y, FT_COLOR };

class CPieceTransformExtension : public CRukAnimateSetExtension {
public:
    explicit CPieceTransformExtension(_RukAnimateSet* set) : set(set) {}
    ~CPieceTransformExtension() override;
    _wstring* getTypeID() override { return typeID; }
    int fromByteArray(_bytearr* body) override;
    // Record n (1-based, as the set's table holds it), or null.
    const int32_t* record(int n) const;
    static _wstring* typeID;

    _RukAnimateSet* set;  // the owner, not counted
    _intarr* records = nullptr;
    int recordCount = 0;
};

class CAnimateFrameTransformExtension : public CRukAnimateSetExtension {
public:
    explicit CAnimateFrameTransformExtension(_RukAnimateSet* set) : set(set) {}
    ~CAnimateFrameTransformExtension() override;
    _wstring* getTypeID() override { return typeID; }
    int fromByteArray(_bytearr* body) override;
    const int32_t* record(int n) const;
    static _wstring* typeID;

    _RukAnimateSet* set;
    _intarr* records = nullptr;
    int recordCount = 0;
};
