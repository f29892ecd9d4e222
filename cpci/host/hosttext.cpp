// Host text rendering through TextBitmap.
#include "cpci/host/hosttext.h"


#include <cstring>

#include "cpci/text/offscreen.h"
#include "cpci/services/services.h"
#include "cpci/hostcall/hostcall.h"
#include "cpci/hostcall/hoststate.h"
#include "lib/log.h"
#include "lib/object.h"
#include "lib/string.h"

namespace {

// Measures and draws text through the Java host's TextBitmap class and supplies the text
// rasteriser. A static object registers host_text_context_create as the maker; it gives a
// CAndroidGc when a Java VM is present and a fake rasteriser otherwise. DrawText only sends the
// string to Java, while pixels enter the shared context's bitmap through host_text_deliver. Font
// height is kept twice: the size requested and the height the host reports for it.
constexpr const char* kTextClass = "com/ruk/kavro/TextBitmap";

struct Registration {
    // Runs while static objects are initialised, so no explicit setup call is needed to install
    // the maker.
    Registration() { text_rasteriser_set_maker(host_text_context_create); }
} registration;

// "width,height" with two decimal ints; false for anything else.
bool parse_size(_wstring* answer, int* width, int* height) {
    if (!answer)
        return false;
    const int comma = string_find_char(answer, 0, ',');
    // The comma may be neither first nor last. In "120,18" it is at 3 with length 6, so the parts
    // are 0 to 3 and 4 to 6, giving 120 and 18; "120," fails because 3 >= 3.
    if (comma <= 0 || comma >= answer->length - 1)
        return false;
    _wstring* w = string_sub_string(answer, 0, comma);
    _wstring* h = string_sub_string(answer, comma + 1, answer->length);
    const bool ok = w && h && string_parse_int_ok(w) && string_parse_int_ok(h);
    // Both halves must parse before either output is written, so the caller's values stay
    // untouched on failure.
    if (ok) {
        *width = string_parse_int(w);
        *height = string_parse_int(h);
    }
    object_free(reinterpret_cast<_object*>(w));
    object_free(reinterpret_cast<_object*>(h));
    return ok;
}

}  // namespace

CTextRasteriser* host_text_context_create(int width, int height, int depth, int flag) {
    if (RukAndroidVM)
        return new CAndroidGc(width, height, depth, flag);
    return new CFakeTextRasteriser(width, height, CFakeTextRasteriser::kDefaultFontHeight);
}

CAndroidGc::CAndroidGc(int width, int height, int depth, int)
    : m_depth(depth), m_bufferWidth(width > 0 ? width : 0), m_bufferHeight(height > 0 ? height : 0) {
    const int64_t n = int64_t(m_bufferWidth) * m_bufferHeight;
    // The count was computed in 64 bits, so large sizes do not overflow int. An empty buffer still
    // gets one element, and the trailing () zeroes the pixels.
    m_bitmap = new uint32_t[n > 0 ? n : 1]();
    // Needed before ConstructL, which hands this size to the host.
    m_settingFontHeight = KAVRO_SERVICE(cpci, fontSize, 0);
    ConstructL();
}

CAndroidGc::~CAndroidGc() { delete[] m_bitmap; }

void CAndroidGc::ConstructL() {
    _wstring* key = string_create4("fontname");
    _wstring* name = KAVRO_SERVICE(cpci, variableString, nullptr, key);
    object_free(reinterpret_cast<_object*>(key));
    // A missing or empty font name is passed to Java as null.
    CreateBitmapFromJava(name && name->length > 0 ? name : nullptr);
    object_free(reinterpret_cast<_object*>(name));
    // Asked last, because the answer should belong to the font that was just set up.
    askFontHeight();
}

int CAndroidGc::CreateBitmapFromJava(_wstring* fontName) {
    HostMethod m(kTextClass, "createTextBitmap", "(Ljava/lang/String;IIII)V");
    if (!m)
        return 0;
    LocalString name(m.env(), fontName);
    m.callVoid(name.get(), static_cast<jint>(m_settingFontHeight), 49, 48, 48);
    return 1;
}

void CAndroidGc::askFontHeight() {
    HostMethod m(kTextClass, "getFontHeight", "()I");
    if (m)
        m_fontHeight = m.callInt();
}

void CAndroidGc::SetPixel(int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= m_bufferWidth || y >= m_bufferHeight)
        return;
    // Rows follow each other: in a buffer 10 wide, pixel (3, 2) is element 23.
    m_bitmap[x + y * m_bufferWidth] = colour;
}

void CAndroidGc::DrawText(_wstring* text, int, int, int) { DrawTextBitmapFromJava(text); }

void CAndroidGc::DrawTextBitmapFromJava(_wstring* text) {
    HostMethod m(kTextClass, "DrawTextBitmap", "(Ljava/lang/String;)V");
    if (!m)
        return;
    LocalString t(m.env(), text);
    m.callVoid(t.get());
}

int CAndroidGc::GetTextWidth(_wstring* text) {
    // Null or empty text is answered without the host: one font height here, 0 in GetTextHeight.
    // In both, -1 means the host method was not found.
    if (!text || text->length <= 0)
        return m_fontHeight;
    HostMethod m(kTextClass, "getTextWidth", "(Ljava/lang/String;)I");
    if (!m)
        return -1;
    LocalString t(m.env(), text);
    return m.callInt(t.get());
}

int CAndroidGc::GetTextHeight(_wstring* text) {
    if (!text || text->length <= 0)
        return 0;
    // The lookup goes by name, so this spelling has to match the Java method letter for letter.
    HostMethod m(kTextClass, "getTextHeigth", "(Ljava/lang/String;)I");
    if (!m)
        return -1;
    LocalString t(m.env(), text);
    return m.callInt(t.get());
}

_intarr* CAndroidGc::GetTextSizeWithFont(_wstring* text, _wstring* fontName, int size) {
    HostMethod m(kTextClass, "getTextSizeWithFont", "(Ljava/lang/String;Ljava/lang/String;I)Ljava/lang/String;");
    if (!m)
        return nullptr;
    LocalString t(m.env(), text);
    LocalString f(m.env(), fontName);
    auto answer = static_cast<jstring>(m.callObject(t.get(), f.get(), static_cast<jint>(size)));
    _wstring* s = jni_to_wstring(m.env(), answer);
    jni_delete_local(m.env(), answer);
    int width = 0, height = 0;
    const bool ok = parse_size(s, &width, &height);
    object_free(reinterpret_cast<_object*>(s));
    if (!ok) {
        KAVRO_LOGE("text size answer is not \"width,height\"");
        return nullptr;
    }
    _intarr* r = intarr_create(2);
    if (r) {
        r->data[0] = width;
        r->data[1] = height;
    }
    return r;
}

void CAndroidGc::SetFontHeight(int height) {
    if (height == m_settingFontHeight)
        return;
    m_settingFontHeight = height;
    {
        // The inner block ends this HostMethod before askFontHeight looks up its own.
        HostMethod m(kTextClass, "setFontHeight", "(I)V");
        m.callVoid(static_cast<jint>(height));
    }
    askFontHeight();
}

int host_text_deliver(int width, int height, const int8_t* bytes, int byteCount) {
    if (width <= 0 || height <= 0 || byteCount <= 0 || !bytes)
        return 0;
    CTextRasteriser* gc = graphic_shared_text_context();
    if (!gc || !gc->GetBitmapDataAddress())
        return 0;
    const int64_t bitmapBytes = int64_t(gc->GetBufferWidth()) * gc->GetBufferHeight() * 4;
    const int64_t asked = int64_t(width) * height * 4;
    // Clearing is limited by the bitmap, copying also by the bytes given. A 100x50 text asks for
    // 20000 bytes; a 64x64 bitmap holds 16384, so 16384 are cleared, and with 15000 bytes given
    // the last 1384 stay zero.
    int64_t cleared = asked < bitmapBytes ? asked : bitmapBytes;
    int64_t copied = cleared < byteCount ? cleared : byteCount;
    if (asked > bitmapBytes || asked > byteCount)
        KAVRO_LOGE("text bitmap %dx%d cut to %lld bytes", width, height, static_cast<long long>(copied));
    auto* out = reinterpret_cast<uint8_t*>(gc->GetBitmapDataAddress());
    std::memset(out, 0, static_cast<size_t>(cleared));
    // Copied as one run, so rows lie at the delivered width, not at the buffer's width.
    std::memcpy(out, bytes, static_cast<size_t>(copied));
    return static_cast<int>(copied);
}
