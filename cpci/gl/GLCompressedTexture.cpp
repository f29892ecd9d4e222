// Compressed texture pages: ETC1 uploads, with a separate alpha image for
// the two-image kind.
#include "cpci/gl/GLCompressedTexture.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <cstring>

#include "lib/reason.h"
#include "lib/string.h"

CGLCompressedTexture::CGLCompressedTexture(_wstring* textureKind, int w, int h, _bytearr* bytes, uint8_t smoothScale)
    : CGLTexture(GL_UNSIGNED_BYTE), kind(string_create1(textureKind)), data(nullptr), smooth(smoothScale) {
    width = w;
    height = h;
    // Private copies: the page is made on the registering thread and dropped
    // on the GL thread, and reference counts are not atomic, so the page must
    // not share counted values with its caller.
    if (bytes && (data = bytearr_create(bytes->length)) != nullptr)
        std::memcpy(data->data, bytes->data, static_cast<size_t>(bytes->length));
}

CGLCompressedTexture::~CGLCompressedTexture() {
    object_free(reinterpret_cast<_object*>(kind));
    object_free(reinterpret_cast<_object*>(data));
    if (alphaTextureId)
        glDeleteTextures(1, &alphaTextureId);
}

const char* CGLCompressedTexture::getClass() { return "CGLCompressedTexture"; }

CGLCompressedTexture::Kind CGLCompressedTexture::kindOf(_wstring* k) {
    if (!k)
        return KIND_UNKNOWN;
    if (string_equals_with_char(k, "etc1"))
        return KIND_ETC1;
    if (string_equals_with_char(k, "etc2"))
        return KIND_ETC2;
    if (string_equals_with_char(k, "pvrtc4"))
        return KIND_PVRTC4;
    if (string_equals_with_char(k, "pvrtc42"))
        return KIND_PVRTC42;
    return KIND_UNKNOWN;
}

int64_t CGLCompressedTexture::etc1ImageSize(int w, int h) {
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide)
        return -1;
    return static_cast<int64_t>((w + 3) / 4) * ((h + 3) / 4) * 8;
}

bool CGLCompressedTexture::isAcceptable(_wstring* k, int w, int h, _bytearr* bytes, Refusal* why) {
    RefusalScope scope(why);
    const Kind which = kindOf(k);
    if (which == KIND_UNKNOWN)
        return refuse_quietly("unknown kind");
    const int64_t image = etc1ImageSize(w, h);
    if (image < 0)
        return refuse_quietly("page size out of range");
    if (!bytes)
        return refuse_quietly("no data");
    // Nothing is uploaded for the other kinds, so their length is not theirs
    // to check here.
    const int images = which == KIND_ETC1 ? 1 : which == KIND_ETC2 ? 2 : 0;
    if (images && bytes->length != images * (kHeaderSize + image))
        return refuse_quietly("data length does not match the page size");
    return true;
}

namespace {

void set_filters(bool smooth) {
    const GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

}  // namespace

void CGLCompressedTexture::bind() {
    if (created) {
        glBindTexture(GL_TEXTURE_2D, textureId);
        if (alphaTextureId) {
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, alphaTextureId);
            glActiveTexture(GL_TEXTURE0);
        }
        return;
    }
    glGenTextures(1, &textureId);
    glBindTexture(GL_TEXTURE_2D, textureId);
    set_filters(smooth != 0);
    // A page whose bytes do not fit its kind and size is never uploaded; the
    // pools refuse such pages before they are made.
    const Kind which = kindOf(kind);
    if (data && isAcceptable(kind, width, height, data, nullptr)) {
        const int n = data->length;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data->data);
        if (which == KIND_ETC1) {
            glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, width, height, 0, n - kHeaderSize,
                                   bytes + kHeaderSize);
        } else if (which == KIND_ETC2) {
            const int half = n / 2;
            glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, width, height, 0, half - kHeaderSize,
                                   bytes + kHeaderSize);
            glGenTextures(1, &alphaTextureId);
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, alphaTextureId);
            set_filters(smooth != 0);
            glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, width, height, 0, half - kHeaderSize,
                                   bytes + half + kHeaderSize);
            glActiveTexture(GL_TEXTURE0);
        }
    }
    object_free(reinterpret_cast<_object*>(data));
    data = nullptr;
    created = 1;
}
