// Map package fixture writer: see mapwriter.h.
#include "tools/mapwriter.h"

#include <zlib.h>

#include <string>

#include "tools/ctnwriter.h"
#include "tools/rukwriter.h"

namespace fixtures {

// Builds map packages from the inside out: stage header, tile sets, maps and collision grids are
// turned into bytes, compressed with gzip where needed, and added as named entries of one
// container. The same container writer also makes the nested package of object images. Override
// fields replace a count, length or flag but leave the data behind it as it was, which yields
// files that contradict themselves. A very large flat map takes a separate route, streamed row by
// row through zlib.
Bytes pkg_write(const PkgDesc& desc) {
    BeWriter w;
    w.utf(desc.header).u32(static_cast<uint32_t>(desc.word));
    // INT_MIN stands for "not set", so that 0 and -1 can be written too. An override of 5 with two
    // entries announces five and writes two.
    const int count = desc.countOverride != INT_MIN ? desc.countOverride : static_cast<int>(desc.entries.size());
    w.u16(count);
    for (size_t i = 0; i < desc.entries.size(); ++i) {
        const PkgEntry& e = desc.entries[i];
        w.utf(e.name).u8(e.kind);
        // A reference entry has no length field, so lengthOverride and truncateLast have no effect
        // on it.
        if (e.kind == 1) {
            w.u32(static_cast<uint32_t>(e.value));
            continue;
        }
        const int64_t length = e.lengthOverride != INT_MIN ? e.lengthOverride : static_cast<int64_t>(e.data.size());
        // Keeps the low 32 bits: an override of -1 is written as 0xFFFFFFFF.
        w.u32(static_cast<uint32_t>(length));
        // The length still states the full size: 7 bytes of data are announced as 7, and 3 follow.
        if (desc.truncateLast && i + 1 == desc.entries.size())
            w.bytes(Bytes(e.data.begin(), e.data.begin() + static_cast<long>(e.data.size() / 2)));
        else
            w.bytes(e.data);
    }
    return w.take();
}

// Order and repeated names are kept as given.
Bytes pkg_of(const std::vector<std::pair<std::string, Bytes>>& entries) {
    PkgDesc d;
    for (const auto& [name, data] : entries) {
        PkgEntry e;
        e.name = name;
        e.data = data;
        d.entries.push_back(e);
    }
    return pkg_write(d);
}

Bytes stg_write(const StageDesc& s) {
    BeWriter w;
    w.u16(s.a).u16(s.b).u16(s.tileWidth).u16(s.tileHeight).u16(s.packageNumber).utf(s.name);
    w.u16(s.npcCountOverride != INT_MIN ? s.npcCountOverride : static_cast<int>(s.npcs.size()));
    for (const auto& npc : s.npcs)
        for (int32_t v : npc)
            w.u32(static_cast<uint32_t>(v));
    return w.take();
}

// No count separates the image from the pairs, so the number of pairs has to match the image's
// frames.
Bytes ldf_write(const Bytes& paletteImage, const std::vector<std::pair<int, int>>& typeWeights) {
    BeWriter w;
    w.bytes(paletteImage);
    for (const auto& [type, weight] : typeWeights)
        w.u16(type).u16(weight);
    return w.take();
}

// Opaque and different from tile to tile: k = 0 gives 0xFF204060, k = 1 gives 0xFF285153.
uint32_t ldf_tiles_colour(int k) { return 0xFF000000u | static_cast<uint32_t>(k * 0x0810F3 + 0x204060); }

Bytes ldf_tiles_image(int frames, int w, int h) {
    RukPlainDesc d;
    std::vector<uint32_t> palette = {0};
    for (int k = 0; k < frames; ++k)
        palette.push_back(ldf_tiles_colour(k));
    d.palettes = {palette};
    for (int k = 0; k < frames; ++k) {
        RukFrameDesc f;
        f.width = w;
        f.height = h;
        // Index 0 is the fully transparent entry, hence k + 1. An index is one byte, so frames
        // beyond 255 would wrap round to it.
        f.data.assign(static_cast<size_t>(w * h), static_cast<uint8_t>(k + 1));
        d.frames.push_back(f);
    }
    return ruk_write_plain(d);
}

Bytes map_write(const MapDesc& m) {
    BeWriter w;
    w.u8(m.key).utf(m.name).u16(m.width).u16(m.height).u8(0);
    // The override changes the flag byte alone; whether terrain data follows depends on m.terrain.
    // map_write_gzip_flat relies on this.
    w.u8(m.terrainFlag >= 0 ? m.terrainFlag : m.terrain ? 1 : 0);
    if (m.terrain) {
        w.u32(static_cast<uint32_t>(m.seed)).u8(m.landform);
        // Rows go out as they are, without a length and without a check against width and height.
        for (const Bytes& row : m.terrainRows)
            w.bytes(row);
    }
    for (size_t layer = 0; layer < m.layers.size(); ++layer) {
        w.u8(static_cast<int>(layer)).u8(0).u16(static_cast<int>(m.layers[layer].size()));
        for (const MapObjectDesc& o : m.layers[layer]) {
            w.u16(o.animation).u16(o.x).u16(o.y);
            // Animation -1 marks an object made of parts. For other objects the record ends here,
            // even if parts is filled.
            if (o.animation != -1)
                continue;
            w.u8(o.partCountOverride != INT_MIN ? o.partCountOverride : static_cast<int>(o.parts.size()));
            for (const auto& p : o.parts)
                w.u16(p[0]).u16(p[1]).u16(p[2]);
        }
    }
    Bytes out = w.take();
    // The default SIZE_MAX is larger than any output, so nothing is cut unless asked.
    if (m.cutAt < out.size())
        out.resize(m.cutAt);
    return out;
}

Bytes map_write_gzip_flat(const MapDesc& m, int columns, int rows, uint8_t fill) {
    MapDesc head = m;
    // Flag 1 without terrain gives a header that announces terrain and then stops, leaving room to
    // append the seed, landform and rows by hand in the order map_write uses.
    head.terrain = false;
    head.terrainFlag = 1;
    head.layers.clear();
    Bytes prefix = map_write(head);
    BeWriter seed;
    seed.u32(static_cast<uint32_t>(m.seed)).u8(m.landform);
    const Bytes seedBytes = seed.take();
    prefix.insert(prefix.end(), seedBytes.begin(), seedBytes.end());
    MapDesc tail;
    tail.layers = m.layers;
    Bytes layers = map_write(tail);
    // Drops the empty header map_write puts before the layers.
    MapDesc none;
    // Both descriptions keep the default name and differ in layers alone, so the length of the
    // empty map is exactly the part to remove. Setting another header field on tail would break
    // that.
    layers.erase(layers.begin(), layers.begin() + static_cast<long>(map_write(none).size()));

    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    Bytes out;
    Bytes chunk(1 << 16);
    auto feed = [&](const uint8_t* data, size_t n, int flush) {
        z.next_in = const_cast<uint8_t*>(data);
        z.avail_in = static_cast<uInt>(n);
        // A full chunk may mean zlib holds more output, so it is called again with the same input
        // state; spare room means this piece is used up.
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            deflate(&z, flush);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    feed(prefix.data(), prefix.size(), Z_NO_FLUSH);
    const Bytes row(static_cast<size_t>(columns), fill);
    // One row buffer is fed again and again, so memory grows with the compressed output and not
    // with rows x columns.
    for (int r = 0; r < rows; ++r)
        feed(row.data(), row.size(), Z_NO_FLUSH);
    // Needed even when there are no layers, since Z_FINISH writes the end of the stream and the
    // gzip trailer.
    feed(layers.data(), layers.size(), Z_FINISH);
    deflateEnd(&z);
    return out;
}

// Row lengths are not recorded, so a reader must know the width from elsewhere.
Bytes collision_write(const std::vector<Bytes>& rows) {
    Bytes out;
    for (const Bytes& r : rows)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

Bytes anp_write(const std::vector<Bytes>& images, const Bytes& ctn) {
    std::vector<std::pair<std::string, Bytes>> entries;
    for (size_t i = 0; i < images.size(); ++i)
        entries.emplace_back(std::to_string(i) + ".ruk", images[i]);
    entries.emplace_back("0.ctn", gzip_compress(ctn));
    return pkg_of(entries);
}

Bytes map_package_write(const MapPackageDesc& d) {
    PkgDesc pkg;
    auto add = [&pkg](const std::string& name, const Bytes& data) {
        PkgEntry e;
        e.name = name;
        e.data = data;
        pkg.entries.push_back(e);
    };
    if (d.withStage)
        add("0.stg", stg_write(d.stage));
    if (d.withNpc)
        add("npc.anp", anp_write(d.npcImages, d.npcCtn));
    for (size_t i = 0; i < d.landforms.size(); ++i)
        add("l" + std::to_string(i) + ".ldf", d.landforms[i]);
    for (const auto& [number, map] : d.maps)
        add(std::to_string(number) + ".m", gzip_compress(map_write(map)));
    // These share the ".m" names with maps; a number present in both lists gives two entries of
    // the same name.
    for (const auto& [number, member] : d.packedMaps)
        add(std::to_string(number) + ".m", member);
    for (const auto& [number, rows] : d.collisions)
        add(std::to_string(number) + ".mc", gzip_compress(rows));
    // Copied whole, so kind and overrides survive, which add would leave at their defaults.
    for (const PkgEntry& e : d.extra)
        pkg.entries.push_back(e);
    return pkg_write(pkg);
}

Bytes sample_npc_image() {
    RukPlainDesc d;
    d.palettes = {{0x00000000u, 0xFFFF8000u}};
    RukFrameDesc f;
    f.width = 4;
    f.height = 4;
    // Every pixel uses index 1, the opaque orange; index 0 is transparent.
    f.data.assign(16, 1);
    d.frames = {f};
    return ruk_write_plain(d);
}

Bytes sample_npc_ctn(int animates) {
    CtnDesc d;
    d.frames = {{CtnPiece{}}};
    // Animation a gets a + 1 default entries: three animations have 1, 2 and 3. The image name
    // below matches the first one anp_write gives out.
    for (int a = 0; a < animates; ++a)
        d.animates.push_back(std::vector<CtnEntry>(static_cast<size_t>(a + 1), CtnEntry{}));
    d.imageNames = {"0.ruk"};
    return ctn_write(d);
}

}  // namespace fixtures
