// GameConfigEx: the game's configuration: the engine's defaults with the
// game's own tuning values, the reading of the packaged "config.txt"
// (folders, the server's address and port, the client variables it names,
// the connection settings and the script-debug switch), and the fourteen
// tuning values a script sets at once.
#pragma once

#include <cstdint>

#include "config/gameconfig.h"

struct _intarr;
struct _hashtable;

class GameConfigEx : public GameConfig {
public:
    GameConfigEx();
    ~GameConfigEx() override;
    // Reads "config.txt" from the package, through the host when a direct
    // read fails; a missing file leaves the defaults and logs two lines.
    void load() override;
    // Parses the file's text: lines ended by LF, CR or CR LF; "#" at column
    // 0 and lines without "=" skipped; key and value trimmed. The debug-only
    // keys count only when debugging is switched on (see load). Exposed for
    // tests and the fuzz target.
    void apply(const char* text, int length);
    // Copies the fourteen tuning values of the array in order; elements the
    // array does not have count as 0. Returns this configuration.
    GameConfigEx* setCoinfg(_intarr* values);

    // The game's tuning values (the role, the target search, head strings).
    int32_t cursorStep = 10;
    int32_t targetKeepDistance = 128;
    int32_t reportDistance = 10;
    int32_t reportInterval = 2000;
    uint8_t headStringTest = 1;
    int32_t headStringDistance = 80;
    int32_t tuning4 = 0;
    int32_t tuning10 = 2000;
    int32_t tuning11 = 0;
    int32_t battleValueNormal = 0;
    int32_t battleValueBattle = 0;
    int32_t selectConst[10] = {32, 16, 0, 0, 0, 40, 16, 120, 0, 0};
    int32_t spareInts[2] = {100, 24};
    _hashtable* spareTable = nullptr;

    // Script debugging is allowed only by the key "scriptDebug=1" in the
    // packaged configuration (scriptDebugAllowed); then the marker file
    // "debugVm.dat" in the private folder switches it on. Both stay off by
    // default.
    // The private files folder with "/" at its end (where the marker is
    // looked for), or null when the host gave none.
    _wstring* privatePath = nullptr;

private:
    _object* pendingJ0IP = nullptr;
    _object* pendingJ0Port = nullptr;
    void applyDebugKeys();
};

// The marker file that switches script debugging on, looked for in the
// private files folder only.
constexpr const char* kVmDebugMarker = "debugVm.dat";
