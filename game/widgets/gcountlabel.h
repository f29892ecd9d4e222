// A label counting down to a server time, showing the seconds left followed
// by a suffix text. Made by the game's widget system calls.
#pragma once

#include "game/widgets/gcountdown.h"
#include "ui/gwidget.h"

namespace UI {

enum ECountLabelData {
    kCoSuffix = 57,
};
constexpr int kCountLabelDataLength = 58;

class GCountLabel : public GWidget {
public:
    // Null (and a log line) when the array is too short.
    static GCountLabel* create(_GTL* program, _intarr* data, _wstring* name);

    GCountLabel(_GTL* program, int unused, _intarr* data, _wstring* name);
    ~GCountLabel() override;

    GWidget* getClone(_GTL* program, _wstring* name) override;
    void drawImpl(_graphic* graphic) override;
};

}  // namespace UI
