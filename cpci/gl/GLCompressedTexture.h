// Texture pages of GPU-compressed images: each image gets a page of its own,
// holding its compressed bytes until the first bind on the GL thread uploads
// them. Registered by the texture pools for the compressed-texture form of
// the palette image.
#pragma once

#include <cstdint>

#include "cpci/gl/GLTextures.h"
#include "lib/reason.h"

struct _wstring;

// Kinds: "etc1" one ETC1 image; "etc2" two ETC1 images of equal size, the
// second holding the alpha in its red channel; "pvrtc4" and "pvrtc42" get a
// texture without image data. Each ETC1 image sits in a 16-byte container
// header that is skipped; the page size comes from the constructor.
class CGLCompressedTexture : public CGLTexture {
public:
    enum Kind { KIND_UNKNOWN, KIND_ETC1, KIND_ETC2, KIND_PVRTC4, KIND_PVRTC42 };

    // Keeps copies of kind and data (the caller keeps its own references).
    CGLCompressedTexture(_wstring* kind, int width, int height, _bytearr* data, uint8_t smooth);
    // Releases kind and data and deletes both textures (GL thread).
    ~CGLCompressedTexture() override;

    // First bind: creates the texture on unit 0 (and the alpha texture on
    // unit 1 for "etc2"), uploads, drops the bytes. Later binds bind them.
    void bind() override;
    const char* getClass() override;
    // True once an "etc2" page has made its alpha texture.
    bool hasSeparatedAlphaData() const { return alphaTextureId != 0; }

    static Kind kindOf(_wstring* kind);
    // Bytes one ETC1 image of this size takes (8 per 4 x 4 block), without
    // its header; -1 for a size outside 1..kMaxSide.
    static int64_t etc1ImageSize(int width, int height);
    // Whether a pool may register this: a known kind, a size in 1..kMaxSide
    // and, for the ETC1 kinds, exactly the bytes the size needs (one or two
    // headers plus images). The rule that refused goes to *why when given.
    static bool isAcceptable(_wstring* kind, int width, int height, _bytearr* data, Refusal* why);

    static constexpr int kHeaderSize = 16;
    static constexpr int kMaxSide = 8192;

    _wstring* kind;
    _bytearr* data;
    uint8_t smooth;
    unsigned alphaTextureId = 0;
};
