// Map packages: see GamePackage.h.
#include "kavro/map/GamePackage.h"


#include <algorithm>
#include <cstring>
#include <string>

#include "image/RukAnimateSet.h"
#include "image/imageset.h"
#include "kavro/map/GameMap.h"
#include "kavro/map/Landform.h"
#include "lib/cursor.h"
#include "lib/gzip.h"
#include "lib/hashtable.h"
#include "lib/log.h"
#include "lib/reason.h"
#include "lib/ref.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// Compared unit by unit: the string library's suffix test makes a string,
// and a count that dropped a name for want of memory would hide a set.
bool ends_with_ldf(_wstring* name) {
    // The match is case-sensitive. "l0.ldf" has 6 units, so units 2 to 5 are compared; names
    // shorter than the suffix are ruled out first, as the index would otherwise go negative.
    static const char kSuffix[] = ".ldf";
    const int n = name->length;
    if (n < 4)
        return false;
    for (int i = 0; i < 4; ++i)
        if (name->units[n - 4 + i] != kSuffix[i])
            return false;
    return true;
}

void destroy_package(_object* o) { GamePackage_free(reinterpret_cast<_GamePackage*>(o)); }

void log_refusal(const char* why) { KAVRO_LOGE("map package: %s", why); }

// A gzip member inflated, or null (logged by the decoder); *outOfMemory,
// when given, tells a member that could not be inflated for want of memory
// from a damaged one.
_bytearr* gunzip(_bytearr* packed, bool* outOfMemory = nullptr) {
    _gzip* g = create_gzipforbytes(packed);
    if (outOfMemory)
        *outOfMemory = !g;
    if (!g)
        return nullptr;
    _bytearr* out = gzip_inflate(g);
    // g->error is read before g is freed below. The comparison relies on the decoder's exact text,
    // so the two must change together.
    if (outOfMemory)
        *outOfMemory = !out && g->error && std::strcmp(g->error, "out of memory") == 0;
    gzip_free_with_zipbytes(g);
    return out;
}

// The data entry of that name as a new reference; null when it is missing
// or a reference entry.
_bytearr* data_entry(_hashtable* table, const std::string& name) {
    _object* e = getFileFromPackageC(table, name.c_str());
    // Reference entries are stored as integers, so the tag must be checked before the cast. The
    // search returned a new reference, which is dropped when the entry is not data.
    if (e && e->tag != TAG_BYTEARR) {
        object_free(e);
        return nullptr;
    }
    return reinterpret_cast<_bytearr*>(e);
}

// Reads one container into table: false when it is damaged.
bool read_container(_bytearr* bytes, _hashtable* table) {
    _InputStream* stream = InputStream_Create_FromByteArray(bytes);
    if (!stream)
        return false;
    StreamCursor in(stream);
    // The header string and the 32-bit number after it are read only to move the cursor to the
    // entry count.
    if (_wstring* header = in.utf())
        object_free(&header->head);
    in.s32();
    const int count = in.s16();
    // An entry is a name, a kind byte and a value: kind 1 holds a 32-bit number, any other kind a
    // 32-bit length and that many bytes. A count of 0 or less leaves the table empty and still
    // succeeds.
    for (int i = 0; i < count && in.ok(); ++i) {
        _wstring* name = in.utf();
        const int kind = in.s8();
        _object* value = nullptr;
        if (kind == 1) {
            const int32_t v = in.s32();
            if (in.ok())
                value = &integer_create(v)->head;
        } else {
            const int32_t length = in.s32();
            // A negative length, or one past the end, damages everything after it.
            if (in.ok() && (length < 0 || length > in.left())) {
                log_refusal("entry length outside the container");
                in.fail();
            }
            if (_bytearr* data = in.block(length))
                value = &data->head;
        }
        // An entry left out for want of memory would read as a missing one.
        if (in.ok() && !(name && value && hashtable_insert(table, &name->head, value))) {
            log_refusal("out of memory");
            in.fail();
        }
        // The table keeps its own references, so the local ones are dropped here on success and
        // failure alike.
        if (name)
            object_free(&name->head);
        if (value)
            object_free(value);
    }
    InputStream_Close(stream);
    if (!in.ok())
        log_refusal("container cut short or damaged");
    // After a failure the table may already hold the entries read so far; parseOnePackage throws
    // it away.
    return in.ok();
}

// The stage header into the package: false when it is cut short.
bool read_stage(_GamePackage* p, _bytearr* bytes) {
    _InputStream* stream = InputStream_Create_FromByteArray(bytes);
    if (!stream)
        return false;
    StreamCursor in(stream);
    p->a = in.s16();
    p->b = in.s16();
    p->tileWidth = in.s16();
    p->tileHeight = in.s16();
    p->packageNumber = in.u16();
    p->stageName = in.utf();
    p->npcCount = static_cast<int16_t>(in.s16());
    if (in.ok() && p->npcCount > 0) {
        // Each NPC is four 32-bit numbers, 16 bytes, so 3 of them need 48 bytes still in the
        // stream. Testing this first keeps a false count from sizing the vector. When it fails
        // npcs is not made, and the return below turns that into a refusal.
        if (!in.has(static_cast<int64_t>(p->npcCount) * 16)) {
            log_refusal("stage header lists more NPCs than it holds");
        } else {
            p->npcs = vector_create1(p->npcCount);
            for (int i = 0; i < p->npcCount && p->npcs; ++i) {
                _intarr* npc = intarr_create(4);
                if (!npc)
                    break;
                for (int k = 0; k < 4; ++k)
                    npc->data[k] = in.s32();
                vector_add(p->npcs, &npc->head);
                object_free(&npc->head);
            }
        }
    }
    InputStream_Close(stream);
    if (!in.ok())
        log_refusal("stage header cut short");
    return in.ok() && (p->npcCount <= 0 || p->npcs);
}

// Makes a new string on each call, which the caller releases; null when memory runs out.
_wstring* map_pool() { return string_create4("map"); }

// False when the images could not be placed (out of memory).
bool bind_into_map_pool(_imageset* set, const std::string& name) {
    _wstring* pool = map_pool();
    _wstring* resource = string_create4(name.c_str());
    // Either string may be null for want of memory, and the set is then not bound. The pool name
    // and resource name are only needed for the call, so both are released on either outcome.
    const bool bound = pool && resource && imageset_bindTexture(set, pool, resource, 0, 1);
    release_field(pool);
    release_field(resource);
    return bound;
}

// The map-object images and their animation set from "npc.anp".
bool read_npc_package(_GamePackage* p, _bytearr* bytes) {
    _hashtable* nested = parseOnePackage(bytes);
    if (!nested)
        return false;
    bool ok = true;
    // One entry of the nested container is the animation set "0.ctn" and the others are taken to
    // be images. With 5 entries the loop expects "0.ruk" to "3.ruk", and a gap in the numbering
    // refuses the package.
    const int count = hashtable_count(nested) - 1;
    _objectarr* images = objectarr_create(count > 0 ? count : 0);
    for (int i = 0; images && i < count && ok; ++i) {
        const std::string name = std::to_string(i) + ".ruk";
        _bytearr* data = data_entry(nested, name);
        _imageset* set = data ? imageset_create3(data) : nullptr;
        if (data)
            object_free(&data->head);
        if (!set) {
            log_refusal("a map-object image is missing or does not read");
            ok = false;
            break;
        }
        // The array takes over the set's reference, so freeing images later drops the sets too,
        // including those loaded before a failure.
        images->data[i] = &set->head;
    }
    _bytearr* packed = ok && images ? data_entry(nested, "0.ctn") : nullptr;
    _bytearr* ctn = packed ? gunzip(packed) : nullptr;
    _RukAnimateSet* animations = ctn ? RukAnimateSet_create1(images, ctn) : nullptr;
    if (ok && !animations)
        log_refusal("the map-object animation set is missing or does not read");
    // Bound only once the whole entry has read, so a refused package leaves
    // nothing in the pool.
    if (animations && (p->npcAnimations = objectarr_create(1))) {
        // The new array takes over the animation set's reference. If the array could not be made,
        // the else branch below frees the set instead.
        p->npcAnimations->data[0] = &animations->head;
        for (int i = 0; i < count; ++i)
            if (!bind_into_map_pool(reinterpret_cast<_imageset*>(images->data[i]), std::to_string(i) + ".ruk")) {
                // The sets bound so far leave the pool with the package.
                log_refusal("the map-object images could not be bound");
                // Clearing the field is also how the failure is reported: the function returns
                // whether npcAnimations is still set.
                release_field(p->npcAnimations);
                break;
            }
    }
    else if (animations)
        object_free(&animations->head);
    if (packed)
        object_free(&packed->head);
    if (ctn)
        object_free(&ctn->head);
    if (images)
        object_free(&images->head);
    object_free(&nested->head);
    return p->npcAnimations != nullptr;
}

}  // namespace

// ---------------------------------------------------------------- construction

_GamePackage* GamePackage_create(_bytearr* bytes) {
    // Must come before the first package exists, since a refused package is dropped with
    // object_free and needs the registered destructor to release its fields.
    gamepackage_register_kind();
    auto* p = reinterpret_cast<_GamePackage*>(object_create(TAG_GAMEPACKAGE, sizeof(_GamePackage)));
    if (!p)
        return nullptr;
    bool ok = GamePackage_init(p, bytes) != 0;
    p->tables[0] = hashtable_create(4);
    p->tables[1] = hashtable_create(4);
    // The two required entries are fetched as new references and released further down on success
    // and failure alike. When GamePackage_init failed they stay null and the readers are skipped.
    _bytearr* stage = ok ? data_entry(p->entries, "0.stg") : nullptr;
    _bytearr* npc = ok ? data_entry(p->entries, "npc.anp") : nullptr;
    if (ok && (!stage || !npc)) {
        log_refusal(stage ? "no \"npc.anp\" entry" : "no \"0.stg\" entry");
        ok = false;
    }
    // The readers run in this order and stop at the first failure, so the map-object images are
    // not loaded for a package with a bad stage header.
    ok = ok && read_stage(p, stage) && read_npc_package(p, npc);
    if (stage)
        object_free(&stage->head);
    if (npc)
        object_free(&npc->head);
    if (!ok || !p->tables[0] || !p->tables[1]) {
        object_free(&p->head);
        return nullptr;
    }
    return p;
}

int GamePackage_init(_GamePackage* p, _bytearr* bytes) {
    if (!p)
        return 0;
    // Entries from an earlier call are dropped and the count restarts, so a second call does not
    // add to the first one's landform count.
    release_field(p->entries);
    p->landformCount = 0;
    p->entries = parseOnePackage(bytes);
    if (!p->entries)
        return 0;
    _vector* names = hashtable_enumKeys(p->entries);
    if (!names) {
        log_refusal("out of memory");
        return 0;
    }
    // Only the suffix is counted, not the number in the name. GamePackage_loadAllLandformImage
    // turns the count into the names to ask for: 3 matches mean "l0.ldf", "l1.ldf" and "l2.ldf".
    for (int i = 0; i < vector_size(names); ++i) {
        _object* name = vector_get_noref(names, i);
        if (name && name->tag == TAG_WSTRING && ends_with_ldf(reinterpret_cast<_wstring*>(name)))
            ++p->landformCount;
    }
    if (names)
        object_free(&names->head);
    return 1;
}

// Reads the outer package as well as the nested "npc.anp" container. It is all or nothing: a
// damaged container gives null rather than a table with some of its entries, and the caller owns
// the table.
_hashtable* parseOnePackage(_bytearr* bytes) {
    if (!bytes)
        return nullptr;
    _hashtable* table = hashtable_create(4);
    if (table && !read_container(bytes, table))
        release_field(table);
    return table;
}

// The entry comes back as a new reference of either kind, data bytes or a reference number, so
// callers check the tag before casting and free it afterwards.
_object* getFileFromPackage(_hashtable* table, _wstring* name) {
    if (!table || !name)
        return nullptr;
    return hashtable_search(table, &name->head);
}

_object* getFileFromPackageC(_hashtable* table, const char* name) {
    // When the key cannot be made the lookup returns null, so lost memory looks like a missing
    // entry here. GamePackage_loadLandformImage builds its own key to tell the two apart.
    _wstring* key = string_create4(name);
    _object* e = getFileFromPackage(table, key);
    if (key)
        object_free(&key->head);
    return e;
}

// ---------------------------------------------------------------- contents

_GameMap* GamePackage_loadMap(_GamePackage* p, int n, Refusal* why) {
    if (!p)
        return nullptr;
    RefusalScope scope(why);
    _bytearr* packed = data_entry(p->entries, std::to_string(n) + ".m");
    if (!packed) {
        refuse("map package", "no such map");
        return nullptr;
    }
    // Inflated no further than the map data cap allows.
    _gzip* g = create_gzipforbytes(packed);
    // GameMap_load subtracts the inflated size from the same cap, so the file and the data made
    // from it share one limit: with the default of 64 MiB, a 4 MiB file leaves 60 MiB.
    _bytearr* raw = g ? gzip_inflate_at_most(g, map_data_cap(), why) : nullptr;
    gzip_free_with_zipbytes(g);
    object_free(&packed->head);
    if (!raw)
        return nullptr;
    // The map takes a counted reference to the package, which keeps the package alive for as long
    // as the map, and GameMap_load reads the tile size through it.
    _GameMap* map = Create_GameMap(p);
    _InputStream* stream = InputStream_Create_FromByteArray(raw);
    const int ok = map && stream && GameMap_load(map, stream, why);
    if (stream)
        InputStream_Close(stream);
    object_free(&raw->head);
    if (!ok) {
        if (map)
            object_free(&map->head);
        return nullptr;
    }
    // Done after the load, because GameMap_load overwrites key with the file's byte. Key 3 in
    // package 5 becomes 3 | 80 = 83.
    map->key |= p->packageNumber << 4;
    return map;
}

_objectarr* GamePackage_loadCollision(_GamePackage*, _bytearr* bytes, int rows, int columns) {
    // The product is taken in 64 bits, so large sides cannot overflow past the limit.
    if (rows < 0 || columns < 0 || static_cast<int64_t>(rows) * columns > kCollisionMaxCells)
        return nullptr;
    _objectarr* grid = objectarr_create(rows);
    if (!grid)
        return nullptr;
    for (int r = 0; r < rows; ++r) {
        _bytearr* line = bytearr_create(columns);
        if (!line) {
            object_free(&grid->head);
            return nullptr;
        }
        grid->data[r] = &line->head;
    }
    bool outOfMemory = false;
    _bytearr* raw = bytes ? gunzip(bytes, &outOfMemory) : nullptr;
    // Lost memory fails the call, while a damaged or absent entry still gives a full grid of
    // zeros. Callers can thus take null as a reason to try again or give up, not as a map without
    // collision.
    if (outOfMemory) {
        object_free(&grid->head);
        return nullptr;
    }
    if (bytes && !raw)
        log_refusal("collision grid does not inflate; every cell stays blocked");
    if (raw && columns > 0) {
        // Row after row; a short file leaves the rest 0.
        const int full = raw->length / columns;
        // Row number full is the partial one. With 10 columns, 4 rows and 25 bytes, full is 2:
        // rows 0 and 1 copy 10 bytes, row 2 copies 25 - 20 = 5 and row 3 is not touched. Bytes
        // beyond the last row are ignored.
        for (int r = 0; r < rows && r <= full; ++r) {
            const int n = r < full ? columns : raw->length - full * columns;
            std::copy(raw->data + static_cast<int64_t>(r) * columns,
                      raw->data + static_cast<int64_t>(r) * columns + n,
                      reinterpret_cast<_bytearr*>(grid->data[r])->data);
        }
    }
    if (raw)
        object_free(&raw->head);
    return grid;
}

_LandformImage* GamePackage_loadLandformImage(_GamePackage* p, int i, Refusal* why) {
    if (!p)
        return nullptr;
    RefusalScope scope(why);
    _wstring* key = string_create4(("l" + std::to_string(i) + ".ldf").c_str());
    // Remembered because the key is released before the result is judged. Without it, a key lost
    // to memory would be reported as a missing set, and GamePackage_loadAllLandformImage would
    // leave the slot empty for good.
    const bool named = key != nullptr;
    _object* e = named ? getFileFromPackage(p->entries, key) : nullptr;
    release_field(key);
    if (!named) {
        refuse_quietly(kOutOfMemory);
        return nullptr;
    }
    if (!e || e->tag != TAG_BYTEARR) {
        release_field(e);
        refuse_quietly("no such landform set");
        return nullptr;
    }
    _LandformImage* set = LandformImage_create(reinterpret_cast<_bytearr*>(e), why);
    object_free(e);
    return set;
}

// Loads the sets on the first successful call and keeps them in the package; later calls return
// another reference to the same array, which the caller frees. A slot is null when its set is
// missing or does not read, so users of the array must check each one.
_objectarr* GamePackage_loadAllLandformImage(_GamePackage* p) {
    if (!p)
        return nullptr;
    if (!p->landforms) {
        _objectarr* sets = objectarr_create(p->landformCount);
        for (int i = 0; sets && i < p->landformCount; ++i) {
            Refusal why;
            _LandformImage* set = GamePackage_loadLandformImage(p, i, &why);
            // A set that does not read stays out; one refused for want of
            // memory fails the array (and the next call tries again).
            if (!set && why.outOfMemory())
                release_field(sets);
            // Also taken after the array was released just above; the loop condition then sees
            // null and ends, and landforms stays null.
            if (!set)
                continue;
            sets->data[i] = &set->head;
            // Out of memory: no array, so that the next call tries again
            // (the sets bound so far leave the pool with it).
            if (!bind_into_map_pool(set->images, "l" + std::to_string(i) + ".ldf"))
                release_field(sets);
        }
        p->landforms = sets;
    }
    return p->landforms ? reinterpret_cast<_objectarr*>(object_addref(&p->landforms->head)) : nullptr;
}

_objectarr* GamePackage_loadNPCAnimates(_GamePackage* p) {
    if (!p || !p->npcAnimations)
        return nullptr;
    return reinterpret_cast<_objectarr*>(object_addref(&p->npcAnimations->head));
}

// ---------------------------------------------------------------- reference entries

_intarr* GamePackage_reportRef(_GamePackage* p) {
    // Goes over the table twice, first to size the array and then to fill it, so both passes must
    // see the same entries. Entries of data, 7, data, 12 give {7, 12}, in the table's index order;
    // without reference entries the array is empty.
    if (!p || !p->entries)
        return nullptr;
    const int n = hashtable_count(p->entries);
    int refs = 0;
    for (int i = 0; i < n; ++i) {
        _object* v = hashtable_search_by_index(p->entries, i);
        refs += v && v->tag == TAG_INTEGER;
        if (v)
            object_free(v);
    }
    _intarr* out = intarr_create(refs);
    for (int i = 0, k = 0; out && i < n; ++i) {
        _object* v = hashtable_search_by_index(p->entries, i);
        if (v && v->tag == TAG_INTEGER)
            out->data[k++] = reinterpret_cast<_integer*>(v)->value;
        if (v)
            object_free(v);
    }
    return out;
}

// Replaces the value of the first entry whose name or present value equals key. An entry "3.ruk"
// holding the number 7 can thus be reached by either its name or an integer 7. Without a match
// nothing changes.
void GamePackage_setRefFile(_GamePackage* p, _object* key, _object* value) {
    if (!p || !p->entries || !key)
        return;
    const int n = hashtable_count(p->entries);
    for (int i = 0; i < n; ++i) {
        _object* name = hashtable_getkey(p->entries, i);
        _object* v = hashtable_search_by_index(p->entries, i);
        const bool hit = object_equals(name, key) || (v && object_equals(v, key));
        if (hit)
            hashtable_insert(p->entries, name, value);
        if (name)
            object_free(name);
        if (v)
            object_free(v);
        // Stops right after the insert, so the walk by index does not go on over a table that was
        // just changed. The name and old value are released first.
        if (hit)
            return;
    }
}

// Returns the package's own table without adding a reference, unlike the load functions above: the
// caller must not free it, nor use it after the package is gone.
_hashtable* GamePackage_reportAnimateRefFiles(_GamePackage* p) { return p ? p->tables[0] : nullptr; }

int GamePackage_check(_GamePackage*) { return 1; }

void GamePackage_parseAnimatesPackage(_GamePackage*) {}

void GamePackage_setAnimateRefFile(_GamePackage*) {}

// Called through destroy_package once the last reference is dropped. Each map made by
// GamePackage_loadMap holds such a reference, so the package outlives its maps.
void GamePackage_free(_GamePackage* p) {
    if (!p)
        return;
    release_field(p->stageName);
    release_field(p->entries);
    release_field(p->npcAnimations);
    release_field(p->landforms);
    release_field(p->spare);
    release_field(p->tables[0]);
    release_field(p->tables[1]);
    release_field(p->npcs);
    Memory_Free(p);
}

void gamepackage_register_kind() {
    // The static's initialiser runs once, however often packages are created, and the language
    // makes a concurrent first call wait until it has finished.
    static const bool done = [] {
        object_set_destructor(TAG_GAMEPACKAGE, destroy_package);
        return true;
    }();
    (void)done;
}
