// Animation sets: the ".ctn" reader, body files and body layouts, image
// binding, queries and release. Drawing lives in RukAnimateSetDraw.cpp, the
// chunk readers in RukAnimateSetExtension.cpp.
//
// Sections: helpers; loading; body layouts and body files; image binding;
// queries; release.
#include "image/RukAnimateSet.h"


#include <cstring>
#include <memory>
#include <vector>

#include "codec/BytesUtils.h"
#include "image/RukAnimateSetExtension.h"
#include "image/imageset.h"
#include "config/gameconfig.h"
#include "lib/log.h"
#include "lib/reason.h"
#include "lib/ref.h"
#include "lib/streams.h"
#include "lib/string.h"

namespace {

// Destructor hook for TAG_RUKANIMATESET, installed by rukanimateset_register_kind. The cast relies
// on the object head being the first member of the set, so a pointer to the head is also a pointer
// to the set.
void destroy_animateset(_object* o) { RukAnimateSet_free(reinterpret_cast<_RukAnimateSet*>(o)); }

// The bytes left in the stream's window: every count read from data is
// checked against it before anything is sized by the count.
int left(_InputStream* s) { return s->start + s->length - s->position; }

// Shifts the field up until its top bit sits in bit 31, then shifts back arithmetically so that
// bit fills the space above. With 9 bits the shift is 23: 0x1FD comes back as -3 and 0x0FF as 255.
// Bits above the field are dropped on the way up.
int sign_extend(int value, int bits) {
    const int shift = 32 - bits;
    return static_cast<int>(static_cast<uint32_t>(value) << shift) >> shift;
}

// Returns nothing, so callers write "return log_bad(...), 0" or ", nullptr" to give their own
// failure value after the comma.
void log_bad(const char* what) { refuse("animation set", what); }

// One tagged block from the end of the data. It owns a reference to both objects but has no
// destructor, so each way out of the load after chunks are read has to go through free_chunks.
struct Chunk {
    _wstring* tag;
    _bytearr* body;
};

void free_chunks(std::vector<Chunk>& chunks) {
    for (Chunk& c : chunks) {
        object_free(&c.tag->head);
        object_free(&c.body->head);
    }
    chunks.clear();
}

// The version's representable range of piece positions.
void position_range(int version, int* minX, int* maxX, int* minY, int* maxY) {
    // The version comes from two header bits, so default means 3. The ranges match the signed
    // field widths that selectPiece decodes: 9 bits for version 0, 8 for version 1, 16 for version
    // 2 and 14 for version 3.
    switch (version) {
    case 0: *minX = *minY = -256; *maxX = *maxY = 255; break;
    case 1: *minX = *minY = -128; *maxX = *maxY = 127; break;
    case 2: *minX = *minY = -32768; *maxX = *maxY = 32767; break;
    default:
        // y's field reads 8191 as -8193, so 8191 itself cannot be stored.
        *minX = -8192; *maxX = 8191; *minY = -8193; *maxY = 8190; break;
    }
}

// Packs a hook placeholder so that selectPiece gives back hook index,
// position and the hook frame.
void pack_placeholder(int version, int hook, int x, int y, int32_t* word, int16_t* extra) {
    // The hook index is split over two fields: its low three bits go into image and the next three
    // into transform. Index 13 (binary 001101) becomes image 5 and transform 1, and is read back
    // as 1 * 8 + 5. Six bits hold at most 63.
    const uint32_t image = static_cast<uint32_t>(hook & 7), transform = static_cast<uint32_t>((hook >> 3) & 7);
    uint32_t w = 0;
    *extra = 0;
    // The frame field is filled with ones (255, or 4095 in version 3), the same value load keeps
    // in hookFrame. That is what tells a placeholder from a piece showing a picture. The shifts
    // must stay the mirror image of those in selectPiece.
    switch (version) {
    case 0:
        w = image << 29 | 255u << 21 | transform << 18 | (static_cast<uint32_t>(x) & 0x1FF) << 9 |
            (static_cast<uint32_t>(y) & 0x1FF);
        break;
    case 1:
        w = image << 27 | 255u << 19 | transform << 16 | (static_cast<uint32_t>(x) & 0xFF) << 8 |
            (static_cast<uint32_t>(y) & 0xFF);
        break;
    case 2:
        w = image << 27 | 255u << 19 | transform << 16 | (static_cast<uint32_t>(x) & 0xFFFF);
        *extra = static_cast<int16_t>(y);
        break;
    default: {
        // Version 3 has room for only 12 of the 14 x bits in the word; the low two go to the top
        // of extra. For x = 5 the word gets 1 and extra gets 1 in bits 14 and 15, and selectPiece
        // rebuilds 1 << 2 | 1 = 5.
        const uint32_t xf = static_cast<uint32_t>(x) & 0x3FFF;
        // The field value 8191 stands for -8193, since selectPiece subtracts 16384 from anything
        // above 8190.
        const uint32_t yf = y == -8193 ? 8191u : static_cast<uint32_t>(y) & 0x3FFF;
        w = image << 27 | 4095u << 15 | transform << 12 | (xf >> 2);
        *extra = static_cast<int16_t>(static_cast<uint16_t>((xf & 3) << 14 | yf));
        break;
    }
    }
    *word = static_cast<int32_t>(w);
}

// Extensions are plain C++ objects without a reference count, so they are deleted rather than
// released. Clearing the pointers lets this run again on the same set.
void delete_extensions(_RukAnimateSet* set) {
    delete set->edgeExtension;
    delete set->headExtension;
    delete set->actionExtension;
    delete set->hookPointExtension;
    delete set->pieceTransformExtension;
    delete set->frameTransformExtension;
    set->edgeExtension = nullptr;
    set->headExtension = nullptr;
    set->actionExtension = nullptr;
    set->hookPointExtension = nullptr;
    set->pieceTransformExtension = nullptr;
    set->frameTransformExtension = nullptr;
}

template <typename T>
void take(T*& field, T* value) {
    // When the data carries two chunks with the same tag, the later one replaces the earlier.
    delete field;
    field = value;
}

// Picks the reader by tag, stores it in its field of the set and then feeds it the body. Because
// storing comes first, a body that ends early still leaves its extension in the set. The two
// transform readers are given the set itself, which is why load calls this after the tables are in
// place.
void dispatch_chunk(_RukAnimateSet* set, _wstring* tag, _bytearr* body, int frameCount) {
    CRukAnimateSetExtension* made = nullptr;
    if (string_equals(tag, CEdgeExtension::typeID)) {
        auto* e = new CEdgeExtension();
        take(set->edgeExtension, e);
        made = e;
    } else if (string_equals(tag, CHeadExtension::typeID)) {
        auto* e = new CHeadExtension();
        take(set->headExtension, e);
        made = e;
    } else if (string_equals(tag, CCharacterActionExtension::typeID)) {
        auto* e = new CCharacterActionExtension();
        take(set->actionExtension, e);
        made = e;
    } else if (string_equals(tag, CHookPointExtension::typeID)) {
        auto* e = new CHookPointExtension(frameCount);
        take(set->hookPointExtension, e);
        made = e;
    } else if (string_equals(tag, CPieceTransformExtension::typeID)) {
        auto* e = new CPieceTransformExtension(set);
        take(set->pieceTransformExtension, e);
        made = e;
    } else if (string_equals(tag, CAnimateFrameTransformExtension::typeID)) {
        auto* e = new CAnimateFrameTransformExtension(set);
        take(set->frameTransformExtension, e);
        made = e;
    }
    // An unknown tag is passed over without an error, so data with additional kinds of chunk still
    // loads.
    if (!made)
        return;
    // A short chunk is no reason to refuse the set: its reason goes to the
    // log line alone.
    Refusal cut;
    int whole;
    {
        RefusalScope chunk(&cut);
        whole = made->fromByteArray(body);
    }
    if (!whole)
        KAVRO_LOGE("animation set: a chunk ended early (%s); its partial records were dropped",
                   cut.refused() ? cut.why : "no reason");
}

}  // namespace

// ---------------------------------------------------------------- loading

_RukAnimateSet* RukAnimateSet_create(_bytearr* bytes, Refusal* why) { return RukAnimateSet_create1(nullptr, bytes, why); }

// Starts without images: the set gets an empty slot for each image name and stays not ready until
// setImage or setImages supplies them.
_RukAnimateSet* RukAnimateSet_create3(_bytearr* bytes, Refusal* why) {
    return RukAnimateSet_create1(nullptr, bytes, why);
}

// Makes a set from ".ctn" data. images may be null; otherwise the set takes its own reference and
// the caller still has to release the one it holds. On success the caller owns the returned set,
// on failure nothing is left behind.
_RukAnimateSet* RukAnimateSet_create1(_objectarr* images, _bytearr* bytes, Refusal* why) {
    RefusalScope scope(why);
    if (!bytes)
        return refuse_quietly("no data"), nullptr;
    // Must come before the first set exists: the object_free calls below and in other code reach
    // RukAnimateSet_free through this registration.
    rukanimateset_register_kind();
    auto* set = reinterpret_cast<_RukAnimateSet*>(object_create(TAG_RUKANIMATESET, sizeof(_RukAnimateSet)));
    if (!set)
        return log_bad("out of memory"), nullptr;
    set->hookFrame = 255;
    if (images)
        set->images = reinterpret_cast<_objectarr*>(object_addref(&images->head));
    // Releasing the half-built set also gives back the reference to images taken above.
    if (!RukAnimateSet_init(set, bytes, 1, why)) {
        object_free(&set->head);
        return nullptr;
    }
    return set;
}

// Reads a set from a byte array through a temporary stream. postLoad is skipped after a failed
// load, so such a set is not marked ready and gets no image slots from this call.
int RukAnimateSet_init(_RukAnimateSet* set, _bytearr* bytes, uint8_t postLoad, Refusal* why) {
    RefusalScope scope(why);
    if (!set || !bytes)
        return refuse_quietly("no data");
    _InputStream* stream = InputStream_Create_FromByteArray(bytes);
    if (!stream)
        return log_bad("out of memory"), 0;
    const int ok = RukAnimateSet_load(set, stream, why);
    InputStream_Close(stream);
    if (ok && postLoad)
        RukAnimateSet_postLoad(set);
    return ok;
}

// Works in two phases. Everything is first read and checked in local vectors, names and chunks;
// the fields of the set change only once the tables are also allocated. A refusal therefore leaves
// the previous contents of the set as they were. From the first replaced field on, nothing can
// fail the load.
int RukAnimateSet_load(_RukAnimateSet* set, _InputStream* s, Refusal* why) {
    RefusalScope scope(why);
    if (!set || !s)
        return refuse_quietly("no data");
    if (left(s) < 2)
        return log_bad("no header"), 0;
    const int header = InputStream_Read_UnsignedShort(s);
    // The top two bits of the header hold the version, 0 to 3. It selects the piece layout,
    // whether extras exist and whether entries carry a high frame byte.
    const int version = header >> 14;
    const int frameCount = header & 0x2FFF;
    // A piece is a 4-byte word, followed from version 2 on by a 2-byte extra. An entry is a 4-byte
    // word, preceded in version 3 by one byte with the high frame bits.
    const int pieceBytes = version >= 2 ? 6 : 4;
    const int entryBytes = version == 3 ? 5 : 4;
    // Every frame record takes at least its count byte.
    if (frameCount > left(s))
        return log_bad("frame table truncated"), 0;

    std::vector<int32_t> pieces;
    std::vector<int16_t> extras;
    std::vector<int16_t> frameStarts(static_cast<size_t>(frameCount));
    std::vector<uint8_t> pieceCounts(static_cast<size_t>(frameCount));
    for (int f = 0; f < frameCount; ++f) {
        if (left(s) < 1)
            return log_bad("frame table truncated"), 0;
        const int n = InputStream_Read_UnsignedByte(s);
        // The size of the whole frame is checked once here, so the reads in the inner loop need no
        // checks of their own.
        if (static_cast<int64_t>(n) * pieceBytes > left(s))
            return log_bad("frame table truncated"), 0;
        // Checked before the running total is narrowed to the 16-bit frame start below.
        if (static_cast<int>(pieces.size()) + n > kAnimateSetMaxPieces)
            return log_bad("more pieces than a set can address"), 0;
        // A frame's start is the number of pieces read before it: frames of 3, 2 and 4 pieces
        // start at 0, 3 and 5. createBody relies on the frames lying back to back like this.
        frameStarts[static_cast<size_t>(f)] = static_cast<int16_t>(pieces.size());
        pieceCounts[static_cast<size_t>(f)] = static_cast<uint8_t>(n);
        for (int i = 0; i < n; ++i) {
            pieces.push_back(InputStream_Read_Int(s));
            // Extras grow in step with pieces, so one index serves both tables.
            if (version >= 2)
                extras.push_back(static_cast<int16_t>(InputStream_Read_Short(s)));
        }
    }

    if (left(s) < 1)
        return log_bad("animate table truncated"), 0;
    const int animateCount = InputStream_Read_UnsignedByte(s);
    std::vector<int32_t> entries;
    std::vector<uint8_t> highs;
    std::vector<int16_t> animateStarts(static_cast<size_t>(animateCount));
    std::vector<uint8_t> entryCounts(static_cast<size_t>(animateCount));
    // Animates are stored like frames: a start in the shared entry table and a count. A count of 0
    // is accepted and gives an animate without entries.
    for (int a = 0; a < animateCount; ++a) {
        if (left(s) < 1)
            return log_bad("animate table truncated"), 0;
        const int m = InputStream_Read_UnsignedByte(s);
        if (static_cast<int64_t>(m) * entryBytes > left(s))
            return log_bad("animate table truncated"), 0;
        if (static_cast<int>(entries.size()) + m > kAnimateSetMaxEntries)
            return log_bad("more entries than a set can address"), 0;
        animateStarts[static_cast<size_t>(a)] = static_cast<int16_t>(entries.size());
        entryCounts[static_cast<size_t>(a)] = static_cast<uint8_t>(m);
        for (int i = 0; i < m; ++i) {
            // The high byte stands before the word in the data. With high 1 and a word whose top
            // byte is 5, the frame is 5 | 1 << 8 = 261.
            const int high = version == 3 ? InputStream_Read_UnsignedByte(s) : 0;
            const int32_t word = InputStream_Read_Int(s);
            // An entry showing a frame the set lacks would index past the
            // frame tables at every draw and size query.
            const int frame = (static_cast<uint32_t>(word) >> 24) | high << 8;
            if (frame >= frameCount)
                return log_bad("an entry shows a frame the set does not have"), 0;
            entries.push_back(word);
            if (version == 3)
                highs.push_back(static_cast<uint8_t>(high));
        }
    }

    if (left(s) < 1)
        return log_bad("image names truncated"), 0;
    const int nameCount = InputStream_Read_UnsignedByte(s);
    // The array takes over the reference of every name put into it, so releasing the array is
    // enough to clean up on the error paths below.
    _objectarr* names = objectarr_create(nameCount);
    if (!names)
        return log_bad("out of memory"), 0;
    for (int i = 0; i < nameCount; ++i) {
        _wstring* name = InputStream_Read_UTF(s);
        if (!name) {
            object_free(&names->head);
            return log_bad("image names truncated"), 0;
        }
        names->data[i] = &name->head;
    }

    // The chunk count is optional: data that ends after the names has none.
    std::vector<Chunk> chunks;
    // With no byte left, -1 keeps the loop from running, the same as a count of 0.
    const int chunkCount = left(s) >= 1 ? InputStream_Read_Byte(s) : -1;
    for (int c = 0; c < chunkCount; ++c) {
        // Six bytes are the 4-byte tag and the 2-byte body length.
        if (left(s) < 6) {
            free_chunks(chunks);
            object_free(&names->head);
            return log_bad("chunk header truncated"), 0;
        }
        const int at = s->position;
        // The tag is cut straight from the array behind the stream, which does not move the read
        // position; the skip below does that.
        _wstring* tag = string_create3(s->source->data, at, 4, 3);
        InputStream_Skip(s, 4);
        const int length = InputStream_Read_UnsignedShort(s);
        // The length is compared with what is left before anything is allocated from it. body
        // stays null when that check, the tag or the allocation fails, so one branch handles all
        // three.
        _bytearr* body = tag && length <= left(s) ? bytearr_create(length) : nullptr;
        if (!body) {
            if (tag)
                object_free(&tag->head);
            free_chunks(chunks);
            object_free(&names->head);
            return log_bad(tag && length <= left(s) ? "out of memory" : "chunk body runs past the data"), 0;
        }
        InputStream_Read_Fully(s, body, 0, length);
        // From here free_chunks is responsible for tag and body; until this line the loop has to
        // release them itself.
        chunks.push_back({tag, body});
    }

    // The data is whole: replace the tables.
    _intarr* pieceArr = intarr_create(static_cast<int>(pieces.size()));
    // Extras and high bytes are left null for versions without them. Readers take the null as "no
    // such data" and use 0.
    _shortarr* extraArr = version >= 2 ? shortarr_create(static_cast<int>(extras.size())) : nullptr;
    _shortarr* startArr = shortarr_create(frameCount);
    _bytearr* countArr = bytearr_create(frameCount);
    _intarr* entryArr = intarr_create(static_cast<int>(entries.size()));
    _bytearr* highArr = version == 3 ? bytearr_create(static_cast<int>(highs.size())) : nullptr;
    _shortarr* aStartArr = shortarr_create(animateCount);
    _bytearr* aCountArr = bytearr_create(animateCount);
    // The version tests tell a table that is absent on purpose from one that could not be
    // allocated.
    if (!pieceArr || (version >= 2 && !extraArr) || !startArr || !countArr || !entryArr || (version == 3 && !highArr) ||
        !aStartArr || !aCountArr) {
        for (void* o : {static_cast<void*>(pieceArr), static_cast<void*>(startArr), static_cast<void*>(countArr),
                        static_cast<void*>(entryArr), static_cast<void*>(aStartArr), static_cast<void*>(aCountArr),
                        static_cast<void*>(extraArr), static_cast<void*>(highArr)})
            if (o)
                object_free(static_cast<_object*>(o));
        free_chunks(chunks);
        object_free(&names->head);
        return log_bad("out of memory"), 0;
    }
    // An empty vector may return a null data pointer, which must not be handed to memcpy even for
    // zero bytes; the same goes for the tests below.
    if (!pieces.empty())
        std::memcpy(pieceArr->data, pieces.data(), pieces.size() * sizeof(int32_t));
    if (extraArr && !extras.empty())
        std::memcpy(extraArr->data, extras.data(), extras.size() * sizeof(int16_t));
    if (frameCount) {
        std::memcpy(startArr->data, frameStarts.data(), frameStarts.size() * sizeof(int16_t));
        std::memcpy(countArr->data, pieceCounts.data(), pieceCounts.size());
    }
    if (!entries.empty())
        std::memcpy(entryArr->data, entries.data(), entries.size() * sizeof(int32_t));
    if (highArr && !highs.empty())
        std::memcpy(highArr->data, highs.data(), highs.size());
    if (animateCount) {
        std::memcpy(aStartArr->data, animateStarts.data(), animateStarts.size() * sizeof(int16_t));
        std::memcpy(aCountArr->data, entryCounts.data(), entryCounts.size());
    }
    // version, hookFrame and the tables have to change together, because selectPiece decodes the
    // words by version.
    set->version = static_cast<uint8_t>(version);
    set->hookFrame = version == 3 ? 4095 : 255;
    replace_field(set->pieces, pieceArr);
    replace_field(set->pieceExtras, extraArr);
    replace_field(set->frameStarts, startArr);
    replace_field(set->framePieceCounts, countArr);
    replace_field(set->entries, entryArr);
    replace_field(set->entryFrameHighs, highArr);
    replace_field(set->animateStarts, aStartArr);
    replace_field(set->animateEntryCounts, aCountArr);
    replace_field(set->imageNames, names);
    // Tables indexed by the old pieces and entries no longer apply.
    release_field(set->pieceTransforms);
    // This and the two caches below were computed from the old entries. Clearing animateLengths
    // also lets initAnimateBoxCache build them anew, as it does nothing while that table exists.
    release_field(set->entryTransforms);
    release_field(set->animateBoxes);
    release_field(set->animateLengths);

    // Chunks come after all tables, so the transform readers can index them.
    for (Chunk& c : chunks)
        dispatch_chunk(set, c.tag, c.body, frameCount);
    free_chunks(chunks);
    return 1;
}

// Settles the image state after a load. A set that already has an image array is ready at once,
// even if some slots are empty. Otherwise it gets one empty slot per image name, for setImage to
// fill, and ready is left untouched.
void RukAnimateSet_postLoad(_RukAnimateSet* set) {
    if (!set)
        return;
    if (set->images) {
        set->ready = 1;
        RukAnimateSet_initAnimateBoxCache(set);
    } else {
        set->images = objectarr_create(set->imageNames ? set->imageNames->length : 0);
    }
}

void RukAnimateSet_initAnimateBoxCache(_RukAnimateSet* set) {
    // A present length table means the caches exist, so repeated calls from setImage and setImages
    // keep the values already computed.
    if (!set || set->animateLengths)
        return;
    const int a = RukAnimateSet_getAnimateCount(set);
    set->animateBoxes = objectarr_create(a);
    set->animateLengths = shortarr_create(a);
    // -1 marks a length not yet computed; getAnimateLength takes values from 0 up as cached.
    if (set->animateLengths)
        for (int i = 0; i < a; ++i)
            set->animateLengths->data[i] = -1;
}

// ---------------------------------------------------------------- body layouts and body files

namespace {

// One hook in one frame of a body layout. order is the position in the merged frame, counting
// pieces and placeholders together, that the placeholder should take.
struct HookRecord {
    int id, x, y, order;
};

}  // namespace

// Merges the hooks of a body layout into the set as placeholder pieces, the same number in each
// frame. The merged tables are built beside the old ones and swapped in at the end. All checks and
// allocations come before the first change, so a refused layout leaves the set as it was.
int RukAnimateSet_createBody(_RukAnimateSet* set, _wstring* name, _bytearr* layout, Refusal* why) {
    RefusalScope scope(why);
    if (!set || !layout || !set->pieces || !set->frameStarts)
        return refuse_quietly("no data");
    _InputStream* s = InputStream_Create_FromByteArray(layout);
    if (!s)
        return log_bad("out of memory"), 0;
    std::unique_ptr<_InputStream, void (*)(_InputStream*)> guard(s, InputStream_Close);
    // The layout starts with one byte for the hooks and two for the frame count.
    if (left(s) < 3)
        return log_bad("body layout truncated"), 0;
    const int hookByte = InputStream_Read_UnsignedByte(s);
    // The low six bits are the number of hooks, at most 63; if either of the top two is set,
    // positions take two bytes instead of one.
    const int hooks = hookByte & 0x3F;
    const bool wide = (hookByte & 0xC0) != 0;
    const int frames = InputStream_Read_Short(s);
    const int frameCount = set->frameStarts->length;
    // Frame starts and counts only stay true when every frame gets its hooks.
    if (frames != frameCount)
        return log_bad("body layout frame count differs from the set's"), 0;
    // A record is id, x, y and order: 1 + 2 + 2 + 1 bytes when wide, otherwise 1 + 1 + 1 + 1.
    const int recordBytes = wide ? 6 : 4;
    if (static_cast<int64_t>(frames) * hooks * recordBytes > left(s))
        return log_bad("body layout truncated"), 0;
    const int oldPieces = set->pieces->length;
    if (oldPieces + static_cast<int64_t>(frames) * hooks > kAnimateSetMaxPieces)
        return log_bad("body layout makes more pieces than a set can address"), 0;
    // Piece counts are stored in one byte, so 250 pieces and 6 hooks would wrap to 0. The cast is
    // needed because the array holds signed bytes.
    for (int f = 0; f < frameCount; ++f)
        if (static_cast<uint8_t>(set->framePieceCounts->data[f]) + hooks > 255)
            return log_bad("body layout makes a frame of more than 255 pieces"), 0;

    int minX, maxX, minY, maxY;
    position_range(set->version, &minX, &maxX, &minY, &maxY);
    // Records lie frame by frame: hook h of frame f is at f * hooks + h.
    std::vector<HookRecord> records(static_cast<size_t>(frames) * hooks);
    for (HookRecord& r : records) {
        r.id = InputStream_Read_UnsignedByte(s);
        r.x = wide ? InputStream_Read_Short(s) : InputStream_Read_Byte(s);
        r.y = wide ? InputStream_Read_Short(s) : InputStream_Read_Byte(s);
        r.order = InputStream_Read_Byte(s);
        // pack_placeholder masks positions to the field width. Without this test an x of 300 in
        // version 0 would be read back as 300 - 512 = -212.
        if (r.x < minX || r.x > maxX || r.y < minY || r.y > maxY)
            return log_bad("a hook position does not fit the set's piece layout"), 0;
    }

    _bytearr* ids = bytearr_create(hooks);
    _intarr* newPieces = intarr_create(oldPieces + frames * hooks);
    _shortarr* newExtras = set->pieceExtras ? shortarr_create(oldPieces + frames * hooks) : nullptr;
    // A transform table is built only if the set has one, so that its indexes keep matching the
    // pieces after the merge.
    _intarr* newTransforms = set->pieceTransforms ? intarr_create(oldPieces + frames * hooks) : nullptr;
    if (!ids || !newPieces || (set->pieceExtras && !newExtras) || (set->pieceTransforms && !newTransforms)) {
        for (_object* o : {reinterpret_cast<_object*>(ids), reinterpret_cast<_object*>(newPieces),
                           reinterpret_cast<_object*>(newExtras), reinterpret_cast<_object*>(newTransforms)})
            if (o)
                object_free(o);
        return log_bad("out of memory"), 0;
    }
    // The hook ids are taken from the records of the first frame. A layout without frames has no
    // records to read.
    if (frames > 0)
        for (int h = 0; h < hooks; ++h)
            ids->data[h] = static_cast<int8_t>(records[static_cast<size_t>(h)].id);
    // Must happen before the merge below, since each placeholder looks up its index in these ids
    // through findHook.
    replace_field(set->hookIds, ids);
    set->hookCount = hooks;

    int out = 0;
    // Appends one piece to the new tables, keeping word, extra and transform at the same index.
    auto put = [&](int32_t word, int16_t extra, int32_t transform) {
        newPieces->data[out] = word;
        if (newExtras)
            newExtras->data[out] = extra;
        if (newTransforms)
            newTransforms->data[out] = transform;
        ++out;
    };
    for (int f = 0; f < frameCount; ++f) {
        const int start = set->frameStarts->data[f];
        const int count = static_cast<uint8_t>(set->framePieceCounts->data[f]);
        int pending = 0;  // next placeholder of this frame, in hook order
        auto placeholder = [&](int h) {
            const HookRecord& r = records[static_cast<size_t>(f) * hooks + h];
            // Frames may list the hooks in different orders, so the index is looked up by id. If
            // frame 0 lists ids 10 and 20 and frame 1 starts with 20, that record still gets index
            // 1.
            int index = RukAnimateSet_findHook(set, r.id);
            // An id missing from the first frame gets 63. Real indexes end at 62, as there are at
            // most 63 hooks, so the two cannot be confused.
            if (index < 0)
                index = 63;
            int32_t word;
            int16_t extra;
            pack_placeholder(set->version, index, r.x, r.y, &word, &extra);
            // Transform index 0 means no record, so selectPiece never applies a piece transform to
            // a placeholder.
            put(word, extra, 0);
        };
        for (int i = 0; i < count; ++i) {
            // i + pending is the number of pieces already written for this frame. With three
            // pieces and orders 0 and 2 the result is hook, piece, hook, piece, piece. Hooks go in
            // record order, so one with a smaller order behind a larger one waits for it.
            while (pending < hooks && i + pending >= records[static_cast<size_t>(f) * hooks + pending].order)
                placeholder(pending++);
            const int p = start + i;
            put(set->pieces->data[p], set->pieceExtras ? set->pieceExtras->data[p] : 0,
                set->pieceTransforms ? set->pieceTransforms->data[p] : 0);
        }
        // Hooks whose order lies past the end go after the last piece. This way every frame grows
        // by exactly hooks pieces, which the new starts below depend on.
        while (pending < hooks)
            placeholder(pending++);
    }
    // The old tables are read until the loop above ends, so the swap cannot come earlier.
    replace_field(set->pieces, newPieces);
    replace_field(set->pieceExtras, newExtras);
    // The per-piece transform table follows its pieces to their new places.
    replace_field(set->pieceTransforms, newTransforms);
    for (int f = 0; f < frameCount; ++f) {
        // Each earlier frame grew by hooks pieces, which moves frame f by hooks * f. With 2 hooks
        // the starts 0, 3 and 5 become 0, 5 and 9.
        set->frameStarts->data[f] = static_cast<int16_t>(set->frameStarts->data[f] + hooks * f);
        set->framePieceCounts->data[f] =
            static_cast<int8_t>(static_cast<uint8_t>(set->framePieceCounts->data[f]) + hooks);
    }
    // Boxes computed before the merge no longer hold.
    if (set->animateBoxes)
        for (int i = 0; i < set->animateBoxes->length; ++i)
            objectarr_set(set->animateBoxes, i, nullptr);
    // animateLengths is kept: the merge changes pieces, while lengths depend on the entries and
    // their delays.
    set->hasBody = 1;
    // The new reference is taken before the old one is dropped, so passing the name the set
    // already holds does not destroy it. A null name clears the field.
    if (name)
        object_addref(&name->head);
    replace_field(set->bodyName, name);
    return 1;
}

// Builds a complete set from one body file. Entry 0 is the body layout, entry 1 the animation set
// data and the rest are pictures in slot order. The pictures are made first, then the set with
// them bound, then the layout is merged in. The caller owns the returned set; name becomes its
// body name.
_RukAnimateSet* RukAnimateSet_loadBodyFile(_wstring* name, _bytearr* bytes, Refusal* why) {
    RefusalScope scope(why);
    if (!bytes)
        return refuse_quietly("no data"), nullptr;
    _InputStream* s = InputStream_Create_FromByteArray(bytes);
    if (!s)
        return log_bad("out of memory"), nullptr;
    std::vector<_bytearr*> data;
    // reason null: the step that failed has given its own.
    auto fail = [&](const char* reason) -> _RukAnimateSet* {
        if (reason)
            log_bad(reason);
        for (_bytearr* d : data)
            if (d)
                object_free(&d->head);
        InputStream_Close(s);
        return nullptr;
    };
    _wstring* fileName = InputStream_Read_UTF(s);
    if (!fileName)
        return fail("body file truncated");
    object_free(&fileName->head);
    // Four bytes that are skipped and the 2-byte entry count.
    if (left(s) < 6)
        return fail("body file truncated");
    InputStream_Skip(s, 4);
    const int n = InputStream_Read_Short(s);
    // Layout and set data are both required. The test also keeps n - 2 from going negative when
    // the image array is sized.
    if (n < 2)
        return fail("body file with fewer than two entries");
    // An entry takes at least 7 bytes (empty name, flag byte, length).
    if (static_cast<int64_t>(n) * 7 > left(s))
        return fail("body file truncated");
    for (int i = 0; i < n; ++i) {
        _wstring* entryName = InputStream_Read_UTF(s);
        if (!entryName)
            return fail("body file truncated");
        object_free(&entryName->head);
        // One byte that is skipped and the 4-byte length.
        if (left(s) < 5)
            return fail("body file truncated");
        InputStream_Skip(s, 1);
        const int length = InputStream_Read_Int(s);
        // The length is a signed 32-bit value, so a negative one has to be refused separately; it
        // would pass the comparison with the bytes left.
        if (length < 0 || length > left(s))
            return fail("body file entry runs past the data");
        _bytearr* d = bytearr_create(length);
        if (!d)
            return fail("out of memory");
        InputStream_Read_Fully(s, d, 0, length);
        data.push_back(d);
    }
    if (GAME_CONFIG && GAME_CONFIG->bodyFilesCompressed) {
        // Only the layout and the set data are inflated; the picture entries go to the image
        // reader as stored.
        for (int i = 0; i < 2; ++i) {
            _bytearr* inflated;
            {
                // The decoder's reason stays its own: the file's is the one below.
                RefusalScope decoder(nullptr);
                inflated = BytesUtils::gzipInflate(data[static_cast<size_t>(i)]);
            }
            if (!inflated)
                return fail("body file entry is not a gzip stream");
            // The slot is changed only after inflating succeeded. On failure it still holds the
            // compressed buffer, which fail then releases.
            object_free(&data[static_cast<size_t>(i)]->head);
            data[static_cast<size_t>(i)] = inflated;
        }
    }
    // With exactly two entries this is an empty array, not null, so the set still counts as having
    // its images.
    _objectarr* images = objectarr_create(n - 2);
    if (!images)
        return fail("out of memory");
    {
        // A picture that does not read leaves its slot empty; the file is
        // not refused for it.
        RefusalScope pictures(nullptr);
        for (int i = 2; i < n; ++i)
            images->data[i - 2] = reinterpret_cast<_object*>(imageset_create3(data[static_cast<size_t>(i)]));
    }
    _RukAnimateSet* set = RukAnimateSet_create1(images, data[1], why);
    // The set holds its own reference by now. Releasing this one before the result is tested
    // covers both outcomes.
    object_free(&images->head);
    if (!set)
        return fail("body file holds no readable animation set");
    if (!RukAnimateSet_createBody(set, name, data[0], why)) {
        object_free(&set->head);
        return fail(nullptr);
    }
    fail(nullptr);
    return set;
}

// ---------------------------------------------------------------- image binding

void RukAnimateSet_setImage(_RukAnimateSet* set, _wstring* name, _imageset* images) {
    if (!set || !set->images)
        return;
    // Puts the imageset into each empty slot whose name matches, with one reference per slot, and
    // counts the slots still empty. Filled slots are not replaced; changeImageset does that. When
    // none stays empty the set becomes ready, which for a set with no slots happens on the first
    // call.
    int empty = 0;
    for (int i = 0; i < set->images->length; ++i) {
        if (set->images->data[i])
            continue;
        _object* slotName = set->imageNames && i < set->imageNames->length ? set->imageNames->data[i] : nullptr;
        if (images && name && slotName && string_equals(reinterpret_cast<_wstring*>(slotName), name))
            set->images->data[i] = object_addref(&images->head);
        else
            ++empty;
    }
    if (!empty) {
        set->ready = 1;
        RukAnimateSet_initAnimateBoxCache(set);
    }
}

// Lists the names of the empty slots, so a caller can load them and pass each to setImage. The
// caller owns the array. Slots beyond the name list are counted in its size but have no name to
// add, so null elements can remain at the end.
_objectarr* RukAnimateSet_getMissingImage(_RukAnimateSet* set) {
    if (!set)
        return nullptr;
    int missing = 0;
    const int slots = set->images ? set->images->length : 0;
    for (int i = 0; i < slots; ++i)
        if (!set->images->data[i])
            ++missing;
    _objectarr* out = objectarr_create(missing);
    if (!out)
        return nullptr;
    int k = 0;
    for (int i = 0; i < slots; ++i)
        if (!set->images->data[i] && set->imageNames && i < set->imageNames->length)
            objectarr_set(out, k++, set->imageNames->data[i]);
    return out;
}

_objectarr* RukAnimateSet_getAllImageName(_RukAnimateSet* set) {
    if (!set || !set->imageNames)
        return nullptr;
    // Hands out the set's own array with an extra reference, not a copy: the caller must release
    // it, and changing its elements would change the set.
    return reinterpret_cast<_objectarr*>(object_addref(&set->imageNames->head));
}

int RukAnimateSet_ready(_RukAnimateSet* set) { return set ? set->ready : 0; }

int RukAnimateSet_getImageCount(_RukAnimateSet* set) { return set && set->images ? set->images->length : 0; }

// Replaces the whole image array and marks the set ready without looking at the slots, unlike
// setImage, which waits until none is empty.
void RukAnimateSet_setImages(_RukAnimateSet* set, _objectarr* images) {
    if (!set)
        return;
    // Taken before the old array is released, so passing the array already in use keeps it alive.
    if (images)
        object_addref(&images->head);
    replace_field(set->images, images);
    set->ready = 1;
    RukAnimateSet_initAnimateBoxCache(set);
}

// Replaces or, with null, empties a single slot. ready keeps its value either way.
void RukAnimateSet_changeImageset(_RukAnimateSet* set, int slot, _imageset* images) {
    if (!set || !set->images || slot < 0 || slot >= set->images->length)
        return;
    objectarr_set(set->images, slot, images ? &images->head : nullptr);
}

int RukAnimateSet_getImageFrameCount(_RukAnimateSet* set, int slot) {
    if (!set || !set->images || slot < 0 || slot >= set->images->length)
        return 0;
    return imageset_get_frame_count(reinterpret_cast<_imageset*>(set->images->data[slot]));
}

// ---------------------------------------------------------------- queries

int RukAnimateSet_getFrameCount(_RukAnimateSet* set) { return set && set->frameStarts ? set->frameStarts->length : 0; }

int RukAnimateSet_getAnimateCount(_RukAnimateSet* set) {
    return set && set->animateStarts ? set->animateStarts->length : 0;
}

int RukAnimateSet_getAnimateFrameCount(_RukAnimateSet* set, int animate) {
    // A null set has an animate count of 0, so this range test also covers it before any field is
    // read.
    if (animate < 0 || animate >= RukAnimateSet_getAnimateCount(set))
        return 0;
    // Counts are stored in signed bytes; without the cast 200 entries would come out as -56.
    return static_cast<uint8_t>(set->animateEntryCounts->data[animate]);
}

// entry is an index into the table shared by all animates: the animate's start plus the position
// within it. A frame transform record overrides the delay in the entry word, whose low four bits
// hold 0 to 15. An index of 0 in entryTransforms means the entry has no record.
int RukAnimateSet_getFrameDelay(_RukAnimateSet* set, int entry) {
    if (!set || !set->entries || entry < 0 || entry >= set->entries->length)
        return 0;
    if (set->entryTransforms && entry < set->entryTransforms->length && set->entryTransforms->data[entry] &&
        set->frameTransformExtension) {
        const int32_t* r = set->frameTransformExtension->record(set->entryTransforms->data[entry]);
        if (r)
            return r[FT_DELAY];
    }
    return set->entries->data[entry] & 0xF;
}

// Adds up the delays of the animate's entries on the first call and keeps the sum. Until
// initAnimateBoxCache has created the table it returns 0, even for a valid animate.
int RukAnimateSet_getAnimateLength(_RukAnimateSet* set, int animate) {
    if (!set || !set->animateLengths || animate < 0 || animate >= set->animateLengths->length)
        return 0;
    // A stored negative sum looks like "not computed" here, so it is added up again on each call.
    if (set->animateLengths->data[animate] >= 0)
        return set->animateLengths->data[animate];
    const int start = set->animateStarts->data[animate];
    const int count = static_cast<uint8_t>(set->animateEntryCounts->data[animate]);
    int64_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum += RukAnimateSet_getFrameDelay(set, start + i);
    // The cache is signed 16-bit: longer (or negative) sums are held at its ends.
    if (sum > 32767)
        sum = 32767;
    if (sum < -32768)
        sum = -32768;
    set->animateLengths->data[animate] = static_cast<int16_t>(sum);
    return static_cast<int>(sum);
}

// Unpacks piece number index, counted over the whole set, into piece and returns 1. On a bad index
// or missing table it returns 0 with piece zeroed. With withTransform set, the piece's transform
// record is applied on top.
int RukAnimateSet_selectPiece(_RukAnimateSet* set, int index, uint8_t withTransform, _RukAnimateFramePiece* piece) {
    if (!piece)
        return 0;
    std::memset(piece, 0, sizeof(*piece));
    if (!set || !set->pieces || index < 0 || index >= set->pieces->length)
        return 0;
    // Held unsigned so that right shifts bring in zeros; image sits in the top bits and would
    // otherwise drag the sign along.
    const uint32_t w = static_cast<uint32_t>(set->pieces->data[index]);
    const int extra =
        set->pieceExtras && index < set->pieceExtras->length ? static_cast<uint16_t>(set->pieceExtras->data[index]) : 0;
    // Every layout puts image, frame and transform in that order from the top bit down and differs
    // in widths and in where x and y lie. Any change here needs the same change in
    // pack_placeholder and position_range.
    switch (set->version) {
    case 0:
        piece->image = static_cast<int>(w >> 29) & 7;
        piece->frame = static_cast<int>(w >> 21) & 0xFF;
        piece->transform = static_cast<int>(w >> 18) & 7;
        piece->x = sign_extend(static_cast<int>(w >> 9) & 0x1FF, 9);
        piece->y = sign_extend(static_cast<int>(w) & 0x1FF, 9);
        break;
    case 1:
        piece->image = static_cast<int>(w >> 27) & 31;
        piece->frame = static_cast<int>(w >> 19) & 0xFF;
        piece->transform = static_cast<int>(w >> 16) & 7;
        piece->x = sign_extend(static_cast<int>(w >> 8) & 0xFF, 8);
        piece->y = sign_extend(static_cast<int>(w) & 0xFF, 8);
        break;
    case 2:
        piece->image = static_cast<int>(w >> 27) & 31;
        piece->frame = static_cast<int>(w >> 19) & 0xFF;
        piece->transform = static_cast<int>(w >> 16) & 7;
        piece->x = sign_extend(static_cast<int>(w) & 0xFFFF, 16);
        // Version 2 uses the full low half of the word for x, so y lives in the extra.
        piece->y = sign_extend(extra, 16);
        break;
    default: {
        piece->image = static_cast<int>(w >> 27) & 31;
        piece->frame = static_cast<int>(w >> 15) & 0xFFF;
        piece->transform = static_cast<int>(w >> 12) & 7;
        // The word holds the upper 12 bits of x and the top two bits of extra the lower two.
        // Values above 8191 are negative: 16383 becomes -1.
        int x = (static_cast<int>(w) & 0xFFF) << 2 | (extra >> 14 & 3);
        if (x > 8191)
            x -= 16384;
        int y = extra & 0x3FFF;
        // The split is one lower than for x: 8190 stays positive, while 8191 becomes -8193.
        if (y > 8190)
            y -= 16384;
        piece->x = x;
        piece->y = y;
        break;
    }
    }
    // Pivot and rotation may stay at the zeros from memset, but scale and color need these values
    // when there is no record.
    piece->scaleX = piece->scaleY = 100;
    piece->color = -1;
    // A record applies only to transforms 0 to 3. An index of 0 in pieceTransforms means the piece
    // has none.
    if (withTransform && piece->transform < 4 && set->pieceTransforms && index < set->pieceTransforms->length &&
        set->pieceTransforms->data[index] && set->pieceTransformExtension) {
        const int32_t* r = set->pieceTransformExtension->record(set->pieceTransforms->data[index]);
        if (r) {
            piece->pivotX = r[PT_PIVOT_X];
            piece->pivotY = r[PT_PIVOT_Y];
            piece->rotation = r[PT_ROTATION];
            piece->scaleX = r[PT_SCALE_X];
            piece->scaleY = r[PT_SCALE_Y];
            piece->color = r[PT_COLOR];
            piece->hasTransform = 1;
        }
    }
    return 1;
}

// Returns -1 rather than 0 for a bad entry, because 0 is a real frame. load has already refused
// entries whose frame is not in the set.
int RukAnimateSet_getEntryFrame(_RukAnimateSet* set, int entry) {
    if (!set || !set->entries || entry < 0 || entry >= set->entries->length)
        return -1;
    int frame = static_cast<int>(static_cast<uint32_t>(set->entries->data[entry]) >> 24);
    if (set->entryFrameHighs && entry < set->entryFrameHighs->length)
        frame |= static_cast<uint8_t>(set->entryFrameHighs->data[entry]) << 8;
    return frame;
}

int RukAnimateSet_getEntryX(_RukAnimateSet* set, int entry) {
    if (!set || !set->entries || entry < 0 || entry >= set->entries->length)
        return 0;
    // An entry word holds the frame in bits 24 to 31, x in 14 to 23, y in 4 to 13 and the delay in
    // 0 to 3. The mask removes the sign bits the shift brings in; x then ranges from -512 to 511.
    return sign_extend((set->entries->data[entry] >> 14) & 0x3FF, 10);
}

int RukAnimateSet_getEntryY(_RukAnimateSet* set, int entry) {
    if (!set || !set->entries || entry < 0 || entry >= set->entries->length)
        return 0;
    return sign_extend((set->entries->data[entry] >> 4) & 0x3FF, 10);
}

CRukAnimateSetExtension* RukAnimateSet_findExtension(_RukAnimateSet* set, _wstring* typeId) {
    if (!set || !typeId)
        return nullptr;
    // The two transform extensions are not searched, so asking for their type ids returns null.
    CRukAnimateSetExtension* candidates[] = {set->edgeExtension, set->headExtension, set->actionExtension,
                                             set->hookPointExtension};
    for (CRukAnimateSetExtension* e : candidates)
        if (e && e->getTypeID() && string_equals(e->getTypeID(), typeId))
            return e;
    return nullptr;
}

int RukAnimateSet_getHookCount(_RukAnimateSet* set) { return set ? set->hookCount : 0; }

// Returns the index of the first hook with this id, or -1. createBody stores that index in the
// placeholders.
int RukAnimateSet_findHook(_RukAnimateSet* set, int hookId) {
    if (!set || !set->hookIds)
        return -1;
    // Ids are stored as signed bytes, so both sides are compared as unsigned ones: id 200 is held
    // as -56 and still matches. Only the low byte of hookId counts, so 456 finds 200 as well.
    for (int i = 0; i < set->hookIds->length; ++i)
        if (static_cast<uint8_t>(set->hookIds->data[i]) == static_cast<uint8_t>(hookId))
            return i;
    return -1;
}

void RukAnimateSet_setMirror(_RukAnimateSet* set, uint8_t mirror) {
    if (set)
        set->mirror = mirror;
}

int RukAnimateSet_getMirror(_RukAnimateSet* set) { return set ? set->mirror : 0; }

void RukAnimateSet_setHookPainter(_RukAnimateSet* set, _object* painter) {
    if (!set)
        return;
    // Referenced before the old painter is released, so setting the same one again is harmless.
    // Null removes the painter.
    if (painter)
        object_addref(painter);
    replace_field(set->hookPainter, painter);
}

// Reads a count of one or two bytes and then that many strings. The result is all or nothing: a
// short stream or a failed string gives null, and the strings already read are released with the
// array. The caller owns the result.
_objectarr* RukAnimateSet_ReadStringArray(_InputStream* s, uint8_t oneByteCount) {
    if (!s)
        return nullptr;
    if (left(s) < (oneByteCount ? 1 : 2))
        return nullptr;
    const int n = oneByteCount ? InputStream_Read_UnsignedByte(s) : InputStream_Read_UnsignedShort(s);
    // Each string takes at least its 2-byte length.
    if (static_cast<int64_t>(n) * 2 > left(s))
        return nullptr;
    _objectarr* out = objectarr_create(n);
    if (!out)
        return nullptr;
    for (int i = 0; i < n; ++i) {
        _wstring* str = InputStream_Read_UTF(s);
        if (!str) {
            object_free(&out->head);
            return nullptr;
        }
        out->data[i] = &str->head;
    }
    return out;
}

// ---------------------------------------------------------------- release

void RukAnimateSet_free(_RukAnimateSet* set) {
    // Runs as the destructor of the kind, also for sets whose load failed, so some fields may
    // still be unset. Owners should release a set through object_free, since calling this directly
    // ignores other references. A new reference field in the set needs its own line here.
    if (!set)
        return;
    release_field(set->bodyName);
    release_field(set->images);
    release_field(set->pieces);
    release_field(set->pieceExtras);
    release_field(set->frameStarts);
    release_field(set->framePieceCounts);
    release_field(set->pieceTransforms);
    release_field(set->entries);
    release_field(set->entryFrameHighs);
    release_field(set->animateStarts);
    release_field(set->animateEntryCounts);
    release_field(set->entryTransforms);
    release_field(set->imageNames);
    release_field(set->animateBoxes);
    release_field(set->animateLengths);
    release_field(set->hookIds);
    release_field(set->hookPainter);
    delete_extensions(set);
    // Frees the memory block itself, so it has to come last.
    Memory_Free(set);
}

void rukanimateset_register_kind() {
    // The initializer of a function-local static runs once, on the first call, even when several
    // threads arrive together; later calls do nothing.
    static const bool done = [] {
        object_set_destructor(TAG_RUKANIMATESET, destroy_animateset);
        return true;
    }();
    (void)done;
}
