// A strip of image-set frames shown next to another widget: cycled through
// or bobbed up and down, placed against its target when the script asks.
// Made by the game's widget system calls.
#pragma once

#include "ui/gwidget.h"

struct _imageset;

namespace UI {

enum EAnimationData {
    kAnTarget = 49,
    kAnReanchor = 55,
    kAnFirst = 56,
    kAnCount = 57,
    kAnMode = 58,
    kAnVPlace = 59,
    kAnHPlace = 60,
    kAnDrawsPerStep = 61,
};
constexpr int kAnimationDataLength = 62;

class GAnimation : public GWidget {
public:
    // Null (and a log line) when the array is too short.
    static GAnimation* create(_GTL* program, _intarr* data, _wstring* name, _imageset* set);

    GAnimation(_GTL* program, int unused, _intarr* data, _wstring* name, _imageset* set);
    ~GAnimation() override;

    GWidget* getClone(_GTL* program, _wstring* name) override;
    void drawImpl(_graphic* graphic) override;

    int currentFrame() const { return frame_; }
    int step() const { return step_; }

private:
    void reanchor(GWidget* target);

    _imageset* set_ = nullptr;  // counted
    int32_t frame_ = 0;
    int32_t step_ = 1;
    int32_t counter_ = 0;
};

}  // namespace UI
