// Animation sets read from ".ctn" data and ".ak" body files made by our own
// writer: packed fields of every version, the header's frame count, chunk
// dispatch, image binding, cached lengths, body layouts merged between the
// pieces, and malformed data refused whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/RukAnimateSet.h"
#include "image/RukAnimateSetExtension.h"
#include "image/imageset.h"
#include "config/gameconfig.h"
#include "lib/memory.h"
#include "lib/string.h"
#include "tests/support/refusal.h"
#include "tools/ctnwriter.h"
#include "tools/pngfixture.h"

namespace {

using fixtures::Bytes;
using fixtures::CtnEntry;
using fixtures::CtnPiece;
using fixtures::CtnDesc;

// The byte array is freed before the set is returned, so tests can use the set without keeping its
// source data alive. The caller releases the set. A refused read gives null, with the reason in
// `why` when one is passed.
_RukAnimateSet* load(const Bytes& bytes, Refusal* why = nullptr) {
    _bytearr* a = fixtures::to_bytearr(bytes);
    _RukAnimateSet* set = RukAnimateSet_create(a, why);
    object_free(&a->head);
    return set;
}

// Both the name and the data are freed here, yet a test reads `set->bodyName` afterwards, so the
// loaded set must keep the name valid for itself.
_RukAnimateSet* load_body(const Bytes& bytes, Refusal* why = nullptr, const char* name = "hero.ak") {
    _bytearr* a = fixtures::to_bytearr(bytes);
    _wstring* n = string_create4(name);
    _RukAnimateSet* set = RukAnimateSet_loadBodyFile(n, a, why);
    object_free(&n->head);
    object_free(&a->head);
    return set;
}

// Null is accepted, so a test can pass the result of a refused load without checking it. The cast
// relies on the object header being the first member of whatever is passed.
void release(void* o) {
    if (o)
        object_free(static_cast<_object*>(o));
}

// `index` counts through the pieces of the whole set, not within one frame: in the small set
// below, indices 0 to 2 belong to frame 0 and index 3 to frame 1. A merge with a body layout
// shifts these numbers.
_RukAnimateFramePiece piece_at(_RukAnimateSet* set, int index) {
    _RukAnimateFramePiece p;
    EXPECT_EQ(RukAnimateSet_selectPiece(set, index, 1, &p), 1);
    return p;
}

// A small set: frame 0 with three pieces, frame 1 with one; animate 0 shows
// frames 0, 1 with delays 2 and 3; images "a" and "b".
CtnDesc small_desc(int version = 1) {
    CtnDesc s;
    s.version = version;
    // Piece fields are image, frame, transform, x, y. The pieces of frame 0 show picture frames 1,
    // 2 and 3 in that order, which lets the merge tests tell by `frame` alone where each piece
    // ended up.
    s.frames = {{{0, 1, 0, 1, 2}, {1, 2, 2, -3, 4}, {0, 3, 1, 5, -6}}, {{1, 0, 0, 0, 0}}};
    // Entry fields are frame, x, y, delay. The delays add up to 2 + 3 = 5, the animate length the
    // image tests expect.
    s.animates = {{{0, 4, -2, 2}, {1, -5, 7, 3}}};
    s.imageNames = {"a", "b"};
    return s;
}

// Stands for an image where a test only compares pointers or needs a slot filled; nothing is drawn
// from it. The caller holds the reference.
_imageset* blank_imageset() {
    return reinterpret_cast<_imageset*>(object_create(TAG_IMAGESET, sizeof(_imageset)));
}

// ---------------------------------------------------------------- the writer's packed fields

TEST(AnimateSetWriter, PacksTheDocumentedFields) {
    // Versions 0 and 1 fit a piece into the 32-bit word alone, while 2 and 3 also use a 16-bit
    // extra. In version 0, x and y have 9 bits each, so x -1 becomes 0x1FF. In version 1 they have
    // 8 bits, so x -128 becomes 0x80. Version 2 keeps a 16-bit x in the word and moves y to the
    // extra.
    struct Case {
        int version;
        CtnPiece piece;
        uint32_t word;
        uint16_t extra;
    } cases[] = {
        {0, {5, 200, 3, -1, 255}, 5u << 29 | 200u << 21 | 3u << 18 | 0x1FFu << 9 | 0xFFu, 0},
        {1, {31, 17, 7, -128, 127}, 31u << 27 | 17u << 19 | 7u << 16 | 0x80u << 8 | 0x7Fu, 0},
        {2, {2, 9, 4, -2, -32768}, 2u << 27 | 9u << 19 | 4u << 16 | 0xFFFEu, 0x8000},
        // Version 3: x 8191 is word bits 0-11 = 2047 with extra bits 14-15 = 3.
        {3, {1, 4095, 5, 8191, 0}, 1u << 27 | 4095u << 15 | 5u << 12 | 2047u, 0xC000},
        {3, {0, 0, 0, -8192, 0}, 2048u, 0x0000},
        // y -8193 is stored as the field value 8191.
        {3, {0, 0, 0, 0, -8193}, 0u, 8191},
        {3, {0, 0, 0, 0, -1}, 0u, 0x3FFF},
    };
    for (const Case& c : cases) {
        // A filler value, so that the zero expected for versions 0 and 1 proves the writer sets
        // the extra even where the layout has no use for it.
        uint16_t extra = 0xAAAA;
        EXPECT_EQ(fixtures::ctn_piece_word(c.version, c.piece, &extra), c.word) << "version " << c.version;
        EXPECT_EQ(extra, c.extra) << "version " << c.version;
    }
    // An entry has 8 bits of frame, 10 each of x and y and 4 of delay, from the top down. x -1
    // therefore becomes 0x3FF, and a frame above 255 cannot fit in this word.
    EXPECT_EQ(fixtures::ctn_entry_word({7, -1, 3, 15}), 7u << 24 | 0x3FFu << 14 | 3u << 4 | 15u);
}

// ---------------------------------------------------------------- the header and packed fields

TEST(AnimateSetFormat, HeaderGivesVersionAndFrameCount) {
    // The top two bits of the header are the version. Bit 12 (0x1000) is set in two cases and must
    // not count as frames, while bit 13 must: 0xF001 is version 3 with 0x2001 frames, not 0x3001.
    struct Case {
        int version, frames, bits, header;
    } cases[] = {{0, 5, 0x1000, 0x1005}, {3, 0x2001, 0x1000, 0xF001}, {2, 3, 0, 0x8003}};
    for (const Case& c : cases) {
        CtnDesc s;
        s.version = c.version;
        s.frames.assign(static_cast<size_t>(c.frames), {});
        s.headerBits = c.bits;
        const Bytes file = fixtures::ctn_write(s);
        // Pins the big-endian header bytes before they are read back, so a later mismatch points
        // at the reader and not at the writer.
        ASSERT_EQ(file[0] << 8 | file[1], c.header);
        _RukAnimateSet* set = load(file);
        ASSERT_NE(set, nullptr) << std::hex << c.header;
        EXPECT_EQ(set->version, c.version);
        EXPECT_EQ(RukAnimateSet_getFrameCount(set), c.frames);
        // The frame number that marks a piece as a hook placeholder is the largest the piece can
        // store: 12 bits in version 3, 8 bits in the others.
        EXPECT_EQ(set->hookFrame, c.version == 3 ? 4095 : 255);
        release(set);
    }
}

// The cases sit at the ends of each signed range: 9 bits in version 0, 8 in version 1, 16 in
// version 2. Version 3 has 14 bits, but its y runs from -8193 to 8190 instead of -8192 to 8191.
TEST(AnimateSetFormat, PiecesUnpackInEveryVersion) {
    struct Case {
        int version;
        CtnPiece piece;
        int x, y;  // what reads back
    } cases[] = {
        {0, {7, 255, 7, -256, 255}, -256, 255},
        {1, {31, 255, 6, 127, -128}, 127, -128},
        {2, {17, 3, 1, -32768, 32767}, -32768, 32767},
        {3, {31, 4094, 7, 8191, 8190}, 8191, 8190},
        {3, {1, 2, 3, -8192, -8192}, -8192, -8192},
        {3, {1, 2, 3, 0, -8193}, 0, -8193},
    };
    for (const Case& c : cases) {
        CtnDesc s;
        s.version = c.version;
        s.frames = {{c.piece}};
        _RukAnimateSet* set = load(fixtures::ctn_write(s));
        ASSERT_NE(set, nullptr);
        const _RukAnimateFramePiece p = piece_at(set, 0);
        EXPECT_EQ(p.image, c.piece.image) << c.version;
        EXPECT_EQ(p.frame, c.piece.frame) << c.version;
        EXPECT_EQ(p.transform, c.piece.transform) << c.version;
        EXPECT_EQ(p.x, c.x) << c.version;
        EXPECT_EQ(p.y, c.y) << c.version;
        // Without a PTFM chunk a piece must report no transform of its own, whatever its packed
        // `transform` field says.
        EXPECT_EQ(p.hasTransform, 0);
        release(set);
    }
}

TEST(AnimateSetFormat, VersionThreeFieldFormsOfPositions) {
    // Raw field values, as a writer that does not know the quirk would store them.
    struct Case {
        // In version 3 the sign of x is word bit 11, worth -8192, and the top two bits of the
        // extra are worth 2048 and 4096. So 2047 with 0xC000 is 2047 + 2048 + 4096 = 8191, and
        // 2048 with 0 is -8192. The low 14 bits of the extra are y.
        uint32_t word;
        uint16_t extra;
        int x, y;
    } cases[] = {
        {0, 8191, 0, -8193},         // y field 8191 reads -8193
        {0, 8190, 0, 8190},
        {2047, 0xC000, 8191, 0},     // x field 8191
        {2048, 0x0000, -8192, 0},    // x field 8192
    };
    for (const Case& c : cases) {
        fixtures::BeWriter w;
        // A whole file by hand: version 3 with one frame, one piece in it, the word and its extra,
        // then no animates and no image names. The data may end there, without a chunk count.
        w.u16(3 << 14 | 1).u8(1).u32(c.word).u16(c.extra).u8(0).u8(0);
        _RukAnimateSet* set = load(w.take());
        ASSERT_NE(set, nullptr);
        const _RukAnimateFramePiece p = piece_at(set, 0);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        release(set);
    }
}

TEST(AnimateSetFormat, EntriesAndVersionThreeFrameHighByte) {
    CtnDesc s;
    s.version = 3;
    // Entries may only show frames that exist, so 301 frames are needed before one can show frame
    // 300.
    s.frames.assign(301, {});
    // 300 is 256 + 44: the entry word can hold only the 44, and version 3 keeps the rest outside
    // it. -512, 511 and 15 are the limits of x, y and delay.
    s.animates = {{{300, -512, 511, 15}, {5, 3, -4, 0}}};
    _RukAnimateSet* set = load(fixtures::ctn_write(s));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(RukAnimateSet_getEntryFrame(set, 0), 300);
    EXPECT_EQ(RukAnimateSet_getEntryX(set, 0), -512);
    EXPECT_EQ(RukAnimateSet_getEntryY(set, 0), 511);
    EXPECT_EQ(RukAnimateSet_getFrameDelay(set, 0), 15);
    // The second entry's frame is below 256, so it would read as 261 if the first entry's high
    // part leaked into it.
    EXPECT_EQ(RukAnimateSet_getEntryFrame(set, 1), 5);
    EXPECT_EQ(RukAnimateSet_getAnimateFrameCount(set, 0), 2);
    release(set);
}

TEST(AnimateSetFormat, TablesAreFlatInFrameAndAnimateOrder) {
    _RukAnimateSet* set = load(fixtures::ctn_write(small_desc(2)));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->pieces->length, 4);
    // Version 2 keeps y outside the piece word, so there must be one extra for each piece, in the
    // same order.
    EXPECT_EQ(set->pieceExtras->length, 4);
    // Frame 1 starts where the three pieces of frame 0 end. Code that adds pieces has to move
    // these starts along.
    EXPECT_EQ(set->frameStarts->data[1], 3);
    EXPECT_EQ(set->framePieceCounts->data[0], 3);
    EXPECT_EQ(RukAnimateSet_getAnimateCount(set), 1);
    const _RukAnimateFramePiece p = piece_at(set, 2);
    EXPECT_EQ(p.frame, 3);
    EXPECT_EQ(p.y, -6);
    // The returned array is the caller's to release, separately from the set.
    _objectarr* names = RukAnimateSet_getAllImageName(set);
    ASSERT_EQ(names->length, 2);
    EXPECT_EQ(string_equals_with_char(reinterpret_cast<_wstring*>(names->data[1]), "b"), 1);
    release(names);
    release(set);
}

// ---------------------------------------------------------------- chunks

TEST(AnimateSetFormat, UnknownChunkIsSkippedAndLaterChunksRead) {
    CtnDesc s = small_desc();
    // The unknown chunks are one with a 40-byte body and one with no body, each followed by a
    // known chunk. A skip of the wrong length would make the reader take body bytes for the next
    // tag and lose that known chunk.
    s.chunks = {{"ZZZZ", Bytes(40, 0xEE)}, {"HEAD", fixtures::chunk_head(0, 3, -4, 20, 22)},
                {"XTRA", {}}, {"CACT", fixtures::chunk_cact({{"walk", 0}})}};
    _RukAnimateSet* set = load(fixtures::ctn_write(s));
    ASSERT_NE(set, nullptr);
    ASSERT_NE(set->headExtension, nullptr);
    EXPECT_EQ(set->headExtension->headY, -4);
    EXPECT_EQ(set->headExtension->iconHeight, 22);
    ASSERT_NE(set->actionExtension, nullptr);
    release(set);
}

TEST(AnimateSetFormat, SecondChunkOfATagTakesTheField) {
    CtnDesc s = small_desc();
    // Both chunks are well formed and differ only in their values, so `headX` shows which one the
    // set kept: the last read.
    s.chunks = {{"HEAD", fixtures::chunk_head(0, 1, 1, 1, 1)}, {"HEAD", fixtures::chunk_head(0, 9, 9, 9, 9)}};
    _RukAnimateSet* set = load(fixtures::ctn_write(s));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->headExtension->headX, 9);
    release(set);
}

TEST(AnimateSetFormat, FindExtensionSearchesTheFourLookupKinds) {
    CtnDesc s = small_desc();
    s.chunks = {{"PTFM", fixtures::chunk_ptfm({}, {{0, 0, 10, 100, 100, 0xFFFFFFFFu}})},
                {"EDGE", fixtures::chunk_edge({{-1, -1, 0, {{0, 1}}}}, false)},
                {"AFTF", fixtures::chunk_aftf({{0, 0, 0, 100, 4, 0, 100, 100, 0xFFFFFFFFu}})}};
    _RukAnimateSet* set = load(fixtures::ctn_write(s));
    ASSERT_NE(set, nullptr);
    ASSERT_NE(set->pieceTransformExtension, nullptr);
    // PTFM and AFTF are in the file and HEAD and HOOK are not, but the answer is null for all
    // four. The PTFM data is loaded, as the check above shows, and is reached through its own
    // field rather than by this lookup.
    for (const char* id : {"PTFM", "AFTF", "HEAD", "HOOK"}) {
        _wstring* t = string_create4(id);
        EXPECT_EQ(RukAnimateSet_findExtension(set, t), nullptr) << id;
        release(t);
    }
    _wstring* edge = string_create4("EDGE");
    // The lookup returns the set's own extension, not a new reference, so the test releases only
    // the string and the set.
    EXPECT_EQ(RukAnimateSet_findExtension(set, edge), set->edgeExtension);
    release(edge);
    release(set);
}

// ---------------------------------------------------------------- malformed data

TEST(AnimateSetFormat, TruncatedDataIsRefusedAtEveryOffset) {
    CtnDesc s = small_desc(3);
    s.chunks = {{"HEAD", fixtures::chunk_head(0, 3, 4, 5, 6)}};
    const Bytes full = fixtures::ctn_write(s);
    // Written again without the chunk count byte, the same description gives the length of
    // everything up to the names. That is the single cut the reader has to accept.
    s.writeChunkCount = false;
    const size_t namesEnd = fixtures::ctn_write(s).size();
    // Each table's rule refuses a cut inside it, so the reasons follow the
    // file's order and every one of them is met.
    const std::vector<std::string> order = {"no header",
                                            "frame table truncated",
                                            "animate table truncated",
                                            "image names truncated",
                                            "chunk header truncated",
                                            "chunk body runs past the data"};
    // `reached` is the furthest reason seen so far. As the cut moves forward the reason may stay
    // or advance, never go back, because the tables are read in file order.
    size_t reached = 0;
    std::vector<bool> met(order.size());
    const MemoryStats before = Memory_Stats();
    for (size_t n = 0; n < full.size(); ++n) {
        Refusal why;
        _RukAnimateSet* set = nullptr;
        // Captures the log as well, since a refusal is expected at nearly every offset and would
        // flood the test output.
        kavro_test::stderr_of([&] { set = load(Bytes(full.begin(), full.begin() + static_cast<long>(n)), &why); });
        if (n == namesEnd) {
            // Data may end after the names: a set without chunks.
            ASSERT_NE(set, nullptr);
            EXPECT_EQ(set->headExtension, nullptr);
            EXPECT_FALSE(why.refused());
        } else {
            EXPECT_EQ(set, nullptr) << "cut at " << n;
            // A reason that is not in the list gives `order.size()`, which the assertion below
            // catches before `met` is indexed with it.
            const size_t k = static_cast<size_t>(
                std::find(order.begin(), order.end(), why.why ? why.why : "") - order.begin());
            ASSERT_LT(k, order.size()) << "cut at " << n << ": " << (why.why ? why.why : "no reason");
            EXPECT_GE(k, reached) << "cut at " << n << ": " << why.why;
            reached = k;
            met[k] = true;
        }
        release(set);
    }
    for (size_t k = 0; k < order.size(); ++k)
        EXPECT_TRUE(met[k]) << order[k];
    // Refusals leave nothing behind.
    EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
    // The uncut file has to load, which shows that the refusals above came from the cuts and not
    // from the description.
    _RukAnimateSet* whole = load(full);
    ASSERT_NE(whole, nullptr);
    EXPECT_NE(whole->headExtension, nullptr);
    release(whole);
}

TEST(AnimateSetFormat, MalformedTablesAreRefused) {
    struct Case {
        const char* what;
        Bytes file;
        const char* reason;
    } cases[] = {
        {"one byte", {0x40}, "no header"},
        {"100 frames and no data", {0x00, 100}, "frame table truncated"},
        {"entry shows frame 2 of 2",
         [] {
             CtnDesc s = small_desc();
             // The small set has frames 0 and 1, so 2 is the first number out of range.
             s.animates[0][1].frame = 2;
             return fixtures::ctn_write(s);
         }(),
         "an entry shows a frame the set does not have"},
        {"129 frames of 255 pieces",
         [] {
             CtnDesc s = small_desc();
             // 129 * 255 = 32895, above the signed 16-bit maximum of 32767, though each frame
             // alone stays within a one-byte piece count.
             s.frames.assign(129, std::vector<CtnPiece>(255));
             return fixtures::ctn_write(s);
         }(),
         "more pieces than a set can address"},
        {"129 animates of 255 entries",
         [] {
             CtnDesc s = small_desc();
             s.animates.assign(129, std::vector<CtnEntry>(255));
             return fixtures::ctn_write(s);
         }(),
         "more entries than a set can address"},
        {"chunk count above the chunks present",
         [] {
             CtnDesc s = small_desc();
             // The writer stores this count as given, so the reader takes the one real chunk and
             // then finds no header for the second.
             s.chunkCount = 3;
             s.chunks = {{"HEAD", fixtures::chunk_head(0, 0, 0, 0, 0)}};
             return fixtures::ctn_write(s);
         }(),
         "chunk header truncated"},
        {"chunk length past the data",
         [] {
             CtnDesc s = small_desc();
             s.chunks = {{"HEAD", fixtures::chunk_head(0, 0, 0, 0, 0)}};
             Bytes b = fixtures::ctn_write(s);
             // The HEAD body is the last 7 bytes, and the two low bytes of its big-endian length
             // stand just before it. size - 9 is thus the upper of those two, which turns 0x0007
             // into 0x0107, or 263 bytes.
             b[b.size() - 9] = 0x01;  // the length becomes 0x0107
             return b;
         }(),
         "chunk body runs past the data"},
    };
    for (const Case& c : cases) {
        Refusal why;
        kavro_test::expect_refused_by([&] { return load(c.file, &why); }, c.reason, c.what);
        EXPECT_STREQ(why.why, c.reason) << c.what;
    }
    Refusal why;
    // A missing byte array is an ordinary refusal with a reason of its own, not a precondition the
    // caller has to check.
    EXPECT_EQ(RukAnimateSet_create(nullptr, &why), nullptr);
    EXPECT_STREQ(why.why, "no data");
}

TEST(AnimateSetFormat, ChunkCountOfZeroOrLessMeansNoChunks) {
    // The count is read as a signed byte: 0x80 is -128 and 0xFF is -1. Read as unsigned, they
    // would ask for 128 or 255 chunks, and these files, which contain none, would be refused.
    for (int count : {0, 0x80, 0xFF}) {
        CtnDesc s = small_desc();
        s.chunkCount = count;
        _RukAnimateSet* set = load(fixtures::ctn_write(s));
        ASSERT_NE(set, nullptr) << count;
        release(set);
    }
}

// ---------------------------------------------------------------- image binding and caches

TEST(AnimateSetImages, SetImageFillsMatchingSlotsUntilReady) {
    CtnDesc s = small_desc();
    // The name "a" is used by slots 0 and 2, so one call has to fill both and still leave the set
    // not ready because of slot 1.
    s.imageNames = {"a", "b", "a"};
    _RukAnimateSet* set = load(fixtures::ctn_write(s));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(RukAnimateSet_ready(set), 0);
    EXPECT_EQ(RukAnimateSet_getAnimateLength(set, 0), 0);  // no caches before ready
    _imageset* first = blank_imageset();
    _imageset* second = blank_imageset();
    _wstring* a = string_create4("a");
    _wstring* b = string_create4("b");
    RukAnimateSet_setImage(set, a, first);
    EXPECT_EQ(RukAnimateSet_ready(set), 0);
    EXPECT_EQ(set->images->data[0], &first->head);
    EXPECT_EQ(set->images->data[2], &first->head);
    // Lists only the names of slots that are still empty, here just "b". The test owns the
    // returned array.
    _objectarr* missing = RukAnimateSet_getMissingImage(set);
    ASSERT_EQ(missing->length, 1);
    EXPECT_EQ(string_equals(reinterpret_cast<_wstring*>(missing->data[0]), b), 1);
    release(missing);
    // A filled slot is never replaced.
    RukAnimateSet_setImage(set, a, second);
    // `second` was offered under a name whose slots are already full, so the pointer from the
    // first call has to stay.
    EXPECT_EQ(set->images->data[0], &first->head);
    RukAnimateSet_setImage(set, b, second);
    EXPECT_EQ(RukAnimateSet_ready(set), 1);
    // Filling the last empty slot makes the set ready and builds the length cache: 2 + 3 = 5.
    EXPECT_EQ(RukAnimateSet_getAnimateLength(set, 0), 5);
    // Cached: a changed delay no longer counts.
    set->entries->data[0] = (set->entries->data[0] & ~0xF) | 9;
    // The delay is the low four bits of an entry, so a fresh sum would now give 9 + 3 = 12. Code
    // that edits entries after the set is ready will not see its change in the length.
    EXPECT_EQ(RukAnimateSet_getAnimateLength(set, 0), 5);
    release(a);
    release(b);
    release(first);
    release(second);
    release(set);
}

TEST(AnimateSetImages, SetWithoutNamesBecomesReadyOnAnySetImage) {
    CtnDesc s = small_desc();
    s.imageNames.clear();
    _RukAnimateSet* set = load(fixtures::ctn_write(s));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(RukAnimateSet_ready(set), 0);
    _wstring* any = string_create4("anything");
    // No slot is waiting, so neither the name nor the null image matters. The call itself triggers
    // the readiness check, which passes because nothing is missing.
    RukAnimateSet_setImage(set, any, nullptr);
    EXPECT_EQ(RukAnimateSet_ready(set), 1);
    release(any);
    release(set);
}

TEST(AnimateSetImages, CreatedWithImagesIsReadyAndLeavesNothingBehind) {
    const MemoryStats before = Memory_Stats();
    {
        _objectarr* images = objectarr_create(2);
        // Written straight into the array, which takes over the reference from creation. The image
        // is therefore not released separately below.
        images->data[0] = &blank_imageset()->head;
        _bytearr* bytes = fixtures::to_bytearr(fixtures::ctn_write(small_desc()));
        _RukAnimateSet* set = RukAnimateSet_create1(images, bytes);
        ASSERT_NE(set, nullptr);
        // Slot 1 is still empty. A set created with its images counts as ready at once, without
        // the check that `setImage` makes.
        EXPECT_EQ(RukAnimateSet_ready(set), 1);
        EXPECT_EQ(set->images, images);
        EXPECT_EQ(RukAnimateSet_getAnimateLength(set, 0), 5);
        // The test gives up its references while the set still uses the array. The block count at
        // the end is even only if the set holds a reference of its own and drops it when released.
        release(bytes);
        release(images);
        release(set);
    }
    EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
}

// ---------------------------------------------------------------- body layouts

using fixtures::BodyLayoutDesc;
using fixtures::HookRecord;

// Frame 0 of the small set has three pieces, frame 1 one.
BodyLayoutDesc two_hooks(int order0, int order1, bool wide = false) {
    BodyLayoutDesc b;
    b.wide = wide;
    b.hooks = 2;
    // A hook record is id, x, y, order. The order is the number of the frame's own pieces that go
    // before the hook, so 0 puts it in front of them all. Ids are arbitrary numbers, unlike the
    // hook's index, which is its place in the list.
    b.frames = {{{7, 1, 2, order0}, {200, -3, 4, order1}}, {{7, 5, 6, 0}, {200, 7, 8, 0}}};
    return b;
}

// Returns the set even when the layout is refused, with the outcome in `ok`, so that a test can
// check what a failed merge left behind. The caller releases it in both cases.
_RukAnimateSet* merged(const CtnDesc& s, const BodyLayoutDesc& layout, int* ok, Refusal* why = nullptr) {
    _RukAnimateSet* set = load(fixtures::ctn_write(s));
    _bytearr* bytes = fixtures::to_bytearr(fixtures::body_layout_write(layout));
    _wstring* name = string_create4("body");
    *ok = RukAnimateSet_createBody(set, name, bytes, why);
    release(name);
    release(bytes);
    return set;
}

// A placeholder carries the hook index in two fields: the low three bits as `image` and the next
// three as `transform`. Index 10 would be transform 1, image 2. Three bits are all that version 0
// has for an image, so this form fits every version, with 63 as its top value.
bool is_hook(_RukAnimateSet* set, int index, int hook) {
    const _RukAnimateFramePiece p = piece_at(set, index);
    return p.frame == set->hookFrame && p.transform * 8 + p.image == hook;
}

TEST(AnimateSetBody, PlaceholdersGoBetweenPiecesByOrder) {
    for (int version : {0, 1, 2, 3}) {
        int ok = 0;
        // Order 5 is more than the three pieces of frame 0. Such a hook is not refused but placed
        // after the last piece.
        _RukAnimateSet* set = merged(small_desc(version), two_hooks(0, 5), &ok);
        ASSERT_EQ(ok, 1) << version;
        EXPECT_EQ(set->hasBody, 1);
        EXPECT_EQ(set->hookCount, 2);
        // Four pieces plus two hooks in each of two frames.
        ASSERT_EQ(set->pieces->length, 8);
        // Frame 0: hook 0, the three pieces, hook 1.
        EXPECT_TRUE(is_hook(set, 0, 0)) << version;
        EXPECT_EQ(piece_at(set, 1).frame, 1);
        EXPECT_EQ(piece_at(set, 2).frame, 2);
        EXPECT_EQ(piece_at(set, 3).frame, 3);
        EXPECT_TRUE(is_hook(set, 4, 1)) << version;
        EXPECT_EQ(piece_at(set, 0).x, 1);
        EXPECT_EQ(piece_at(set, 4).x, -3);
        EXPECT_EQ(piece_at(set, 4).y, 4);
        // Frame 1: both hooks before its piece (order 0, 0).
        EXPECT_EQ(set->frameStarts->data[1], 5);
        // The one piece and its two hooks. Starts and counts both have to be rebuilt by the merge,
        // or frame 1 would show pieces of frame 0.
        EXPECT_EQ(set->framePieceCounts->data[1], 3);
        EXPECT_TRUE(is_hook(set, 5, 0));
        EXPECT_TRUE(is_hook(set, 6, 1));
        EXPECT_EQ(piece_at(set, 7).frame, 0);
        // Looks up the id from the layout and returns the hook's index, or -1 when no hook has
        // that id.
        EXPECT_EQ(RukAnimateSet_findHook(set, 200), 1);
        EXPECT_EQ(RukAnimateSet_findHook(set, 7), 0);
        EXPECT_EQ(RukAnimateSet_findHook(set, 8), -1);
        EXPECT_EQ(string_equals_with_char(set->bodyName, "body"), 1);
        release(set);
    }
}

TEST(AnimateSetBody, OrderInTheMiddleAndUnknownIdsPackAsHook63) {
    BodyLayoutDesc b = two_hooks(2, 1);
    b.frames[1][1].id = 99;  // frame 0 does not list it
    int ok = 0;
    _RukAnimateSet* set = merged(small_desc(3), b, &ok);
    ASSERT_EQ(ok, 1);
    // Hook 0 (order 2) waits for two pieces; hook 1 (order 1) waits behind it.
    EXPECT_EQ(piece_at(set, 0).frame, 1);
    EXPECT_EQ(piece_at(set, 1).frame, 2);
    EXPECT_TRUE(is_hook(set, 2, 0));
    EXPECT_TRUE(is_hook(set, 3, 1));
    EXPECT_EQ(piece_at(set, 4).frame, 3);
    // Frame 0 now takes indices 0 to 4, so 6 is the second hook of frame 1. The ids come from the
    // first frame's records; one not found there is stored as 63, which is transform 7 and image
    // 7.
    EXPECT_TRUE(is_hook(set, 6, 63));
    release(set);
}

TEST(AnimateSetBody, LayoutsThatDoNotFitAreRefused) {
    // A layout giving each of `frames` frames `hooks` hooks at the origin.
    auto hooks_on_every_frame = [](int hooks, int frames) {
        BodyLayoutDesc b;
        b.hooks = hooks;
        for (int f = 0; f < frames; ++f) {
            b.frames.emplace_back();
            for (int h = 0; h < hooks; ++h)
                b.frames.back().push_back({h, 0, 0, 0});
        }
        return b;
    };
    CtnDesc fullFrame = small_desc(1);
    // 250 pieces are fine alone, but with 6 hooks the frame would have 256, one more than its
    // limit of 255.
    fullFrame.frames[0].resize(250);
    CtnDesc manyPieces = small_desc(1);
    // 129 * 250 = 32250 pieces still load. Five hooks bring each frame to exactly 255, which is
    // allowed, but the total to 32895, so only the limit for the whole set is broken.
    manyPieces.frames.assign(129, std::vector<CtnPiece>(250));
    struct Case {
        const char* what;
        CtnDesc desc;
        BodyLayoutDesc layout;
        const char* reason;
    } cases[] = {
        {"one frame record for two frames", small_desc(1),
         [] {
             BodyLayoutDesc b = two_hooks(0, 0);
             b.frames.pop_back();
             return b;
         }(),
         "body layout frame count differs from the set's"},
        {"three frame records for two frames", small_desc(1),
         [] {
             BodyLayoutDesc b = two_hooks(0, 0);
             b.frames.push_back(b.frames[0]);
             return b;
         }(),
         "body layout frame count differs from the set's"},
        {"records missing", small_desc(1),
         [] {
             BodyLayoutDesc b = two_hooks(0, 0);
             // The frame count still matches, so the refusal has to come from the records running
             // out in the last frame.
             b.frames[1].pop_back();
             return b;
         }(),
         "body layout truncated"},
        {"x 200 in a version-1 piece", small_desc(1),
         [] {
             BodyLayoutDesc b = two_hooks(0, 0, true);
             // A version-1 piece keeps x in 8 signed bits, -128 to 127. Packed without a check,
             // 200 would come back as -56.
             b.frames[1][0].x = 200;
             return b;
         }(),
         "a hook position does not fit the set's piece layout"},
        {"y 300 in a version-0 piece", small_desc(0),
         [] {
             BodyLayoutDesc b = two_hooks(0, 0, true);
             b.frames[0][1].y = 300;
             return b;
         }(),
         "a hook position does not fit the set's piece layout"},
        {"y 8191 in a version-3 piece", small_desc(3),
         [] {
             BodyLayoutDesc b = two_hooks(0, 0, true);
             // 8191 fits in 14 bits, but as a version-3 y field it reads back as -8193, so it has
             // to be refused although the same value is valid for x.
             b.frames[0][1].y = 8191;
             return b;
         }(),
         "a hook position does not fit the set's piece layout"},
        {"a frame of 250 pieces and 6 hooks", fullFrame, hooks_on_every_frame(6, 2),
         "body layout makes a frame of more than 255 pieces"},
        {"129 frames of 250 pieces and 5 hooks", manyPieces, hooks_on_every_frame(5, 129),
         "body layout makes more pieces than a set can address"},
    };
    for (const Case& c : cases) {
        // Starts at 1 so that the zero expected below can only come from the call.
        int ok = 1;
        Refusal why;
        _RukAnimateSet* set = nullptr;
        const std::string log = kavro_test::stderr_of([&] { set = merged(c.desc, c.layout, &ok, &why); });
        EXPECT_EQ(ok, 0) << c.what;
        EXPECT_STREQ(why.why, c.reason) << c.what;
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.what << ": " << log;
        // A refused merge must leave the set as it was, so the piece count is compared with the
        // description's own total and not with a partly merged one.
        int pieces = 0;
        for (const std::vector<CtnPiece>& f : c.desc.frames)
            pieces += static_cast<int>(f.size());
        EXPECT_EQ(set->pieces->length, pieces) << c.what;
        EXPECT_EQ(set->hasBody, 0) << c.what;
        release(set);
    }
    // Wide positions that fit are taken.
    BodyLayoutDesc b = two_hooks(0, 0, true);
    // -8192 and -8193 are the lowest x and y a version-3 piece can hold.
    b.frames[0][0].x = -8192;
    b.frames[0][0].y = -8193;
    int ok = 0;
    _RukAnimateSet* set = merged(small_desc(3), b, &ok);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(piece_at(set, 0).x, -8192);
    EXPECT_EQ(piece_at(set, 0).y, -8193);
    release(set);
}

TEST(AnimateSetBody, PieceTransformsFollowTheirPiecesThroughTheMerge) {
    CtnDesc s = small_desc(2);
    s.chunks = {{"PTFM", fixtures::chunk_ptfm({}, {{0, 2, 45, 100, 100, 0xFFFFFFFFu}})}};
    int ok = 0;
    // With order 0 for both, the two hooks go in front of all pieces and move each piece of frame
    // 0 by two.
    _RukAnimateSet* set = merged(s, two_hooks(0, 0), &ok);
    ASSERT_EQ(ok, 1);
    // The piece with the record (frame 0, position 2) moved from 2 to 4.
    EXPECT_EQ(piece_at(set, 4).frame, 3);
    EXPECT_EQ(piece_at(set, 4).rotation, 45);
    EXPECT_EQ(piece_at(set, 4).hasTransform, 1);
    // Index 2 matters most here: it is where the piece stood before the merge, so a record left at
    // its old position would show up there.
    for (int i : {0, 1, 2, 3, 5, 6, 7})
        EXPECT_EQ(piece_at(set, i).hasTransform, 0) << i;
    release(set);
}

// ---------------------------------------------------------------- body files

TEST(AnimateSetBody, BodyFilePlainAndCompressed) {
    const Bytes png = fixtures::png_write([] {
        fixtures::PngDesc p;
        p.width = 2;
        p.height = 1;
        p.samples = {255, 0, 0, 255, 0, 255, 0, 255};
        return p;
    }());
    const Bytes layout = fixtures::body_layout_write(two_hooks(0, 5));
    const Bytes ctn = fixtures::ctn_write(small_desc(1));
    // Body file loading takes the compression setting from this global. The pointer is switched to
    // a local config, so it has to be put back before that local goes out of scope.
    GameConfig* saved = GAME_CONFIG;
    GameConfig config;
    GAME_CONFIG = &config;
    for (int compressed : {0, 1}) {
        config.bodyFilesCompressed = static_cast<uint8_t>(compressed);
        // One picture for each of the two image names. They arrive with the file, which is why the
        // set is ready without any `setImage` call.
        _RukAnimateSet* set = load_body(fixtures::ak_write(layout, ctn, {png, png}, compressed != 0));
        ASSERT_NE(set, nullptr) << compressed;
        EXPECT_EQ(RukAnimateSet_ready(set), 1);
        EXPECT_EQ(set->hasBody, 1);
        EXPECT_EQ(string_equals_with_char(set->bodyName, "hero.ak"), 1);
        ASSERT_EQ(RukAnimateSet_getImageCount(set), 2);
        EXPECT_NE(set->images->data[0], nullptr);
        EXPECT_EQ(RukAnimateSet_getImageFrameCount(set, 1), 1);
        EXPECT_EQ(set->pieces->length, 8);
        release(set);
        // The flag and the data must agree: plain data under the flag is no
        // gzip stream, and a gzip member read as a set is no set.
        Refusal why;
        // Written in the form opposite to the setting, so each pass of the loop tests one
        // direction of the mismatch.
        EXPECT_EQ(load_body(fixtures::ak_write(layout, ctn, {png}, compressed == 0), &why), nullptr);
        EXPECT_STREQ(why.why, compressed ? "body file entry is not a gzip stream" : "frame table truncated");
    }
    config.bodyFilesCompressed = 0;
    // Fewer than two entries, truncation, a layout for another frame count.
    fixtures::BeWriter one;
    // The 16-bit 1 is the entry count. The single entry after it is complete, so only the count
    // can be the reason for the refusal.
    one.utf("x").u32(0).u16(1).utf("layout").u8(0).u32(static_cast<uint32_t>(layout.size())).bytes(layout);
    Refusal why;
    EXPECT_EQ(load_body(one.take(), &why), nullptr);
    EXPECT_STREQ(why.why, "body file with fewer than two entries");
    const Bytes good = fixtures::ak_write(layout, ctn, {}, false);
    const MemoryStats before = Memory_Stats();
    // Every third offset is tried. Which of the two reasons comes back depends on whether the cut
    // falls in an entry's fields or in the data its length announces.
    for (size_t n = 0; n < good.size(); n += 3) {
        EXPECT_EQ(load_body(Bytes(good.begin(), good.begin() + static_cast<long>(n)), &why), nullptr) << n;
        const std::string reason = why.why ? why.why : "";
        EXPECT_TRUE(reason == "body file truncated" || reason == "body file entry runs past the data") << n << ": "
                                                                                                       << reason;
    }
    EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
    BodyLayoutDesc three = two_hooks(0, 0);
    three.frames.push_back(three.frames[0]);
    // By now the set has been read from the file's second entry, so this refusal comes from the
    // merge step and has to reach the caller of the file loader unchanged.
    EXPECT_EQ(load_body(fixtures::ak_write(fixtures::body_layout_write(three), ctn, {}, false), &why), nullptr);
    EXPECT_STREQ(why.why, "body layout frame count differs from the set's");
    GAME_CONFIG = saved;
}

}  // namespace

namespace {

// Every allocation of a read failing in turn: null and nothing left behind,
// for sets of every version with their chunks.
TEST(AnimateSetAllocation, EveryFailureGivesNullWithoutLeaks) {
    for (int version = 1; version <= 3; ++version) {
        CtnDesc s = small_desc(version);
        s.chunks = {{"HEAD", fixtures::chunk_head(0, 3, 4, 5, 6)}};
        // The input is built outside the lambda, so its own allocations are not among those made
        // to fail, and the same bytes serve each repeated attempt.
        _bytearr* a = fixtures::to_bytearr(fixtures::ctn_write(s));
        kavro_test::expect_allocation_failures_handled([&] { return RukAnimateSet_create(a); },
                                                       "version " + std::to_string(version));
        object_free(&a->head);
    }
}

}  // namespace
