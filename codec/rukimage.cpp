// The palette image. Sections: the checked reader over a stream, palettes,
// frame chunks, compressed textures, JPEG with alpha, merge images, the
// reader's entry points, sizes and merge accessors, conversion, colour
// operations, release.
//
// Safety: every number and block is read through StreamCursor, which checks the
// bytes left before each read, so a short file fails instead of reading the
// stream's end values; every count is checked against the bytes left before
// anything is allocated for it; every frame's data is checked against its
// size and every index against the smallest palette at reading
// (check_indices), so conversion never reads outside a palette or a frame.
#include "codec/rukimage.h"

#include <cstring>
#include <initializer_list>

#include "codec/alpharun.h"
#include "codec/jpg.h"
#include "codec/pngimage.h"
#include "lib/gzip.h"
#include "lib/hashtable.h"
#include "lib/pixel.h"
#include "lib/cursor.h"
#include "lib/file.h"
#include "lib/log.h"
#include "lib/reason.h"
#include "lib/ref.h"
#include "lib/streams.h"
#include "lib/string.h"

namespace {

// Reads a stream into a palette or true-colour image and turns its frames into 32-bit pixels.
// rukimage_create4 makes the record, and read_image picks the layout from the leading letters:
// merge image, JPEG with alpha, compressed texture or frame list. Conversion goes through
// convertible, which gives the size, and write_frame, which looks indices up without testing them
// because check_indices did so at reading. A colour operation is stored by its setter and used up
// by the next palette frame converted.
void destroy_rukimage(_object* o) { rukimage_free(reinterpret_cast<_rukimage*>(o)); }

// The result serves as false, so a reader can give its reason and fail in one return statement; in
// the functions returning int it becomes 0.
bool refuse(const char* why) { return ::refuse("rukimage", why); }

// The log line carries the frame number while the reason kept for the caller does not, hence the
// quiet refusal after a log line of its own.
bool refuse_frame(int frame, const char* why) {
    KAVRO_LOGE("rukimage: frame %d: %s", frame, why);
    return refuse_quietly(why);
}

// Inflates a gzip member; null (logged by the decoder) when it is damaged.
// *outOfMemory tells a member that could not be inflated for want of memory
// from a damaged one.
_bytearr* gunzip(_bytearr* packed, bool* outOfMemory) {
    // A failure to make the decoder is taken as want of memory; damage shows up in gzip_inflate,
    // whose refusal tells the two apart.
    _gzip* g = create_gzipforbytes(packed);
    *outOfMemory = !g;
    if (!g)
        return nullptr;
    Refusal why;
    _bytearr* out = gzip_inflate(g, &why);
    *outOfMemory = !out && why.outOfMemory();
    gzip_free_with_zipbytes(g);
    return out;
}

// The next n bytes of the stream inflated; null, the reason being
// kOutOfMemory or `damaged`, otherwise.
_bytearr* read_gzip_block(StreamCursor& r, int64_t n, const char** reason, const char* damaged) {
    *reason = damaged;
    // The length is tested before the block is read, so that a null block further down can be
    // taken as want of memory and not as a short stream.
    if (n < 0 || n > r.left()) {
        r.fail();
        return nullptr;
    }
    _bytearr* packed = r.block(n);
    bool outOfMemory = !packed;
    _bytearr* out = packed ? gunzip(packed, &outOfMemory) : nullptr;
    if (packed)
        object_free(&packed->head);
    *reason = outOfMemory ? kOutOfMemory : damaged;
    return out;
}

// Exchanges bytes 0 and 2 and keeps green and alpha, so it is its own inverse: 0xFF112233 becomes
// 0xFF332211 and back again.
inline uint32_t argb_to_pixel(uint32_t c) { return (c & 0xFF00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16; }

// Packs b into bits 28-30, c into bits 20-27, the width into bits 10-19 and the height into bits
// 0-9, so a side ranges from 0 to 1023. With b and c 0, a 32 x 48 frame gives 32 * 1024 + 48 =
// 32816.
inline int frame_word(int b, int c, int w, int h) {
    return static_cast<int>(static_cast<uint32_t>(b & 7) << 28 | static_cast<uint32_t>(c & 0xFF) << 20 |
                            static_cast<uint32_t>(w & 0x3FF) << 10 | static_cast<uint32_t>(h & 0x3FF));
}

inline int word_width(int word) { return word >> 10 & 0x3FF; }
inline int word_height(int word) { return word & 0x3FF; }

// Per-frame tables of a frame list, a texture or a JPEG block.
bool allocate_frames(_rukimage* image, int frames, bool withData) {
    // On failure the tables already made stay in the image; the false return travels up to
    // rukimage_create4, which releases the whole record.
    image->frameCount = frames;
    image->frameWords = s_intarr_create(frames);
    image->singleColour = s_bytearr_create(frames);
    image->extraValues = s_intarr_create(frames);
    bool ok = image->frameWords && image->singleColour && image->extraValues;
    if (withData) {
        _objectarr* data = objectarr_create(frames);
        // The data table goes into one of two fields, so trueColour must be settled before this
        // function is called.
        if (image->trueColour)
            image->pixelData = data;
        else
            image->indexData = data;
        ok = ok && data;
    }
    return ok || refuse("out of memory");
}

// True-colour frames use no palette, yet convertible compares the palette number with paletteCount
// and rukimage_get_frame_length multiplies by it. One palette of length 0 lets number 0 pass and
// keeps the product equal to the frame count.
void one_empty_palette(_rukimage* image) {
    image->paletteCount = 1;
    image->palettes = s_objectarr_2d_create(1);
    if (image->palettes)
        image->palettes->data[0] = s_intarr_create(0);
}

// ---------------------------------------------------------------- frame chunks

int smallest_palette(const _rukimage* image) {
    // Starts at the largest int so that the first palette replaces it; lengths of 16, 12 and 20
    // give 12.
    int smallest = 0x7FFFFFFF;
    for (int p = 0; p < image->paletteCount; ++p) {
        auto* pal = static_cast<_s_intarr*>(image->palettes->data[p]);
        if (pal->length < smallest)
            smallest = pal->length;
    }
    return smallest;
}

typedef uint8_t Bytes16 __attribute__((vector_size(16)));
// The type that comparing two Bytes16 values yields: -1 in a lane where the comparison holds and 0
// elsewhere.
typedef int8_t Marks16 __attribute__((vector_size(16)));

// Whether any of the n bytes is limit or more, sixteen at a time: the
// one-byte indices of every frame pass through here at reading.
bool any_byte_at_least(const uint8_t* d, int n, int limit) {
    // A byte ends at 255, so a limit of 256 or more cannot be reached. Leaving here also keeps
    // limit - 1 within a byte below.
    if (limit > 0xFF)
        return false;
    // No index fits an empty palette, so a single byte is enough to fail, while a frame without
    // bytes passes.
    if (limit <= 0)
        return n > 0;
    // The test for limit or more is made as greater than limit - 1: for 16 entries top is 15, and
    // a byte of 16 marks its lane.
    const uint8_t top = static_cast<uint8_t>(limit - 1);
    Bytes16 tops;
    std::memset(&tops, top, sizeof tops);
    Marks16 over = {};
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        Bytes16 v;
        // Copied with memcpy because d + i need not lie on a 16-byte boundary.
        std::memcpy(&v, d + i, sizeof v);
        // Marks are gathered here and folded into one byte after the loop, which spares a branch
        // per block.
        over |= v > tops;
    }
    uint8_t any = 0;
    for (int k = 0; k < 16; ++k)
        any |= static_cast<uint8_t>(over[k]);
    // The last n % 16 bytes go one at a time; for n = 20 these are bytes 16 to 19.
    for (; i < n; ++i)
        any |= d[i] > top;
    return any != 0;
}

// Every frame is drawn with every palette, so each of its n indices must
// select an entry of the smallest one.
bool check_indices(const _rukimage* image, const uint8_t* d, int n, int frame) {
    const int limit = smallest_palette(image);
    // A good one-byte frame is settled here. The scan below is for two-byte indices and for
    // finding the highest index of a bad frame, which the log line names.
    if (image->bytesPerIndex == 1 && !any_byte_at_least(d, n, limit))
        return true;
    int top = 0;
    if (image->bytesPerIndex == 1) {
        for (int i = 0; i < n; ++i)
            top = d[i] > top ? d[i] : top;
    } else {
        for (int i = 0; i < n; ++i) {
            // Two-byte indices are stored high byte first: 0x01 0x2C selects entry 300. n counts
            // indices, so 2 * n bytes must be present.
            int v = d[2 * i] << 8 | d[2 * i + 1];
            top = v > top ? v : top;
        }
    }
    if (n > 0 && top >= limit) {
        KAVRO_LOGE("rukimage: frame %d selects entry %d of a %d-entry palette", frame, top, limit);
        return refuse_quietly("index beyond the palette");
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- palettes

_s_intarr* rukimage_read_palette(_InputStream* stream) {
    // The readers hand the stream on and make their own cursor over it, so the reading position
    // has to live in the stream: this one carries on where read_image stopped.
    StreamCursor r(stream);
    int n = r.s32();
    // The entries and the 4 bytes skipped below must fit; 16 entries need 68 bytes. The sum is
    // made in 64 bits so that a large count does not wrap round to a small one.
    if (!r.ok() || n < 0 || static_cast<int64_t>(n) * 4 + 4 > r.left()) {
        refuse("palette runs past the end of the data");
        return nullptr;
    }
    r.skip(4);  // "PLTE"
    _s_intarr* pal = s_intarr_create(n);
    if (!pal) {
        refuse("out of memory");
        return nullptr;
    }
    // Entries come as 0xAARRGGBB and are kept with red in the low byte, the order of _rgbimage
    // pixels, so conversion can copy them unchanged.
    for (int i = 0; i < n; ++i)
        pal->data[i] = static_cast<int32_t>(argb_to_pixel(static_cast<uint32_t>(r.s32())));
    return pal;
}

// The tables made by allocate_frames must exist, since results are stored into them by frame
// number. The stream must stand at the chunk's start; after a 1 it stands behind the payload,
// ready for the next chunk.
int rukimage_read_frame(_rukimage* image, _InputStream* stream, int frame) {
    if (!image || !stream || frame < 0 || frame >= image->frameCount)
        return 0;
    StreamCursor r(stream);
    int length = r.s32();
    r.u8();
    int tag1 = r.u8();  // "A": the payload is a gzip member
    r.skip(2);
    int b = r.u8();
    int c = r.u8();
    int w = r.s16();
    int h = r.s16();
    // The 4-byte extra value is in the stream only when the flag byte before it is 1.
    int extra = r.u8() == 1 ? r.s32() : 0;
    if (!r.ok())
        return refuse_frame(frame, "chunk header cut short");
    // The stored length counts 6 bytes beside the payload, so 106 leaves 100 bytes of gzip data.
    // The subtraction is made in 64 bits so that a very low length stays negative and is refused.
    int64_t payload = static_cast<int64_t>(length) - 6;
    if (payload < 0 || payload > r.left())
        return refuse_frame(frame, "payload runs past the end of the data");
    if (tag1 != 'A')
        return refuse_frame(frame, "payload is not gzip");
    const char* reason = nullptr;
    _bytearr* data = read_gzip_block(r, payload, &reason, "payload does not inflate");
    if (!data)
        return refuse_frame(frame, reason);

    image->frameWords->data[frame] = frame_word(b, c, w, h);
    image->extraValues->data[frame] = extra;
    // The size is taken back out of the packed word so that the check below uses the same 10-bit
    // sides that conversion will use.
    const int fw = word_width(image->frameWords->data[frame]);
    const int fh = word_height(image->frameWords->data[frame]);
    // A 32 x 48 frame needs 1536 bytes with one-byte indices, 3072 with two-byte indices and 6144
    // in true colour. Longer data passes.
    const int64_t need = static_cast<int64_t>(fw) * fh * image->bytesPerIndex;
    if (data->length < need) {
        object_free(&data->head);
        return refuse_frame(frame, "data shorter than the frame");
    }
    uint8_t* d = reinterpret_cast<uint8_t*>(data->data);
    if (image->trueColour) {
        // Stored blue, green, red, alpha: exchange to memory order.
        const int whole = data->length / 4;
        bool one = true;
        for (int i = 0; i < whole; ++i) {
            uint8_t* p = d + 4 * i;
            uint8_t t = p[0];
            p[0] = p[2];
            p[2] = t;
            // Pixel 0 has already been exchanged when later ones are compared with it, so both
            // sides are in the same byte order.
            one = one && std::memcmp(p, d, 4) == 0;
        }
        image->singleColour->data[frame] = one ? 1 : 0;
        objectarr_set(image->pixelData, frame, &data->head);
    } else {
        // This must come before the frame is stored, as write_frame relies on it. The length check
        // above guarantees that fw * fh indices are there to be read.
        if (!check_indices(image, d, fw * fh, frame)) {
            object_free(&data->head);
            return 0;
        }
        objectarr_set(image->indexData, frame, &data->head);
    }
    // The array holds its own reference by now, so the one from inflating is dropped.
    object_free(&data->head);
    return 1;
}

// ---------------------------------------------------------------- compressed textures

namespace {

// For these four names readCompressedTexture inflates the data; under other names it keeps the
// bytes as stored.
bool inflated_format(_wstring* name) {
    for (const char* f : {"pvrtc4", "pvrtc42", "etc1", "etc2"})
        if (string_equals_with_char(name, f))
            return true;
    return false;
}

// The rectangles of a texture or JPEG block: x, y, w, h as unsigned 16-bit
// values; the frame words take w and h.
bool read_rectangles(_rukimage* image, StreamCursor& r, int frames, _s_intarr** xs, _s_intarr** ys, _s_intarr** ws,
                     _s_intarr** hs) {
    // The count comes from a signed 16-bit read, so negative values arrive here and are refused
    // together with 0.
    if (frames <= 0)
        return refuse("no frames");
    // Four 16-bit values make 8 bytes per frame, so 100 frames need 800 bytes. Testing this first
    // keeps a false count from causing large allocations.
    if (static_cast<int64_t>(frames) * 8 > r.left())
        return refuse("rectangles run past the end of the data");
    if (!allocate_frames(image, frames, false))
        return false;
    *xs = s_intarr_create(frames);
    *ys = s_intarr_create(frames);
    *ws = s_intarr_create(frames);
    *hs = s_intarr_create(frames);
    // Arrays already made stay with their owner: the image's own fields for a texture, the Rects
    // holder for a JPEG block.
    if (!*xs || !*ys || !*ws || !*hs)
        return refuse("out of memory");
    for (int i = 0; i < frames; ++i) {
        (*xs)->data[i] = r.u16();
        (*ys)->data[i] = r.u16();
        (*ws)->data[i] = r.u16();
        (*hs)->data[i] = r.u16();
        // A rectangle has nothing to supply for b and c, so they are 0 in these words.
        image->frameWords->data[i] = frame_word(0, 0, (*ws)->data[i], (*hs)->data[i]);
    }
    return true;
}

}  // namespace

int readCompressedTexture(_rukimage* image, _InputStream* stream) {
    if (!image || !stream)
        return 0;
    StreamCursor r(stream);
    r.u8();
    int frames = r.s16();
    if (!r.ok())
        return refuse("texture header cut short");
    // Reading straight into the image's fields means rukimage_free releases the arrays when a
    // later step fails.
    if (!read_rectangles(image, r, frames, &image->areaX, &image->areaY, &image->areaW, &image->areaH))
        return 0;
    image->textureWidth = r.u16();
    image->textureHeight = r.u16();
    int length = r.s32();
    if (!r.ok() || length < 0 || length > r.left())
        return refuse("texture data runs past the end of the data");
    // The length has been tested, so a null from r.block is reported as want of memory;
    // read_gzip_block sets a reason of its own.
    const char* reason = kOutOfMemory;
    image->textureData = inflated_format(image->formatName)
                             ? read_gzip_block(r, length, &reason, "texture data does not inflate")
                             : r.block(length);
    if (!image->textureData)
        return refuse(reason);
    return 1;
}

// ---------------------------------------------------------------- JPEG with alpha

namespace {

// The alpha of pixel (row i, column j) from a plane of stride bytes per row
// at depth bits per value, high bits first, scaled to 0-255.
inline uint32_t plane_alpha(const uint8_t* plane, int stride, int depth, int i, int j) {
    // Rows are S bytes apart in readMergeJPEG, which may be more than the pixels fill, so the row
    // start comes from the stride and not from the width.
    const uint8_t* row = plane + static_cast<size_t>(i) * stride;
    switch (depth) {
    case 8:
        return row[j];
    case 4:
        // An even column is the high half of its byte. Times 17 spreads 0-15 over 0-255: 8 becomes
        // 136 and 15 becomes 255.
        return (row[j >> 1] >> (j & 1 ? 0 : 4) & 0xF) * 17u;
    case 2:
        // Columns 0 to 3 of a byte take shifts of 6, 4, 2 and 0; times 85 turns the values 0 to 3
        // into 0, 85, 170 and 255.
        return (row[j >> 2] >> (6 - 2 * (j & 3)) & 3) * 85u;
    // Depth 1, the one other depth readMergeJPEG lets through: column 0 is bit 7, and a set bit
    // means opaque.
    default:
        return row[j >> 3] >> (7 - (j & 7)) & 1 ? 255u : 0u;
    }
}

}  // namespace

int readMergeJPEG(_rukimage* image, _InputStream* stream) {
    if (!image || !stream)
        return 0;
    StreamCursor r(stream);
    r.u8();
    const int depth = r.u8();
    r.u8();
    int frames = r.s16();
    if (!r.ok())
        return refuse("JPEG block header cut short");
    _s_intarr *xs = nullptr, *ys = nullptr, *ws = nullptr, *hs = nullptr;
    // Frees the four local arrays on the returns that follow. It holds the addresses of the
    // pointers, not their values, because read_rectangles fills them in later.
    struct Rects {
        _s_intarr** all[4];
        ~Rects() {
            for (auto** a : all)
                s_intarr_free(*a);
        }
    } rects{{&xs, &ys, &ws, &hs}};
    if (!read_rectangles(image, r, frames, &xs, &ys, &ws, &hs))
        return 0;
    const int W = r.u16();
    const int H = r.u16();
    const int alphaLength = r.s32();
    const int S = r.u16();
    const int R = r.u16();
    if (!r.ok() || alphaLength < 0 || alphaLength > r.left())
        return refuse("alpha plane runs past the end of the data");
    const char* reason = nullptr;
    _bytearr* plane = read_gzip_block(r, alphaLength, &reason, "alpha plane does not inflate");
    if (!plane)
        return refuse(reason);
    // From here the holder owns the plane, so the returns below need no free for it.
    Ref<_object> planeHold(&plane->head);
    // The product is made in 64 bits because two unsigned 16-bit values can multiply to more than
    // an int holds.
    if (plane->length != static_cast<int64_t>(S) * R)
        return refuse("alpha plane is not stride x rows bytes");
    if (depth != 8 && depth != 4 && depth != 2 && depth != 1)
        return refuse("alpha depth not 8, 4, 2 or 1");
    // Rows are compared in bits, which needs no rounding: a width of 10 at depth 4 takes 40 bits,
    // so a stride of 5 bytes is just enough. Together with the exact length above, this keeps
    // plane_alpha inside the plane for the rows and columns of the picture.
    if (R < H || static_cast<int64_t>(S) * 8 < static_cast<int64_t>(W) * depth)
        return refuse("alpha plane smaller than the picture");
    int jpegLength = r.s32();
    if (!r.ok() || jpegLength < 0 || jpegLength > r.left())
        return refuse("JPEG runs past the end of the data");
    _bytearr* jpeg = r.block(jpegLength);
    if (!jpeg)
        return refuse("JPEG cut short");
    int jw = 0, jh = 0;
    _intarr* decoded = jpgToRgb(jpeg, &jw, &jh);
    object_free(&jpeg->head);
    if (!decoded)
        return refuse("JPEG does not decode");
    Ref<_object> pictureHold(&decoded->head);
    // The alpha loop and the frame copies index the decoded pixels by W and H, so the JPEG must
    // have exactly that size.
    if (jw != W || jh != H) {
        KAVRO_LOGE("rukimage: JPEG is %d x %d, header says %d x %d", jw, jh, W, H);
        refuse_quietly("JPEG size differs from the header");
        return 0;
    }
    const uint8_t* alpha = reinterpret_cast<const uint8_t*>(plane->data);
    auto* px = reinterpret_cast<uint32_t*>(decoded->data);
    // The top byte of each decoded word is replaced by the plane's value: 0x00112233 with alpha
    // 128 becomes 0x80112233.
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            px[static_cast<size_t>(i) * W + j] =
                (px[static_cast<size_t>(i) * W + j] & 0xFFFFFFu) | plane_alpha(alpha, S, depth, i, j) << 24;

    // read_rectangles asks allocate_frames for no data table, so the table is made here, once the
    // picture is known to be good.
    image->pixelData = objectarr_create(frames);
    if (!image->pixelData)
        return refuse("out of memory");
    for (int f = 0; f < frames; ++f) {
        const int x = xs->data[f], y = ys->data[f], w = ws->data[f], h = hs->data[f];
        // The four values are unsigned 16-bit, so neither sum can overflow. A frame touching the
        // edge is accepted: x 96 and w 32 fit a width of 128.
        if (x + w > W || y + h > H) {
            KAVRO_LOGE("rukimage: frame %d (%d,%d %dx%d) outside the %dx%d JPEG", f, x, y, w, h, W, H);
            refuse_quietly("frame outside the JPEG");
            return 0;
        }
        _bytearr* pixels = bytearr_create(w * h * 4);
        if (!pixels)
            return refuse("out of memory");
        for (int row = 0; row < h; ++row)
            std::memcpy(pixels->data + static_cast<size_t>(row) * w * 4, px + static_cast<size_t>(y + row) * W + x,
                        static_cast<size_t>(w) * 4);
        objectarr_set(image->pixelData, f, &pixels->head);
        object_free(&pixels->head);
    }
    return 1;
}

// ---------------------------------------------------------------- merge images

namespace {

// The signature takes 8 bytes and the IHDR chunk 25: length 4, letters 4, data 13 and CRC 4.
constexpr int kMergeHeadBytes = 33;  // PNG signature and IHDR chunk

bool read_merge(_rukimage* image, StreamCursor& r) {
    // The flag makes convertible turn these images away, since their frameWords hold the table's
    // records and not packed sizes.
    image->mergeFlag = 1;
    const int tableLength = r.u16();
    if (!r.ok())
        return refuse("merge header cut short");
    const char* reason = nullptr;
    _bytearr* table = read_gzip_block(r, tableLength, &reason, "merge frame table does not inflate");
    if (!table)
        return refuse(reason);
    const uint8_t* t = reinterpret_cast<const uint8_t*>(table->data);
    const int n = table->length > 0 ? t[0] : 0;
    // The first byte is the record count and each record takes 6 bytes, so 3 frames need 1 + 6 * 3
    // = 19 bytes.
    if (n == 0 || table->length < 1 + 6 * n) {
        object_free(&table->head);
        return refuse(n == 0 ? "no frames" : "merge frame table cut short");
    }
    // Record i fills words 2 * i and 2 * i + 1, so frameCount is twice the number of merge frames.
    image->frameCount = 2 * n;
    image->frameWords = s_intarr_create(2 * n);
    int highestPicture = 0;
    // When the allocation failed the loop is skipped, so the table is released in one place before
    // the refusal.
    if (image->frameWords) {
        for (int i = 0; i < n; ++i) {
            const uint8_t* rec = t + 1 + 6 * i;
            int x = rec[0] << 8 | rec[1];
            int y = rec[2] << 8 | rec[3];
            image->frameWords->data[2 * i] = static_cast<int32_t>(static_cast<uint32_t>(x) << 16 | y);
            image->frameWords->data[2 * i + 1] = rec[4] << 16 | rec[5];
            // The two top bits of x select the merge picture, 0 to 3: an x of 0x8010 uses picture
            // 2.
            highestPicture = (x >> 14) > highestPicture ? (x >> 14) : highestPicture;
        }
    }
    object_free(&table->head);
    if (!image->frameWords)
        return refuse("out of memory");

    const int pictures = r.u8();
    const int sharedLength = r.u16();
    if (!r.ok() || sharedLength > r.left())
        return refuse("merge shared block runs past the end of the data");
    // Picture numbers start at 0, so a frame using picture 2 needs at least 3 pictures. Refusing
    // here means nothing is decoded for an image whose frames point at a missing one.
    if (highestPicture >= pictures) {
        KAVRO_LOGE("rukimage: a frame uses merge picture %d of %d", highestPicture, pictures);
        return refuse_quietly("frame uses a missing merge picture");
    }
    _bytearr* shared = r.block(sharedLength);
    image->mergePictures = objectarr_create(pictures);
    if (!shared || !image->mergePictures) {
        if (shared)
            object_free(&shared->head);
        return refuse("out of memory");
    }
    bool ok = true;
    for (int p = 0; ok && p < pictures; ++p) {
        // This n is the length of one stored picture and hides the frame count of the same name
        // above.
        const int n = r.u16();
        // The stored part is split after its head, so a shorter one would give the last copy below
        // a negative length.
        if (!r.ok() || n < kMergeHeadBytes || n > r.left()) {
            KAVRO_LOGE("rukimage: merge picture %d cut short", p);
            ok = refuse_quietly("merge picture cut short");
            break;
        }
        // The PNG is put together as head, shared block, rest. With n = 500 and 800 shared bytes,
        // bytes 0-32 come from the part, 33-832 from the shared block and 833-1299 from the
        // remaining 467 bytes of the part.
        _bytearr* png = bytearr_create(n + sharedLength);
        _bytearr* part = r.block(n);
        if (png && part) {
            std::memcpy(png->data, part->data, kMergeHeadBytes);
            std::memcpy(png->data + kMergeHeadBytes, shared->data, static_cast<size_t>(sharedLength));
            std::memcpy(png->data + kMergeHeadBytes + sharedLength, part->data + kMergeHeadBytes,
                        static_cast<size_t>(n - kMergeHeadBytes));
            _pngimage* picture = pngimage_create2(png);
            if (picture) {
                objectarr_set(image->mergePictures, p, &picture->head);
                object_free(&picture->head);
            } else {
                KAVRO_LOGE("rukimage: merge picture %d does not decode", p);
                ok = refuse_quietly("merge picture does not decode");
            }
        } else {
            ok = refuse("out of memory");
        }
        if (png)
            object_free(&png->head);
        if (part)
            object_free(&part->head);
    }
    // Pictures decoded before a failure stay in mergePictures and are released with the image.
    object_free(&shared->head);
    return ok;
}

bool read_frame_list(_rukimage* image, _InputStream* stream) {
    StreamCursor r(stream);
    int frames = r.u8();
    // A count byte of 0 to 254 is the count itself; 255 announces a 16-bit count, so exactly 255
    // frames need the long form.
    if (frames == 255)
        frames = r.s16();
    if (!r.ok())
        return refuse("frame count cut short");
    if (frames <= 0)
        return refuse("no frames");
    // A chunk takes at least its length, tag, sizes and extra flag.
    if (static_cast<int64_t>(frames) * 15 > r.left())
        return refuse("frame count beyond the data");
    // The test above keeps the tables in proportion to the data: 1500 bytes left admit at most 100
    // frames.
    if (!allocate_frames(image, frames, true))
        return false;
    // One bad frame fails the whole image, so an image read this way has its data for each frame
    // below frameCount.
    for (int f = 0; f < frames; ++f)
        if (!rukimage_read_frame(image, stream, f))
            return false;
    return true;
}

bool read_image(_rukimage* image, _InputStream* stream) {
    StreamCursor r(stream);
    r.u8();
    const int form = r.u8();
    const int variant = r.u8();
    if (!r.ok())
        return refuse("no magic");
    // Taken before the second letter is looked at, because a merge image has its own layout and no
    // palette count.
    if (variant == 'M')
        return read_merge(image, r);
    image->eFlag = variant == 'E';
    // Without 'J' or 'T' as the second letter, bytesPerIndex stays at the 1 set by
    // rukimage_create4.
    if (form == 'J')
        image->bytesPerIndex = 2;
    if (form == 'T') {
        image->trueColour = 1;
        image->bytesPerIndex = 4;
    }
    if (form == 'T' && variant == 'C') {
        image->compressed = 1;
        image->formatName = r.utf();
        if (!image->formatName)
            return refuse("texture format name cut short");
    }
    // True-colour streams carry this byte too. Its value is not used for them, but it must be read
    // or what follows would be taken one byte early.
    const int palettes = r.u8();
    if (!r.ok())
        return refuse("palette count cut short");
    if (image->trueColour) {
        one_empty_palette(image);
        if (!image->palettes || !image->palettes->data[0])
            return refuse("out of memory");
    } else {
        if (palettes == 0)
            return refuse("no palettes");
        image->palettes = s_objectarr_2d_create(palettes);
        if (!image->palettes)
            return refuse("out of memory");
        image->paletteCount = palettes;
        // Palettes must be complete before frames are read, because smallest_palette looks into
        // each of them. The loop therefore gives up at the first one that fails.
        for (int p = 0; p < palettes; ++p)
            if (!(image->palettes->data[p] = rukimage_read_palette(stream)))
                return false;
    }
    // As third letters, 'J' and 'C' have a layout of their own only after 'T'; otherwise the
    // stream is read as a frame list.
    if (form == 'T' && variant == 'J')
        return readMergeJPEG(image, stream) != 0;
    if (form == 'T' && variant == 'C')
        return readCompressedTexture(image, stream) != 0;
    return read_frame_list(image, stream);
}

}  // namespace

// ---------------------------------------------------------------- reading

_rukimage* rukimage_create4(_InputStream* stream, Refusal* why) {
    RefusalScope scope(why);
    if (!stream) {
        refuse("no data");
        return nullptr;
    }
    rukimage_register_kind();
    auto* image = reinterpret_cast<_rukimage*>(object_create(TAG_RUKIMAGE, sizeof(_rukimage)));
    if (!image)
        return nullptr;
    image->bytesPerIndex = 1;
    // A failed read leaves a half-filled record, which goes to rukimage_free by way of
    // object_free, so release has to cope with missing tables.
    if (!read_image(image, stream)) {
        object_free(&image->head);
        return nullptr;
    }
    return image;
}

_rukimage* rukimage_create3(_bytearr* bytes, Refusal* why) {
    RefusalScope scope(why);
    _InputStream* in = InputStream_Create_FromByteArray(bytes);
    if (!in) {
        refuse("no data");
        return nullptr;
    }
    _rukimage* image = rukimage_create4(in, why);
    InputStream_Close(in);
    return image;
}

// ---------------------------------------------------------------- sizes and merge accessors

int rukimage_get_frame_length(_rukimage* image) { return image ? image->paletteCount * image->frameCount : 0; }
// For a merge image this is the number of table words, two per merge frame, as read_merge sets it.
int rukimage_get_frame_count(_rukimage* image) { return image ? image->frameCount : 0; }
int rukimage_get_palette_count(_rukimage* image) { return image ? image->paletteCount : 0; }
int rukimage_get_block_count(_rukimage* image) { return rukimage_get_frame_count(image); }

_rukimage* rukimage_create2(_wstring* path) {
    _bytearr* bytes = path ? file_read_data(path) : nullptr;
    if (!bytes)
        return nullptr;
    _rukimage* image = rukimage_create3(bytes);
    object_free(&bytes->head);
    return image;
}

_rukimage* rukimage_create1(const char* path) {
    // A null path goes on as a null name, which rukimage_create2 answers with null.
    _wstring* name = path ? string_create4(path) : nullptr;
    _rukimage* image = rukimage_create2(name);
    if (name)
        object_free(&name->head);
    return image;
}

void rukimage_set_palette_index(_rukimage* image, int index) {
    // An index of 20 or more is ignored and the old one stays, without a sign to the caller.
    if (image && index < 20)
        image->paletteIndex = static_cast<int8_t>(index);
}

// The palette still belongs to the image, so the caller must not free it or keep it longer than
// the image. A true-colour image gives its empty palette for number 0.
_s_intarr* rukimage_get_palette_data(_rukimage* image, int palette) {
    if (!image || !image->palettes || palette < 0 || palette >= image->paletteCount ||
        palette >= image->palettes->length)
        return nullptr;
    return static_cast<_s_intarr*>(image->palettes->data[palette]);
}

_intarr* rukimage_get_area(_rukimage* image, int frame) {
    if (!image || frame < 0 || frame >= image->frameCount)
        return nullptr;
    // readCompressedTexture fills these four arrays; an image without them gives null. The result
    // lists x, y, w and h in this order.
    const _s_intarr* sides[4] = {image->areaX, image->areaY, image->areaW, image->areaH};
    for (const _s_intarr* a : sides)
        if (!a || frame >= a->length)
            return nullptr;
    _intarr* area = intarr_create(4);
    for (int i = 0; area && i < 4; ++i)
        area->data[i] = sides[i]->data[frame];
    return area;
}

_bytearr* rukimage_get_collision(_rukimage* image, int frame) {
    if (!image || !image->extraValues || frame < 0 || frame >= image->frameCount ||
        frame >= image->extraValues->length)
        return nullptr;
    const uint32_t v = static_cast<uint32_t>(image->extraValues->data[frame]);
    _bytearr* out = bytearr_create(4);
    // Bytes go out high first: 0x01020304 gives 1, 2, 3, 4. The loop condition also covers a
    // failed allocation, which comes back as null.
    for (int i = 0; out && i < 4; ++i)
        out->data[i] = static_cast<int8_t>(v >> (24 - 8 * i));
    return out;
}

namespace {
int word_of(_rukimage* image, int frame) {
    if (!image || !image->frameWords || image->frameCount <= 0 || frame < 0)
        return 0;
    // Frame numbers may run on over the palettes, and the size repeats with each one: with 10
    // frames, number 23 has the size of frame 3.
    return image->frameWords->data[frame % image->frameCount];
}
}  // namespace

int rukimage_get_width(_rukimage* image, int frame) { return word_width(word_of(image, frame)); }
int rukimage_get_height(_rukimage* image, int frame) { return word_height(word_of(image, frame)); }

int rukimage_is_merge_image(_rukimage* image) { return image && image->mergeFlag ? 1 : 0; }

// Lends the image's own table, which must not be freed. The count is in words, two per merge
// frame; for other images the table holds the packed sizes.
int32_t* rukimage_get_merge_frame_info(_rukimage* image, int* count) {
    if (count)
        *count = image && image->frameWords ? image->frameWords->length : 0;
    return image && image->frameWords ? image->frameWords->data : nullptr;
}

_objectarr* rukimage_get_merge_image(_rukimage* image) {
    if (!image || !image->mergePictures)
        return nullptr;
    // The added reference belongs to the caller and keeps the pictures alive after the image is
    // freed.
    return reinterpret_cast<_objectarr*>(object_addref(&image->mergePictures->head));
}

// ---------------------------------------------------------------- conversion

namespace {

// The frame's size when frame of palette can be converted: not a merge
// image, both in range, and a true-colour frame that has its pixels.
bool convertible(_rukimage* image, int palette, int frame, int* w, int* h) {
    if (!image || image->mergeFlag || frame < 0 || frame >= image->frameCount || palette < 0 ||
        palette >= image->paletteCount)
        return false;
    // Compressed textures stop here: they are true colour but have no pixelData.
    if (image->trueColour && (!image->pixelData || !image->pixelData->data[frame]))
        return refuse_frame(frame, "no pixel data");
    const int word = image->frameWords->data[frame];
    *w = word_width(word);
    *h = word_height(word);
    return true;
}

// Writes the w x h pixels of a convertible frame, row r at out + r * stride.
void write_frame(_rukimage* image, int palette, int frame, int w, int h, uint32_t* out, int stride) {
    const int n = w * h;
    // Rows that follow each other are written as one.
    if (stride == w && h > 1) {
        // With no gap between rows, a 32 x 48 frame becomes one row of 1536 pixels, so the loops
        // below start once instead of 48 times.
        w = n;
        h = 1;
    }
    if (image->trueColour) {
        // The frame's bytes as they are; a frame stored short ends in zeros.
        auto* data = reinterpret_cast<_bytearr*>(image->pixelData->data[frame]);
        const int64_t rowBytes = static_cast<int64_t>(w) * 4;
        for (int r = 0; r < h; ++r) {
            const int64_t from = r * rowBytes;
            const int64_t have = data->length - from;
            // With rows of 128 bytes and 200 bytes of data, row 1 copies 72 bytes and clears 56;
            // row 2 has -56 left, so it copies none and clears 128.
            const int64_t take = have < 0 ? 0 : have < rowBytes ? have : rowBytes;
            auto* row = reinterpret_cast<uint8_t*>(out + static_cast<int64_t>(r) * stride);
            std::memcpy(row, data->data + from, static_cast<size_t>(take));
            std::memset(row + take, 0, static_cast<size_t>(rowBytes - take));
        }
        return;
    }
    auto* indices = reinterpret_cast<_bytearr*>(image->indexData->data[frame]);
    auto* pal = static_cast<_s_intarr*>(image->palettes->data[palette]);
    // The operation works on a copy of the palette and is used up by this frame. When the copy
    // cannot be made the frame keeps its plain colours. True-colour frames have returned above and
    // leave the operation pending.
    _s_intarr* recoloured = image->colourOp != RUK_OP_NONE ? rukimage_perform_color_op(image, pal) : nullptr;
    if (recoloured)
        pal = recoloured;
    // Indices were checked against every palette at reading.
    const auto* colours = reinterpret_cast<const uint32_t*>(pal->data);
    const uint8_t* d = reinterpret_cast<const uint8_t*>(indices->data);
    // Whether the frame is one colour is gathered while writing (the bits in
    // which any pixel differs from the first), not by a second pass over the
    // pixels.
    uint64_t differ = 0;
    if (image->bytesPerIndex == 1) {
        // Two pixels per store: the loop is bound by stores. The low word
        // lands first in memory on the little-endian targets.
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel pairs assume little-endian");
        // The multiplication puts the first colour into both halves, 0xFF112233 giving
        // 0xFF112233FF112233, so that a pair can be compared at once. An empty frame has no d[0]
        // to read.
        const uint64_t first = n > 0 ? colours[d[0]] * 0x100000001ull : 0;
        // Index rows follow each other without gaps, so d moves by w while the output moves by
        // stride.
        for (int r = 0; r < h; ++r, d += w) {
            uint32_t* row = out + static_cast<int64_t>(r) * stride;
            int i = 0;
            for (; i + 2 <= w; i += 2) {
                const uint64_t pair = colours[d[i]] | static_cast<uint64_t>(colours[d[i + 1]]) << 32;
                // row + i is aligned for 4 bytes but not necessarily for 8, hence memcpy.
                std::memcpy(row + i, &pair, 8);
                differ |= pair ^ first;
            }
            // An odd width leaves one pixel over, compared with the low half of first.
            if (i < w) {
                row[i] = colours[d[i]];
                differ |= row[i] ^ static_cast<uint32_t>(first);
            }
        }
    } else {
        const uint32_t first = n > 0 ? colours[d[0] << 8 | d[1]] : 0;
        for (int r = 0; r < h; ++r, d += 2 * w) {
            uint32_t* row = out + static_cast<int64_t>(r) * stride;
            for (int i = 0; i < w; ++i) {
                row[i] = colours[d[2 * i] << 8 | d[2 * i + 1]];
                differ |= row[i] ^ first;
            }
        }
    }
    // Colours are compared, not indices, so different entries of equal colour still count as one.
    // A frame without pixels counts as well, since nothing differs.
    if (differ == 0)
        image->singleColour->data[frame] = 1;
    s_intarr_free(recoloured);
}

}  // namespace

int32_t* rukimage_make2(_rukimage* image, int palette, int frame, _s_bytearr*** alphaRows) {
    if (alphaRows)
        *alphaRows = nullptr;
    // The sides come from the packed word and are at most 1023, so the byte count below is at most
    // 4186116 and fits an int.
    int w = 0, h = 0;
    if (!convertible(image, palette, frame, &w, &h))
        return nullptr;
    // Every pixel is written below, so the block needs no clear.
    auto* out = static_cast<uint32_t*>(Memory_MallocUncleared(w * h * 4));
    if (!out)
        return nullptr;
    write_frame(image, palette, frame, w, h, out, w);
    if (alphaRows)
        *alphaRows = analyse_alpha32(reinterpret_cast<int*>(out), w, h);
    return reinterpret_cast<int32_t*>(out);
}

// Writes into the caller's buffer, with stride counted in pixels; it must have room for (h - 1) *
// stride + w of them. A stride below the width is refused because rows would overwrite each other.
int rukimage_make_into(_rukimage* image, int palette, int frame, int32_t* out, int stride) {
    int w = 0, h = 0;
    if (!out || !convertible(image, palette, frame, &w, &h) || stride < w)
        return 0;
    write_frame(image, palette, frame, w, h, reinterpret_cast<uint32_t*>(out), stride);
    return 1;
}

int32_t* rukimage_get_image_data(_rukimage* image, int frame, _s_bytearr*** alphaRows) {
    if (alphaRows)
        *alphaRows = nullptr;
    if (!image || image->frameCount <= 0 || frame < 0)
        return nullptr;
    // The number counts through the frames once per palette: with 10 frames, 23 is frame 3 of
    // palette 2. A number past the last palette is refused by convertible.
    return rukimage_make2(image, frame / image->frameCount, frame % image->frameCount, nullptr);
}

_rgbimage* rukimage_create_rgbimage(_rukimage* image, int frame, int transform) {
    if (!image || image->frameCount <= 0 || frame < 0 || frame >= rukimage_get_frame_length(image))
        return nullptr;
    const int f = frame % image->frameCount;
    int32_t* pixels = rukimage_make2(image, frame / image->frameCount, f, nullptr);
    if (!pixels)
        return nullptr;
    int w = word_width(image->frameWords->data[f]);
    int h = word_height(image->frameWords->data[f]);
    if (transform == 0)
        return rgbimage_create(pixels, nullptr, w, h);
    // transit2 may change w and h and may return the block it was given, so the old block is freed
    // only when the result is another one.
    int32_t* turned = transit2(pixels, transform, &w, &h);
    if (turned != pixels)
        Memory_Free(pixels);
    if (!turned)
        return nullptr;
    // The alpha tables go by row, and turning changes the rows, so they are made from the turned
    // pixels with the sizes transit2 left.
    _s_bytearr** rows = analyse_alpha32(turned, w, h);
    return rgbimage_create(turned, rows, w, h);
}

// ---------------------------------------------------------------- colour operations

namespace {
// An image holds one operation at a time, so a second setter called before a conversion replaces
// the first.
void set_op(_rukimage* image, int op, int argument, int replacement) {
    if (!image)
        return;
    image->colourOp = static_cast<uint8_t>(op);
    image->opArgument = argument;
    image->replacement = replacement;
}
}  // namespace

void rukimage_lighter(_rukimage* image, int amount) { set_op(image, RUK_OP_LIGHTER, amount, 0); }
void rukimage_darker(_rukimage* image, int amount) { set_op(image, RUK_OP_DARKER, amount, 0); }
void rukimage_mask(_rukimage* image, int colour) { set_op(image, RUK_OP_MASK, colour, 0); }
void rukimage_gray(_rukimage* image) { set_op(image, RUK_OP_GRAY, 0, 0); }
void rukimage_change_color(_rukimage* image, int colour, int replacement) {
    set_op(image, RUK_OP_CHANGE_COLOUR, colour, replacement);
}

_s_intarr* rukimage_perform_color_op(_rukimage* image, _s_intarr* palette) {
    if (!image || !palette)
        return nullptr;
    // The result is a new array that the caller frees, so the stored palette keeps its colours for
    // later frames.
    _s_intarr* out = s_intarr_create(palette->length);
    if (!out)
        return nullptr;
    const int op = image->colourOp;
    const int arg = image->opArgument;
    for (int i = 0; i < palette->length; ++i) {
        const int c = palette->data[i];
        int v = c;
        switch (op) {
        case RUK_OP_LIGHTER:
            v = lighter(c, arg);
            break;
        case RUK_OP_DARKER:
            v = darker(c, arg);
            break;
        case RUK_OP_MASK:
            // Sets the bits of arg and clears none: 0xFF102030 with 0x0000000F gives 0xFF10203F.
            v = c | arg;
            break;
        case RUK_OP_CHANGE_COLOUR:
            // The whole word must match, alpha included, in palette order with red in the low
            // byte: opaque pure red is 0xFF0000FF.
            v = c == arg ? image->replacement : c;
            break;
        case RUK_OP_GRAY:
            // gray() weighs red and blue as in 0xAARRGGBB colours; palette
            // entries hold red in the low byte, so the entry goes through
            // that form and back.
            v = static_cast<int>(argb_to_pixel(static_cast<uint32_t>(gray(static_cast<int>(argb_to_pixel(c))))));
            break;
        default:
            break;
        }
        out->data[i] = v;
    }
    // The operation is cleared once it has been applied; the return after a failed allocation
    // comes earlier and leaves it pending.
    image->colourOp = RUK_OP_NONE;
    return out;
}

// ---------------------------------------------------------------- release

void rukimage_free(_rukimage* image) {
    if (!image)
        return;
    s_objectarr_2d_free(image->palettes);
    s_intarr_free(image->frameWords);
    s_bytearr_free(image->singleColour);
    s_intarr_free(image->extraValues);
    // Which of the three exist depends on the layout read, and a failed read may leave none, hence
    // the null test.
    for (_objectarr* a : {image->indexData, image->pixelData, image->mergePictures})
        if (a)
            object_free(&a->head);
    if (image->paletteMap)
        object_free(reinterpret_cast<_object*>(image->paletteMap));
    if (image->formatName)
        object_free(&image->formatName->head);
    if (image->textureData)
        object_free(&image->textureData->head);
    for (_s_intarr* a : {image->areaX, image->areaY, image->areaW, image->areaH})
        s_intarr_free(a);
    // The record goes last because the releases above read their pointers from it.
    Memory_Free(image);
}

void rukimage_register_kind() {
    // The initialiser of a local static runs once, so repeated calls do not register the
    // destructor again.
    static const bool done = [] {
        object_set_destructor(TAG_RUKIMAGE, destroy_rukimage);
        return true;
    }();
    (void)done;
}
