// A vertical scroll container drawn as a scroll of paper between two rods:
// it stacks inserted items, keeps the content height in its data, draws
// rods, tiled paper, side ornaments that move with the scroll position and
// a scroll bar that fades out after scrolling. The script scrolls it by
// setting the children offset. Made by the game's widget system calls.
//
// Sections: construction; children; drawing (rods, paper, ornaments,
// scroll bar).
#pragma once

#include "lib/int64.h"
#include "ui/gcontainer.h"

struct _image;
struct _imageset;

namespace UI {

class GVector;

enum EReelData {
    kReSet = 56,
    kReFrame = 57,
    kReRodIndent = 58,
    kReContentHeight = 59,
    kReGap = 60,
    kReShowBar = 61,
    kReThumbFrame = 62,
};
constexpr int kReelDataLength = 63;
// Draws the scroll bar stays after the script stops asking for it.
constexpr int kReelFadeDraws = 14;

class GReel : public GContainer {
public:
    // Null (and a log line) when the array is too short.
    static GReel* create(_GTL* program, _intarr* data, _wstring* name);

    GReel(_GTL* program, int unused, _intarr* data, _wstring* name);
    ~GReel() override;

    using GContainer::add;
    using GContainer::setChildrenOffset;
    int add(GWidget* widget, int constraint) override;
    int insert(GWidget* widget, int index) override;
    void remove(GWidget* widget) override;
    void clear(uint8_t unregister) override;
    void setChildrenOffset(int dx, int dy) override;
    void drawImpl(_graphic* graphic) override;

    // For tests and the system calls.
    int scrollPosition() const { return scroll_; }
    bool prepared() const { return prepared_ != 0; }
    int ornamentCount() const;
    int ornamentAt(int index) const;
    int thumbLength() const { return thumbLength_; }
    int thumbTravel() const { return thumbTravel_; }
    int fadeCounter() const { return fade_; }

private:
    struct Area {
        int left, top, width, height;
    };
    void cacheSizes(_imageset* set, int f);
    void drawRods(_graphic* g, _imageset* set, int f, int ax, int ay, int w, int h);
    void drawPaper(_graphic* g, _imageset* set, int f, const Area& a);
    void growOrnaments(_imageset* set, int f, int h, const Area& a, int content);
    void drawOrnaments(_graphic* g, _imageset* set, int f, int ax, int w, const Area& a);
    void drawScrollBar(_graphic* g, _imageset* set, int ax, int w, int h, const Area& a, int content);
    bool appendOrnament();

    int32_t scroll_ = 0;
    int32_t lastContent_ = 0;
    int32_t extra_ = 0;
    int32_t base_ = 0;
    _RUKINT64 random_;
    uint8_t prepared_ = 0;
    _image* paper_ = nullptr;  // counted runtime value
    GVector* ornaments_;
    int32_t thumbWidth_ = 0;
    int32_t thumbHeight_ = 0;
    int32_t thumbLength_ = 0;
    int32_t thumbTravel_ = 0;
    int32_t fade_ = kReelFadeDraws;
    uint8_t clearing_ = 0;
    int32_t capWidth_ = 0;
    int32_t capHeight_ = 0;
    int32_t knobWidth_ = 0;
    int32_t lowerKnobWidth_ = 0;
};

}  // namespace UI
