// The sample world's files (see sampleworld.h).
#include "tools/sampleworld.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "framework/gameservices.h"
#include "framework/global.h"
#include "framework/resourcebindings.h"
#include "kavro/resource/resourcemanager.h"
#include "kavro/resource/resservices.h"
#include "lib/string.h"

#include "tools/ctnwriter.h"
#include "tools/epwriter.h"
#include "tools/etfasm.h"
#include "tools/pecwriter.h"
#include "tools/pngfixture.h"
#include "tools/rukwriter.h"
#include "tools/sampleart.h"
#include "tools/templatewriter.h"
#include "tools/zipwriter.h"

namespace fixtures {

namespace sampleworld {

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes program(const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name + ".etf";
    try {
        return etf_gzip(etf_assemble_image(read_text(path)));
    } catch (const EtfError& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

// A one-frame palette image of w x h in one colour, with a darker border.
Bytes block_image(int w, int h, uint32_t colour) {
    RukPlainDesc d;
    d.palettes = {{0x00000000u, colour, 0xFF000000u | ((colour >> 1) & 0x7F7F7Fu)}};
    RukFrameDesc f;
    f.width = w;
    f.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.data.push_back(x == 0 || y == 0 || x == w - 1 || y == h - 1 ? 2 : 1);
    d.frames = {f};
    return ruk_write_plain(d);
}

// An animation set over frame 0 of one image: `animates` animations of
// `length` entries each.
Bytes one_image_ctn(const std::string& image, int animates, int length) {
    CtnDesc d;
    d.frames = {{CtnPiece{}}};
    for (int a = 0; a < animates; ++a)
        d.animates.push_back(std::vector<CtnEntry>(static_cast<size_t>(length), CtnEntry{}));
    d.imageNames = {image};
    return ctn_write(d);
}

// An animation set whose frame k is frame k of its one image.
Bytes frames_ctn(const std::string& image, int frames) {
    CtnDesc d;
    for (int k = 0; k < frames; ++k) {
        CtnPiece p;
        p.frame = k;
        d.frames.push_back({p});
    }
    d.animates.push_back(std::vector<CtnEntry>(1, CtnEntry{}));
    d.imageNames = {image};
    return ctn_write(d);
}

// An animation set of one frame: one piece of the picture `image`, its
// bottom centre on the anchor, shown by each of `animates` animations.
CtnDesc one_piece_set(int width, int height, int animates, const char* image) {
    CtnDesc set;
    CtnPiece piece;
    piece.x = -width / 2;
    piece.y = -height;
    set.frames = {{piece}};
    for (int a = 0; a < animates; ++a)
        set.animates.push_back({CtnEntry{}});
    set.imageNames = {image};
    return set;
}

namespace art = sampleart;

const art::Look kRoleLook = {kRoleColour, 0xFF3A4A78u, 0xFF5A3418u, 0xFFF0C8A0u, false};
const art::Look kNpcLook = {kNpcColour, 0xFF503060u, 0xFFE8E8E8u, 0xFFE8BC94u, true};

// A character's animation set: frame 2 x way + step is one piece of frame
// 2 x way + step of `image`, its bottom centre on the anchor; animation a
// walks the way a in two steps.
CtnDesc character_set(int width, int height, const char* image) {
    CtnDesc set;
    for (int k = 0; k < 16; ++k) {
        CtnPiece piece;
        piece.frame = k;
        piece.x = -width / 2;
        piece.y = -height;
        set.frames.push_back({piece});
    }
    for (int a = 0; a < 8; ++a) {
        CtnEntry stand, stride;
        stand.frame = 2 * a;
        stride.frame = 2 * a + 1;
        stand.delay = stride.delay = 3;
        set.animates.push_back({stand, stride});
    }
    set.imageNames = {image};
    return set;
}

// The character's sixteen pictures: eight ways, two steps each.
Bytes character_image(const art::Look& look, int width, int height) {
    std::vector<art::Picture> frames;
    for (int way = 0; way < 8; ++way)
        for (int step = 0; step < 2; ++step)
            frames.push_back(art::character(look, way, step, width, height));
    return art::palette_image(frames);
}

// The role's body file: the animation set (eight animations, one for each
// way the role may face or walk), its one-hook layout (the hook a little
// below the body's top, where the helm sits on the head) and its pictures.
Bytes role_body() {
    const CtnDesc set = character_set(kRoleWidth, kRoleHeight, "hero.ruk");
    BodyLayoutDesc layout;
    layout.hooks = 1;
    layout.frames.assign(set.frames.size(), {HookRecord{1, 0, -kRoleHeight + kHelmSink, 1}});
    return ak_write(body_layout_write(layout), ctn_write(set), {character_image(kRoleLook, kRoleWidth, kRoleHeight)},
                    true);
}

// The role's helm: its picture, an animation set of one frame over it, and
// one entry hanging animation 0 on hook 1 of the body file for every body
// frame.
Bytes role_helm() {
    const CtnDesc set = one_piece_set(kHelmWidth, kHelmHeight, 1, "helm.ruk");
    EpDesc d;
    d.items = {{"helm.ruk", 0, art::palette_image({art::helm(kHelmWidth, kHelmHeight)})},
               {"helm.ctn", 0, ctn_write(set)},
               {"helm.eqpc", 0, ep_entry_block({{kRoleBody, 1, std::vector<uint8_t>(16, 0)}})}};
    return ep_write(d);
}

// The map objects: a tree, a house and a fence (animation k shows object
// k), each standing on its bottom centre.
Bytes object_image() { return art::palette_image({art::tree(), art::house(), art::fence()}); }

Bytes object_set() {
    const art::Picture pictures[3] = {art::tree(), art::house(), art::fence()};
    CtnDesc set;
    for (int k = 0; k < 3; ++k) {
        CtnPiece piece;
        piece.frame = k;
        piece.x = -pictures[k].width / 2;
        piece.y = -pictures[k].height;
        set.frames.push_back({piece});
        CtnEntry e;
        e.frame = k;
        set.animates.push_back({e, e});
    }
    set.imageNames = {"0.ruk"};
    return ctn_write(set);
}

// The outside map's UI image set: small markers, the label plate's parts
// (17 to 19 a plate, 20 to 22 the plate of one's own point), 23 the own
// point's flag and 24 the building-point mark.
Bytes outmap_ui() {
    std::vector<art::Picture> frames;
    for (int k = 0; k < 25; ++k) {
        if (k >= 17 && k <= 22) {
            frames.push_back(art::plate_part((k - 17) % 3, 15, art::kPlateHeight));
            continue;
        }
        art::Picture marker(16, 16);
        marker.ellipse(2, 2, 12, 12, k == 23 ? 0xFFD03030u : 0xFF8040A0u);
        frames.push_back(marker);
    }
    return art::palette_image(frames);
}

// A landform's twelve tiles: frame k has border shape k % 10, the last two
// are second looks of the full tile and of shape 1.
Bytes landform_image(int landform, int w, int h) {
    std::vector<art::Picture> frames;
    for (int k = 0; k < 12; ++k)
        frames.push_back(art::landform_tile(landform, k % 10, k / 10, w, h));
    return art::palette_image(frames);
}

Bytes picture() {
    PngDesc d;
    d.width = 24;
    d.height = 24;
    d.samples = sample_samples(24, 24, 6, 8);
    return png_write(d);
}

Bytes particles() {
    TplFileDesc file;
    TplTemplateDesc t;
    t.name = "sample_spark";
    t.emitters.push_back(TplEmitterDesc{});
    file.templates.push_back(t);
    return template_write_gz(file);
}

Bytes effect() {
    PecDesc d;
    d.animationName = "lianyi.ctn";
    PecEffectDesc e;
    e.endTick = 20;
    PecParticleSetDesc s;
    s.countPerWave = 4;
    s.xRange = 16;
    s.yRange = 8;
    s.pathLength = 10;
    e.sets.push_back(s);
    d.effects.push_back(e);
    return pec_write(d);
}

std::string g_folders;

ResourceManager* resources_in_folders() {
    ResourceManager* m = resbind_create();
    RES_SERVICES.folderPath = [](int selector) {
        return string_create4((g_folders + (selector ? "/private/" : "/package/")).c_str());
    };
    // What the host would have handed over: the names of the programs'
    // files carry the UI model.
    if (GLOBAL) {
        _wstring* model = string_create4(kUiModel);
        GLOBAL->setObject("varUIModel", &model->head);
        object_free(&model->head);
    }
    m->reset();
    return m;
}

std::string config() {
    // serverPort is the host's to fill: the loopback server's port is only
    // known once it listens.
    return std::string("# The sample world's configuration.\n") + "uiModel=" + kUiModel +
           "\nserverIP=127.0.0.1\nserverPort=0\nchannel=sample\ntfontsize=16\n";
}

}  // namespace

SampleMapOptions map_options() {
    static const SampleMapOptions options = [] {
    SampleMapOptions o;
    o.package = kPackage;
    o.maps = 2;
    o.columns = 48;
    o.rows = 40;
    o.objectImage = object_image();
    o.objectCtn = object_set();
    o.objectsPerLayer = 4;
    o.objectsOnLand = true;
    for (int landform = 0; landform < 4; ++landform)
        o.landformImages.push_back(landform_image(landform, o.tileWidth, o.tileHeight));
    return o;
    }();
    return options;
}

uint32_t minimap_colour(int x, int y) {
    static const MapDesc map = sample_map_package_desc(map_options()).maps[0].second;
    const SampleMapOptions o = map_options();
    const int column = (x << kMiniMapShift) / o.tileWidth, row = (y << kMiniMapShift) / o.tileHeight;
    if (row < 0 || column < 0 || row >= static_cast<int>(map.terrainRows.size()) ||
        column >= static_cast<int>(map.terrainRows[static_cast<size_t>(row)].size()))
        return 0;
    return kMiniMapLandColours[map.terrainRows[static_cast<size_t>(row)][static_cast<size_t>(column)] & 3];
}

namespace {

Bytes minimap_picture() {
    const SampleMapOptions o = map_options();
    PngDesc d;
    d.width = o.columns * o.tileWidth >> kMiniMapShift;
    d.height = o.rows * o.tileHeight >> kMiniMapShift;
    // RGBA: the engine's decoder takes no plain RGB.
    d.colourType = 6;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            const uint32_t c = minimap_colour(x, y);
            d.samples.push_back(static_cast<uint8_t>(c >> 16));
            d.samples.push_back(static_cast<uint8_t>(c >> 8));
            d.samples.push_back(static_cast<uint8_t>(c));
            d.samples.push_back(static_cast<uint8_t>(c >> 24));
        }
    return png_write(d);
}

}  // namespace

Files build(const std::string& scriptDir) {
    Files f;
    const std::string config_text = config();
    f.package.emplace_back("config.txt", Bytes(config_text.begin(), config_text.end()));
    for (const char* name : kPrograms)
        f.package.emplace_back(std::string(name) + "_" + kUiModel + ".etf.gz", program(scriptDir, name));
    f.package.emplace_back("lianyi.ctn", one_image_ctn("lianyi.ruk", 1, 6));
    f.package.emplace_back("lianyi.ruk", block_image(12, 12, 0xC0FFFFFFu));
    f.package.emplace_back(kNpcSet, ctn_write(character_set(kNpcWidth, kNpcHeight, "npc1.ruk")));
    f.package.emplace_back("npc1.ruk", character_image(kNpcLook, kNpcWidth, kNpcHeight));
    f.package.emplace_back(kRoleBody, role_body());
    f.package.emplace_back(kRoleHelm, role_helm());
    f.package.emplace_back(kHudIcon, art::palette_image({art::portrait(kRoleLook, kHudIconColour, kHudIconSize)}));
    f.package.emplace_back(kMiniMapPicture, minimap_picture());
    f.package.emplace_back("sample.png", picture());
    // The outside map: three tile sets of nine blocks each, the resource
    // pictures, its two animations and its UI image set (frame 24 marks a
    // building point).
    for (int set = 0; set < 3; ++set) {
        const std::string image = "outmap_tiles_" + std::to_string(set + 1) + ".ruk";
        std::vector<art::Picture> blocks;
        for (int k = 0; k < 9; ++k)
            blocks.push_back(art::outmap_block(set, kOutMapTileColours[set] + static_cast<uint32_t>(k) * 0x000800u,
                                               kOutMapBlockWidth, kOutMapBlockHeight));
        f.package.emplace_back(image, art::palette_image(blocks));
        f.package.emplace_back("outmaps_from1_0_" + std::to_string(set + 1) + ".ctn", frames_ctn(image, 9));
        std::vector<art::Picture> resources;
        for (int k = 0; k < 4; ++k)
            resources.push_back(art::resource_picture(k));
        f.package.emplace_back("maps_res_" + std::to_string(set + 1) + ".ruk", art::palette_image(resources));
    }
    f.package.emplace_back("daditu_yan.ctn", one_image_ctn("lianyi.ruk", 1, 4));
    f.package.emplace_back("ani_indicate.ctn", one_image_ctn("lianyi.ruk", 1, 4));
    f.package.emplace_back(kOutMapUi, outmap_ui());
    f.package.emplace_back("sample.ptl.gz", particles());
    f.package.emplace_back("sample.pec", effect());
    f.server.emplace_back(std::to_string(kPackage) + ".pkg", sample_map_package(map_options()));
    return f;
}

Bytes package_zip(const Files& files) {
    std::vector<ZipEntry> entries;
    for (const auto& e : files.package)
        entries.push_back(ZipEntry{e.first, e.second, 8, false, 6});
    return zip_write(entries);
}

bool serve_from_folders(const Files& files, const std::string& dir, const std::string& serverAddress) {
    g_folders = dir;
    for (const char* sub : {"", "/package", "/private"})
        mkdir((dir + sub).c_str(), 0755);
    bool ok = write_file(dir + "/private/" + kServerDataFile, Bytes(serverAddress.begin(), serverAddress.end()));
    for (const auto& f : files.package)
        ok = ok && write_file(dir + "/package/" + f.first, f.second);
    g_gameServices.res.create = resources_in_folders;
    return ok;
}

}  // namespace sampleworld

}  // namespace fixtures
