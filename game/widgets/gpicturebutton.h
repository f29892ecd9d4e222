// A button drawn from two image sets: a background in one of several
// styles (three-part bar, centred picture, raised tab) and an icon over it,
// drawn pressed while focused, selected or pressed. Made by the game's
// widget system calls as a focusable button.
#pragma once

#include "ui/gwidget.h"

struct _imageset;

namespace UI {

enum EPictureButtonData {
    kPbtGrey = 54,
    kPbtBackground = 55,
    kPbtIcon = 56,
    kPbtPressed = 57,
    kPbtIconHighlight = 58,
    kPbtStyle = 59,
};
constexpr int kPictureButtonDataLength = 60;

class GPictureButton : public GWidget {
public:
    // Null (and a log line) when the array is too short.
    static GPictureButton* create(_GTL* program, _intarr* data, _wstring* name, _imageset* background,
                                  _imageset* icon, uint8_t mirror);

    GPictureButton(_GTL* program, int unused, _intarr* data, _wstring* name, _imageset* background, _imageset* icon,
                   uint8_t mirror);
    ~GPictureButton() override;

    GWidget* getClone(_GTL* program, _wstring* name) override;
    void drawImpl(_graphic* graphic) override;

    bool looksActive();
    bool iconHighlighted();

private:
    // Returns where a tab's icon is centred from: the drawn tab's top-left.
    GPoint drawBackground(_graphic* g, int ax, int ay, int w, int h, bool active, bool* drawn);
    void drawIcon(_graphic* g, int ax, int ay, int w, int h, bool active, bool highlighted, GPoint origin,
                  bool backgroundDrawn);

    _imageset* background_ = nullptr;  // counted
    _imageset* icon_ = nullptr;        // counted
    int32_t capWidth_ = 0;
    int32_t middleHeight_ = 0;
    uint8_t mirror_ = 0;
};

}  // namespace UI
