// The loopback game server's script for the sample world, shared by the
// server program of the run command, the end-to-end tests and the
// benchmark: the world's files, the server time, and an answer to every
// resource-point request (73) naming one point at the tile the world
// program opens, and the town's NPC once the map has loaded (1003).
#pragma once

#include "tests/support/gameserver.h"
#include "tools/sampleworld.h"

namespace fixtures {

namespace sampleworld {

gameserver::Script server_script(const Files& files);

}  // namespace sampleworld

}  // namespace fixtures
