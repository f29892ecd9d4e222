// A label counting down to a server time, showing what is left as
// hh:mm:ss. Made by the game's widget system calls.
#pragma once

#include "game/widgets/gcountdown.h"
#include "ui/gwidget.h"

namespace UI {

enum EClockLabelData {
    kClHAlign = 57,
    kClVAlign = 58,
};
constexpr int kClockLabelDataLength = 59;

class GClockLabel : public GWidget {
public:
    // Null (and a log line) when the array is too short.
    static GClockLabel* create(_GTL* program, _intarr* data, _wstring* name);

    GClockLabel(_GTL* program, int unused, _intarr* data, _wstring* name);
    ~GClockLabel() override;

    GWidget* getClone(_GTL* program, _wstring* name) override;
    void drawImpl(_graphic* graphic) override;
};

}  // namespace UI
