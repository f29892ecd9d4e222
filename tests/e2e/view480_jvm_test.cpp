// test-labels: jvm gl slow
// The sample world at a view of 480 x 320 through the desktop host in a
// checked Java VM: the whole scene, scaled, at every moment of the story.
// One view size a program: an engine made a second time in one process
// draws without its textures.
#include "tests/e2e/world_jvm_fixture.h"

namespace {

using namespace worldjvm;
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new WorldEnvironment());

TEST_F(WorldTest, TheWholeSceneShowsScaledAt480x320) { playsTheWholeSceneAt(480, 320, 0.5f); }

}  // namespace
