// GameConfigEx: the game's configuration: the engine's defaults with the
// game's own values, and the reading of the packaged "config.txt" (folders,
// the server's address and port, and the client variables it names).
#pragma once

#include "kavro/framework/config/gameconfig.h"

class GameConfigEx : public GameConfig {
public:
    GameConfigEx();
    // Reads "config.txt" from the package, through the host when a direct
    // read fails; a missing file leaves the defaults and logs a line.
    void load() override;
    // Parses the file's text: "key=value" lines, "#" lines and lines without
    // "=" skipped. Exposed for tests.
    void apply(const char* text, int length, bool debugMarker);
};
