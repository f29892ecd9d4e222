// A container for a row of items dragged sideways: every item keeps the
// touch while dragged, and a rail is drawn along the bottom edge. Also
// home of the drag marking the reel shares. Made by the game's widget
// system calls.
#pragma once

#include "ui/gcontainer.h"

namespace UI {

enum EHorizonalListData {
    kHlRailSet = 56,
    kHlRailFrame = 57,
};
constexpr int kHorizonalListDataLength = 58;

// Element 48 (keeps the touch) of the widget and, for a container, of its
// whole subtree becomes 1.
void setItemsBeDraged(GWidget* widget);

class GHorizonalList : public GContainer {
public:
    // Null (and a log line) when the array is too short.
    static GHorizonalList* create(_GTL* program, _intarr* data, _wstring* name);

    GHorizonalList(_GTL* program, int unused, _intarr* data, _wstring* name);
    ~GHorizonalList() override;

    using GContainer::add;
    using GContainer::setChildrenOffset;
    int add(GWidget* widget, int constraint) override;
    void setChildrenOffset(int dx, int dy) override;
    void drawImpl(_graphic* graphic) override;

    int childrenOffsetX() const { return offsetX_; }

private:
    int32_t offsetX_ = 0;
    int32_t unused1_ = 0;
    int32_t unused2_ = 0;
};

}  // namespace UI
