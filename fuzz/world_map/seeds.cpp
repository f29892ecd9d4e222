// Seed corpus for the world's map arrival fuzzer: a byte naming the map,
// then a package made by our own writer (terrain, objects in several
// layers, a multi-part object, a collision grid).
#include <cstdio>
#include <string>

#include "tools/mapwriter.h"

using fixtures::Bytes;

namespace {

// The map byte goes first because the target reads its selector from data[0] and treats the rest
// as the package. A file that cannot be opened is skipped without a word.
void save(const std::string& dir, const std::string& name, uint8_t map, const Bytes& package) {
    if (std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        std::fputc(map, f);
        std::fwrite(package.data(), 1, package.size(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    fixtures::MapPackageDesc d;
    d.stage.tileWidth = 8;
    d.stage.tileHeight = 4;
    d.stage.packageNumber = 2;
    d.npcImages = {fixtures::sample_npc_image()};
    d.npcCtn = fixtures::sample_npc_ctn(3);
    d.landforms = {fixtures::ldf_write(fixtures::ldf_tiles_image(2, 4, 2), {{0, 1}, {1, 1}})};
    fixtures::MapDesc m;
    m.key = 1;
    m.width = 48;
    m.height = 16;
    m.terrain = true;
    m.landform = 0;
    // Four rows of six cells: 48 / 8 across and 16 / 4 down, so the rows must change with the map
    // or tile size.
    m.terrainRows = {{0, 1, 1, 0, 0, 1}, {1, 1, 0, 0, 1, 0}, {0, 0, 0, 1, 1, 1}, {1, 0, 1, 0, 1, 0}};
    m.layers.resize(7);
    m.layers[0] = {fixtures::MapObjectDesc{2, 30, 2, {}, INT_MIN}};
    m.layers[2] = {fixtures::MapObjectDesc{1, 5, 9, {}, INT_MIN},
                   fixtures::MapObjectDesc{-1, 2, 2, {{0, 1, 1}, {1, 3, 3}}, INT_MIN}};
    // 96 cells in which indexes 0, 5, 10 and so on hold 0 and the others 2, so queries meet both
    // values.
    Bytes grid;
    for (int i = 0; i < 12 * 8; ++i)
        grid.push_back(i % 5 ? 2 : 0);
    d.maps = {{1, m}};
    d.collisions = {{1, grid}};
    // 0x21 asks for map 1 with its low four bits; its high four put the target's two sprites on
    // layers 1 and 2.
    save(dir, "map1", 0x21, fixtures::map_package_write(d));
    // The same package, but the byte asks for map 3, which it does not hold.
    save(dir, "missing_map", 0x03, fixtures::map_package_write(d));
    fixtures::MapDesc plain;
    plain.key = 0;
    plain.width = 1;
    plain.height = 1;
    plain.layers.resize(7);
    // Only the maps are replaced: the stage, images and the collision grid under key 1 stay in the
    // package.
    d.maps = {{0, plain}};
    // 0x60 asks for map 0 and puts the sprites on layers 5 and 6, the last of the seven.
    save(dir, "tiny", 0x60, fixtures::map_package_write(d));
    return 0;
}
