// The sample world that the run command plays and the end-to-end tests
// drive: the application package (configuration, the four script programs
// assembled from the text sources under sample/scripts, the tap animation,
// an NPC animation set, the role's body file and helm, the HUD icon, a
// picture, the mini map's picture, a particle template file and a 2D
// effect) and the loopback game server's files (the map package). The constants
// say where the scripts put things, so tests can probe for them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/samplemaps.h"

namespace fixtures {

namespace sampleworld {

constexpr const char* kUiModel = "hd";
// The programs, in the order they run.
constexpr const char* kPrograms[] = {"zelbar_connection", "zelbar_world", "zelbar_panel", "zelbar_outmapinfo"};
// The data file the host writes into its private folder: the connect
// address ("socket://127.0.0.1:PORT"), read by "zelbar_connection".
constexpr const char* kServerDataFile = "server.dat";
// Map 0 of package 1 (key 16), where the world program sends the role:
// left of and above the view's centre, so the camera stands at the map's
// corner until the role walks.
constexpr int kPackage = 1;
constexpr int kMapKey = kPackage << 4;
constexpr int kRoleX = 440, kRoleY = 300;
// The role's body file: a small character of w x h (eight ways, two steps
// each) standing on the role's position, centred; its tunic is drawn in
// the role's colour, which nothing else uses.
constexpr const char* kRoleBody = "hero.ak";
constexpr int kRoleWidth = 24, kRoleHeight = 40;
constexpr uint32_t kRoleColour = 0xFFC03030u;
// Equipment the role wears under the key "helm": a picture of w x h hung,
// centred, above the body's hook 1, which lies kHelmSink below the body's
// top so the helm sits on the head. Its rim is drawn in the helm's colour.
constexpr const char* kRoleHelm = "hero_helm.ep";
constexpr int kHelmWidth = 14, kHelmHeight = 8, kHelmSink = 6;
constexpr uint32_t kHelmColour = 0xFF969AAAu;
// The HUD bar, an item of the game panel: a filled band with an icon (frame
// 0 of an image set) at an offset inside it.
constexpr int kHudX = 8, kHudY = 8, kHudWidth = 200, kHudHeight = 40;
constexpr uint32_t kHudColour = 0xFF202838u;
// The role's portrait (frame 0 of an image set) in a gold frame of two
// pixels, and the HP and MP bars left of it: what is left of each over
// the darker spent part, offsets inside the band.
constexpr const char* kHudIcon = "hud_icon.ruk";
constexpr int kHudIconX = 4, kHudIconY = 4, kHudIconSize = 32;
constexpr uint32_t kHudIconColour = 0xFFF0E040u;
constexpr int kHudBarX = 40, kHudBarWidth = 150, kHudBarHeight = 9, kHudHpY = 8, kHudMpY = 23;
constexpr int kHudHpLeft = 120, kHudMpLeft = 90;
constexpr uint32_t kHudHpColour = 0xFFD83A3Au, kHudMpColour = 0xFF3A78E0u;
// The NPC the server sends once the map has loaded (segment 6 after 1003),
// with the name of its animation set after the record: a robed character
// of w x h standing on the NPC's position, centred. Its instance id
// belongs to the map (id >> 12 is the map key), so map loads keep it.
constexpr int kNpcId = kMapKey << 12 | 1;
constexpr int kNpcX = 530, kNpcY = 280;
// Names over the heads, outlined: the role's always, the NPC's while the
// role is within the game's head-text distance of it (80), which the walk
// brings it into.
constexpr uint32_t kRoleNameColour = 0xFFFFE890u, kNpcNameColour = 0xFFFFFFFFu;
// What the role says, rising over its head, when a touch sets it walking.
constexpr uint32_t kSayingColour = 0xFF80FF80u;
// The ticker: the welcome scrolls along a band of 20 at the view's foot.
constexpr int kTickerY = 612;
constexpr const char* kNpcSet = "npc1.ctn";
constexpr int kNpcWidth = 24, kNpcHeight = 38;
constexpr uint32_t kNpcColour = 0xFF7A3CB4u;
// The mini map's picture of map 0 ("<key >> 4>_<key & 15 in hex>.png"),
// shipped in the package so the first draw finds it: one pixel for every
// 8 x 8 map pixels, each in the colour of the landform of the tile it lies
// on.
constexpr const char* kMiniMapPicture = "1_0.png";
constexpr int kMiniMapShift = 3;
constexpr uint32_t kMiniMapLandColours[4] = {0xFF468A38u, 0xFFDCC68Cu, 0xFF9C9284u, 0xFF3468BEu};

// Segments the scripts send (besides the engine's own).
constexpr int kSegConnected = 1001;  // int: the value the connect pause resumed with
constexpr int kSegWorldRunning = 1002;
constexpr int kSegMapLoaded = 1003;
constexpr int kSegTouch = 1006;      // int event type, int y | x << 16
constexpr int kSegWalk = 1007;       // int: 1 when the role set off
constexpr int kSegZoomedIn = 1008;   // key 1 zoomed the town's map in to 4/3
constexpr int kSegZoomedOut = 1009;  // key 2 zoomed it back to 1

// The outside map the world program switches to on the centre key: 48 x 48
// tiles from seed 7, its UI image set, the tile of the one resource point
// the server names (a tap on it opens the information program
// "zelbar_outmapinfo"), and the base colour of each tile set's blocks
// (block k adds k x 0x0800): textured diamonds smaller than the blocks'
// 640 x 320 spacing, so the map's fill shows between them. The map keeps
// its origin at (0, -800) in the logical view, which puts the point's
// bottom corner at (480, 400): its picture and level plate stand above it.
constexpr const char* kOutMapUi = "outmap_ui.ruk";
constexpr int kOutMapOpenX = 12, kOutMapOpenY = 18;
constexpr int kOutMapPointX = 480, kOutMapPointBottom = 400;
constexpr uint32_t kOutMapTileColours[3] = {0xFF306030u, 0xFF604030u, 0xFF2A7A3Au};
constexpr int kOutMapBlockWidth = 160, kOutMapBlockHeight = 80;
constexpr uint32_t kOutMapFill = 0xFF757575u;
constexpr int kSegOutside = 1010;    // the switch to the outside map was made
constexpr int kSegInfoOpen = 1011;   // a resource point's information program opened

SampleMapOptions map_options();
// The mini map picture's colour at its pixel (x, y).
uint32_t minimap_colour(int x, int y);

struct Files {
    std::vector<std::pair<std::string, Bytes>> package;  // entries of the application package
    std::vector<std::pair<std::string, Bytes>> server;   // files the game server serves
};
// Everything, with the scripts assembled from DIR/<program>.etf; throws
// std::runtime_error naming the file on a missing or faulty source.
Files build(const std::string& scriptDir);
// The package's ZIP bytes.
Bytes package_zip(const Files& files);

// For an engine started in this process without a host: writes the
// package's files into DIR/package and the server's connect address into
// DIR/private, and makes the next engine's resource manager use those two
// folders (g_gameServices.res.create; gameservices_reset undoes it).
bool serve_from_folders(const Files& files, const std::string& dir, const std::string& serverAddress);

}  // namespace sampleworld

}  // namespace fixtures
