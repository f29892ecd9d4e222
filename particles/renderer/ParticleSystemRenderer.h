// ParticleSystemRenderer: turns the live particles of one particle system
// into textured quads on the frame canvas: sized by the particle, placed by
// the system's billboard origin and type, turned by the particle's rotation
// and the effect's 2D rotation and mirror, showing the image-set frame that
// matches the particle's age, tinted by its colour, blended normally or
// additively. The scene manager draws systems through it.
#pragma once

#include <cstdint>
#include <string>

struct _object;
class CGLGraphics;
class CGLTextureWrapper;
class ParticleSystem;

class ParticleSystemRenderer {
public:
    // What drawing needs of a system's image set: its frame count and the
    // texture wrapper it is bound to. By default both come from the image
    // sets of the picture module (a set not yet bound has no wrapper, and
    // its particles are not drawn); tests put stand-ins here.
    struct ImageSource {
        int32_t (*frameCount)(_object* imageSet);
        CGLTextureWrapper* (*texture)(_object* imageSet);
    };
    static void setImageSource(const ImageSource& source) { msImageSource = source; }
    static const ImageSource& getImageSource() { return msImageSource; }

    ParticleSystemRenderer(const std::string& name, ParticleSystem* system);
    ~ParticleSystemRenderer();
    ParticleSystemRenderer(const ParticleSystemRenderer&) = delete;
    ParticleSystemRenderer& operator=(const ParticleSystemRenderer&) = delete;

    // Draws the system's particles at the offset (x, y) in vertex space,
    // turned by rotation whole degrees.
    void _render(CGLGraphics* graphics, int x, int y, int rotation);

    // The four placement factors of the system's billboard origin; false
    // (outputs untouched) for an origin outside 0 to 8.
    bool getParametricOffsets(float& left, float& right, float& top, float& bottom) const;
    // The corner offsets of an axis-aligned quad of that size for the
    // origin; outputs untouched for an origin outside 0 to 8.
    static void getTexturePoint(int origin, float width, float height, float& x0, float& y0, float& x1, float& y1,
                                float& x2, float& y2, float& x3, float& y3);

    const std::string& getName() const { return mName; }
    ParticleSystem* getSystem() const { return mSystem; }
    // Points the renderer at another system (the shared renderer the
    // systems draw through is re-aimed before each draw).
    void setSystem(const std::string& name, ParticleSystem* system);
    // The corners of the last quad, x y z four times; null before any.
    const float* getCorners() const { return mCorners; }

    // The frame a particle shows: frame 0 at birth, advancing to
    // frameCount - 1 as it ages; frame 0 without a lifetime.
    static int32_t frameFor(int32_t frameCount, float timeToLive, float totalTimeToLive);

    // Makes the particle systems draw through a renderer of this kind.
    static void install();

private:
    std::string mName;
    ParticleSystem* mSystem;
    float* mCorners;

    static ImageSource msImageSource;
};
