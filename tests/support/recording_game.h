// A game main object that records the pointer operations it is given, for
// tests of what the window and the host bridge deliver to the game.
#pragma once

#include <string>
#include <vector>

#include "game/gamemainex.h"

namespace kavro_test {

// One pointer operation: "pressed", "released", "dragged" or "cancelled" at
// (x, y).
struct PointerCall {
    std::string what;
    int x, y;
    bool operator==(const PointerCall& o) const { return what == o.what && x == o.x && y == o.y; }
};

class RecordingGame : public GameMainEx {
public:
    std::vector<PointerCall> calls;
    void pointerPressed(int x, int y) override { calls.push_back({"pressed", x, y}); }
    void pointerReleased(int x, int y) override { calls.push_back({"released", x, y}); }
    void pointerDragged(int x, int y) override { calls.push_back({"dragged", x, y}); }
    void pointerCancelled(int x, int y) override { calls.push_back({"cancelled", x, y}); }
};

}  // namespace kavro_test
