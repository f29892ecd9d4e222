// The per-run drawing option: depth writes and blend factors. The canvas's
// own primitives use the default; the particle renderer builds its own.
#pragma once

#include <cstdint>

class CGLPaintOption {
public:
    // Depth writes on, GL_SRC_ALPHA / GL_ONE_MINUS_SRC_ALPHA.
    CGLPaintOption();
    CGLPaintOption(uint8_t depthWrite, int srcFactor, int dstFactor);
    ~CGLPaintOption() {}

    CGLPaintOption& init(uint8_t depthWrite, int srcFactor, int dstFactor);
    bool operator==(const CGLPaintOption& o) const {
        return depthWrite == o.depthWrite && srcFactor == o.srcFactor && dstFactor == o.dstFactor;
    }
    bool operator!=(const CGLPaintOption& o) const { return !(*this == o); }

    // Sets the GL state this option differs in from the default, and puts it
    // back afterwards; outside a run GL keeps depth writes on and the default
    // factors.
    void apply() const;
    void unapply() const;

    uint8_t depthWrite;
    int srcFactor;
    int dstFactor;

    static const CGLPaintOption defaultOption;
    static constexpr int kSrcAlpha = 0x0302;          // GL_SRC_ALPHA
    static constexpr int kOneMinusSrcAlpha = 0x0303;  // GL_ONE_MINUS_SRC_ALPHA
};
