// Recording stand-ins for every manager the game main object drives through
// its service table: each slot appends a line to one call log ("net.send",
// "progs.cycle", "world.draw 1138 640", ...) and answers from a few knobs.
// Installed for the life of the object; the table is reset afterwards.
//
//   kavro_test::FakeGameServices fake;
//   gmain_create(854, 480);
//   fake.log.clear();
//   gmain_loop();
//   EXPECT_EQ(fake.log.front(), "net.sendNext");
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

struct _UASegment;

namespace kavro_test {

class FakeGameServices {
public:
    FakeGameServices();
    ~FakeGameServices();
    FakeGameServices(const FakeGameServices&) = delete;
    FakeGameServices& operator=(const FakeGameServices&) = delete;

    // Every slot call in order.
    std::vector<std::string> log;
    // The log lines that start with the prefix.
    std::vector<std::string> calls(const std::string& prefix) const;

    // Knobs the slots answer from.
    bool connected = false;
    bool uiLoaded = false;         // isUIVmExisted
    bool allTransparent = true;    // isAllTransparent
    bool worldProgram = false;     // "zelbar_world" is loaded
    bool worldHasMap = true;
    bool tapEnded = false;         // the tap player's playEnd
    bool scriptsTakeSegments = false;  // handleSegment marks every segment handled
    int nextRequestId = 100;

    // What reached the fakes.
    std::vector<std::vector<int>> gameCommands;  // {a, b, integer behind the handle}
    std::vector<int> written;                   // types written while connected
    bool tapShown = false;

    // A fake received segment of the type with ints to read (a runtime
    // object; the caller releases it).
    static _UASegment* segment(int type, std::initializer_list<int> ints = {});
    static int segmentType(_UASegment* segment);
    static bool segmentHandled(_UASegment* segment);
};

}  // namespace kavro_test
