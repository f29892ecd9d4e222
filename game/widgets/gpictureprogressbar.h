// A progress bar drawn from tiled frames of one image set: a track and a
// fill of a pixel length the script sets, kept within the widget. Made by
// the game's widget system calls.
#pragma once

#include "ui/gwidget.h"

struct _imageset;

namespace UI {

enum EPictureProgressBarData {
    kPpFill = 55,
};
constexpr int kPictureProgressBarDataLength = 56;

class GPictureProgressBar : public GWidget {
public:
    // Null (and a log line) when the array is too short.
    static GPictureProgressBar* create(_GTL* program, _intarr* data, _wstring* name, _imageset* set, int baseFrame,
                                       int style);

    GPictureProgressBar(_GTL* program, int unused, _intarr* data, _wstring* name, _imageset* set, int baseFrame,
                        int style);
    ~GPictureProgressBar() override;

    // The bar has no clone: null.
    GWidget* getClone(_GTL* program, _wstring* name) override;
    void drawImpl(_graphic* graphic) override;

private:
    void drawCapped(_graphic* g, int ax, int trackY, int fillY, int w, int fill);

    int32_t style_;
    _imageset* set_ = nullptr;  // counted
    int32_t base_;
    int32_t capWidth_ = 0;
    int32_t capHeight_ = 0;
    int32_t fillCapWidth_ = 0;
    int32_t fillHeight_ = 0;
};

}  // namespace UI
