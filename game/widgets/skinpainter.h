// The game skin's background painters: nine kinds and the composite that a
// widget carries, holding at most one painter of each kind and drawing them
// in a fixed order under the widget's own look. The painter system calls
// install and configure them; the game's own widgets draw with them too.
//
// Sections: the nine painters (fields, setters); the composite.
#pragma once

#include <cstdint>

#include "ui/gthemeimpl.h"

struct _graphic;
struct _imageset;
struct _intarr;
struct _wstring;

namespace UI {

class GWidget;

// A solid fill of the inner rectangle (optionally in a focus colour), or a
// translucent fill in the mode colour.
class GMorvanthBackColor : public GBackgroundPainter {
public:
    GMorvanthBackColor() = default;
    explicit GMorvanthBackColor(GWidget*) {}
    ~GMorvanthBackColor() override { count = kDestroying; }
    void draw(GWidget* widget, _graphic* graphic) override;

    void setBackColor(uint8_t fill, uint8_t followFocus, int colour, int focusColour, int xInset, int yInset);
    void setBackModeColor(uint8_t mode, int colour);

    uint8_t fill = 0;
    uint8_t followFocus = 0;
    int colour = 0;
    int focusColour = 0;
    int xInset = 0, yInset = 0;
    uint8_t mode = 0;
    int modeColour = 0;
};

// One frame of an image set at an offset (stretched when a size is set),
// and a second "quality" frame over it.
class GMorvanthBackPic : public GBackgroundPainter {
public:
    GMorvanthBackPic() = default;
    explicit GMorvanthBackPic(GWidget*) {}
    ~GMorvanthBackPic() override;
    void draw(GWidget* widget, _graphic* graphic) override;

    // The four ints are kept as 16-bit values.
    void setBackPic(_imageset* set, int frame, int transform, int xOffset, int yOffset);
    void setBackPicScaleAndAlpha(int width, int height, uint8_t sizeFlag);
    // Everything but the flag is kept only when the flag is 1.
    void setQualityBackPic(_imageset* set, uint8_t on, int frame, int spare, int xOffset, int yOffset);

    _imageset* imageSet = nullptr;  // counted
    int frame = 0, transform = 0, xOffset = 0, yOffset = 0;
    int width = -1, height = -1;
    uint8_t sizeFlag = 0;
    uint8_t qualityOn = 0;
    _imageset* qualitySet = nullptr;  // counted
    int qualityFrame = 0, qualitySpare = 0, qualityXOffset = 0, qualityYOffset = 0;
};

// Rings of one-pixel bars round the widget that switch between two colour
// lists every period draws.
class GMorvanthBacTwinkle : public GBackgroundPainter {
public:
    GMorvanthBacTwinkle() = default;
    explicit GMorvanthBacTwinkle(GWidget*) {}
    ~GMorvanthBacTwinkle() override;
    void draw(GWidget* widget, _graphic* graphic) override;

    // Keeps copies of both lists and drops the colours being shown, leaving
    // the counter and the phase.
    void setTwinkleColor(uint8_t on, _intarr* second, _intarr* first, int period);
    // The list drawn now (one of the two copies, lent), or null.
    _intarr* currentNR() const;

    uint8_t on = 0;
    _intarr* secondColours = nullptr;  // counted copy
    _intarr* firstColours = nullptr;   // counted copy
    int period = 0;
    int counter = 0;
    uint8_t phase = 0;

private:
    // Which copy is shown: the two lists are copies the painter owns, so the
    // drawing reads them in place instead of copying them at each switch.
    enum Shown : uint8_t { kNone, kFirst, kSecond };
    Shown shown_ = kNone;
};

// A frame tiled over the inner rectangle.
class GMorvanthBackClipPic : public GBackgroundPainter {
public:
    GMorvanthBackClipPic() = default;
    explicit GMorvanthBackClipPic(GWidget*) {}
    ~GMorvanthBackClipPic() override;
    void draw(GWidget* widget, _graphic* graphic) override;

    void setClipPicPro(_imageset* set, int frame, int xInset, int yInset);

    _imageset* imageSet = nullptr;  // counted
    int frame = 0, xInset = 0, yInset = 0;
};

// A border of lines, of stretched side and edge frames, or of coloured rings.
class GMorvanthBackBorder : public GBackgroundPainter {
public:
    enum Side { kLeft = 0x04, kRight = 0x08, kTop = 0x10, kBottom = 0x20 };

    GMorvanthBackBorder() = default;
    explicit GMorvanthBackBorder(GWidget*) {}
    ~GMorvanthBackBorder() override;
    void draw(GWidget* widget, _graphic* graphic) override;

    void setBorderInLine(_intarr* colours, _intarr* focusColours, int left, int top, int lengthA, int lengthB,
                         uint8_t colourFill);
    // farInset and spare land in lengthA and lengthB.
    void setBorderInPic(_imageset* set, int sideFrame, int edgeFrame, int farInset, int spare, int xInset, int yInset,
                        int sides);
    void setLinesPro(uint8_t on, _intarr* colours, _intarr* xInsets, _intarr* yOffsets);

    _intarr* ringColours = nullptr;       // counted copy
    _intarr* focusRingColours = nullptr;  // counted copy
    int left = 0, top = 0;
    int lengthA = 0, lengthB = 0;
    uint8_t colourFill = 0;
    _imageset* pictureSet = nullptr;  // counted
    int sideFrame = 0, edgeFrame = 0;
    int xInset = 0, yInset = 0;
    int sides = 0;
    uint8_t linesOn = 0;
    _intarr* lineColours = nullptr;  // counted copies
    _intarr* lineXInsets = nullptr;
    _intarr* lineYOffsets = nullptr;
    uint8_t spareFlag = 0;  // kept for the scripts; the drawing does not read it
};

// Corner frames in one of four arrangements.
class GMorvanthBackCorner : public GBackgroundPainter {
public:
    GMorvanthBackCorner() = default;
    explicit GMorvanthBackCorner(GWidget*) {}
    ~GMorvanthBackCorner() override;
    void draw(GWidget* widget, _graphic* graphic) override;

    void setCornerRes(_imageset* set, int frame, int mode, int xInset, int yInset);

    _imageset* imageSet = nullptr;  // counted
    int frame = 0, mode = 0, xInset = 0, yInset = 0;
};

// A tab: filled with corners and top lines when focused or shown as
// selected, else the tab frame; the title centred over it.
class GMorvanthTabWindow : public GBackgroundPainter {
public:
    GMorvanthTabWindow() = default;
    explicit GMorvanthTabWindow(GWidget*) {}
    ~GMorvanthTabWindow() override;
    void draw(GWidget* widget, _graphic* graphic) override;

    // The image set and the title are replaced only by non-null values.
    void setImage(_imageset* set, int tabFrame, int cornerFrame, _intarr* topLineColours, _wstring* title,
                  int selectedTextColour, int outlineColour, int textColour, int fillColour, uint8_t outlined);

    _imageset* imageSet = nullptr;  // counted
    int tabFrame = 0, cornerFrame = 0;
    _intarr* topLineColours = nullptr;  // counted copy
    _wstring* title = nullptr;          // counted
    int selectedTextColour = 0, outlineColour = 0, textColour = 0, fillColour = 0;
    uint8_t outlined = 0;
    uint8_t shownSelected = 0;
};

// A text in the content area, plain, outlined or wrapped.
class GMorvanthDrawText : public GBackgroundPainter {
public:
    GMorvanthDrawText() = default;
    explicit GMorvanthDrawText(GWidget*) {}
    ~GMorvanthDrawText() override;
    void draw(GWidget* widget, _graphic* graphic) override;

    // Also switches the drawing on.
    void setTextProperty(_wstring* text, int xOffset, int yOffset, uint8_t outlined, int colour, int outlineColour,
                         int focusColour, int wrapWidth);
    void setIsDraw(uint8_t flag) { drawFlag = flag; }

    _wstring* text = nullptr;  // counted
    int xOffset = 0, yOffset = 0;
    uint8_t outlined = 0;
    int colour = 0, outlineColour = 0, focusColour = 0, wrapWidth = 0;
    uint8_t drawFlag = 0;
};

// A number drawn with digit frames of an image set.
class GMorvanthBackImageNumber : public GBackgroundPainter {
public:
    GMorvanthBackImageNumber() = default;
    explicit GMorvanthBackImageNumber(GWidget*) {}
    ~GMorvanthBackImageNumber() override;
    void draw(GWidget* widget, _graphic* graphic) override;

    void setImageNumber(_imageset* set, int baseFrame, int number, int xOffset, int yOffset);

    _imageset* imageSet = nullptr;  // counted
    int baseFrame = 0, number = 0, xOffset = 0, yOffset = 0;

private:
    // The number's decimal text, made by the setter so that drawing
    // allocates nothing.
    _wstring* text_ = nullptr;  // counted
};

// The composite: nine slots, one per kind, filled on first use.
class GMorvanthBackpaint : public GBackgroundPainter {
public:
    enum Slot {
        kTabWindow,
        kBackColor,
        kDrawText,
        kBackPic,
        kClipPic,
        kCorner,
        kBorder,
        kTwinkle,
        kImageNumber,
        kSlotCount
    };

    GMorvanthBackpaint() = default;
    explicit GMorvanthBackpaint(GWidget*) {}
    ~GMorvanthBackpaint() override;
    // The painters present in the order back colour, back picture, twinkle,
    // clip picture, border, corner, tab window, draw text, image number.
    void draw(GWidget* widget, _graphic* graphic) override;

    // The slot's painter, lent, or null.
    GBackgroundPainter* slotNR(int slot) const;
    int filledSlots() const;

    // The slot's painter, made with its default constructor when the slot is
    // empty; lent.
    GMorvanthTabWindow* tabWindow();
    GMorvanthBackColor* backColor();
    GMorvanthDrawText* drawText();
    GMorvanthBackPic* backPic();
    GMorvanthBackClipPic* clipPic();
    GMorvanthBackCorner* corner();
    GMorvanthBackBorder* border();
    GMorvanthBacTwinkle* twinkle();
    GMorvanthBackImageNumber* imageNumber();

    // The widget's composite, installed as its background painter when the
    // widget has none; lent. Null for a null widget and for a widget whose
    // painter is of another kind.
    static GMorvanthBackpaint* of(GWidget* widget);

private:
    template <typename T>
    T* ensure(int slot);

    GBackgroundPainter* slots_[kSlotCount] = {};  // counted
};

}  // namespace UI
