// Widgets that draw pictures rather than text: an icon (one frame of an
// image set stretched over the content area, optionally grey), an image
// number (digits and signs as glyph frames) and a game icon (animation
// players standing on the bottom edge of the content area).
#pragma once

#include "ui/gwidget.h"

struct _imageset;
struct _objectarr;

namespace UI {

enum EIconData {
    kIcImageSet = 55,
    kIcFrame = 56,
    kInStartIndex = 55,
};
constexpr int kIconDataLength = 57;
constexpr int kImageNumberDataLength = 56;

class GIcon : public GWidget {
public:
    // Null (and a log line) when the array is too short.
    static GIcon* create(_GTL* program, _intarr* data, _wstring* name);

    GIcon(_GTL* program, int unused, _intarr* data, _wstring* name);
    ~GIcon() override;

    GWidget* getClone(_GTL* program, _wstring* name) override;
    void drawImpl(_graphic* graphic) override;
};

class GImageNumber : public GWidget {
public:
    static GImageNumber* create(_GTL* program, _intarr* data, _wstring* name, _imageset* glyphs);

    GImageNumber(_GTL* program, int unused, _intarr* data, _wstring* name, _imageset* glyphs);
    GImageNumber(_GTL* program, int unused, _intarr* data, _wstring* name);
    ~GImageNumber() override;

    GWidget* getClone(_GTL* program, _wstring* name) override;
    void drawImpl(_graphic* graphic) override;

    void setNumber(_wstring* number);
    _wstring* getNumber() const;  // new reference
    void setNumbersIcon(_imageset* glyphs);
    _imageset* getNumbersIcon() const;  // new reference
    void setStartIndex(int i) { setVm(kInStartIndex, i); }
    int getStartIndex() const { return vm(kInStartIndex); }

private:
    _imageset* glyphs_ = nullptr;  // counted
    _wstring* number_ = nullptr;   // counted
};

class GGameIcon : public GWidget {
public:
    static GGameIcon* create(_GTL* program, _intarr* data, _wstring* name, _objectarr* players);

    GGameIcon(_GTL* program, int unused, _intarr* data, _wstring* name, _objectarr* players);
    ~GGameIcon() override;

    GWidget* getClone(_GTL* program, _wstring* name) override;
    void setCloneData(GWidget* clone) override;
    void drawImpl(_graphic* graphic) override;

    // The list as the script made it; entries that are not animation
    // players are skipped when drawing.
    void setAnimateSetList(_objectarr* players);
    _objectarr* getAnimateSetList() const;  // new reference

private:
    void initGameIcon(_objectarr* players);

    _objectarr* players_ = nullptr;  // counted
};

}  // namespace UI
