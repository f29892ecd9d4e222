// Run options and the GL state they set around one draw.
#include "render/GLPaintOption.h"

#include "render/GLBackend.h"

// apply and unapply bracket one draw and must see the same option values, since each tests the
// fields again to decide what to set or restore.
const CGLPaintOption CGLPaintOption::defaultOption;

CGLPaintOption::CGLPaintOption() : depthWrite(1), srcFactor(kSrcAlpha), dstFactor(kOneMinusSrcAlpha) {}

CGLPaintOption::CGLPaintOption(uint8_t depth, int src, int dst) : depthWrite(depth), srcFactor(src), dstFactor(dst) {}

CGLPaintOption& CGLPaintOption::init(uint8_t depth, int src, int dst) {
    depthWrite = depth;
    srcFactor = src;
    dstFactor = dst;
    return *this;
}

void CGLPaintOption::apply() const {
    CGLBackend* gl = CGLBackend::get();
    // An option equal to the default makes no GL calls here.
    if (!depthWrite)
        gl->depthMask(false);
    // One differing factor is enough to send both, because blendFunc takes them as a pair.
    if (srcFactor != kSrcAlpha || dstFactor != kOneMinusSrcAlpha)
        gl->blendFunc(srcFactor, dstFactor);
}

void CGLPaintOption::unapply() const {
    CGLBackend* gl = CGLBackend::get();
    if (!depthWrite)
        gl->depthMask(true);
    if (srcFactor != kSrcAlpha || dstFactor != kOneMinusSrcAlpha)
        gl->blendFunc(kSrcAlpha, kOneMinusSrcAlpha);
}
