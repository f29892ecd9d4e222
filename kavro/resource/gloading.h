// GLoading: the loading overlay. Scripts open and close loading phases and
// may hand it background-loader keys to wait for; it blocks input, shows a
// framed box with an animated text once a phase has lasted over a second,
// gives up on a phase after 25,001 ms and reports each step as VM events
// 2011 (opened), 2012 (closed), 2013 (timed out) and 2014 (every key
// loaded). The game main object checks it every tick and paints it last.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _intarr;
struct _imageset;
struct _wstring;

class GLoading : public BaseObject {
public:
    GLoading(int width, int height);
    ~GLoading() override;

    void start();
    void end();
    // The list is kept (a new reference); the count is cut to its length.
    void setRequestList(_intarr* keys, int count);
    void event(int type);
    bool isOngoing() const { return depth > 0; }
    void resAsynCheckCycle();
    void paint();

    // Geometry and text of the box, as paint uses them.
    static constexpr int kBoxWidth = 301;
    static constexpr int kBoxHeight = 115;
    int boxX() const { return (viewWidth - kBoxWidth) >> 1; }
    int boxY() const { return (viewHeight - kBoxHeight) >> 1; }
    // Characters of the text shown at the current dots counter, 0..full.
    int visibleTextLength() const;

    _intarr* requestList = nullptr;
    int32_t viewHeight;
    int32_t viewWidth;
    _imageset* boxImages = nullptr;
    _wstring* text = nullptr;
    int32_t textLength = 0;
    int32_t flags = 0;  // bit 0: a request list is pending; bit 1: a phase is open
    int32_t dotsCounter = 0;
    uint8_t shown = 0;
    int32_t requested = 0;
    int32_t loaded = 0;
    int32_t depth = 0;
    int64_t startTime = 0;  // engine clock when the phase opened; 0 when none
    uint8_t textFetched = 0;

private:
    void hideUnlessPending();
};
