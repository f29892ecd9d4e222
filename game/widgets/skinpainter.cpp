// The game skin's background painters and their composite.
//
// Sections: shared helpers; back colour; back picture; twinkle; clip
// picture; border; corner; tab window; draw text; image number; composite.
#include "game/widgets/skinpainter.h"

#include <climits>

#include "render/graphic/graphic.h"
#include "image/GraphicUtils.h"
#include "image/imageset.h"
#include "lib/object.h"
#include "lib/ref.h"
#include "lib/string.h"
#include "render/GLGraphics.h"
#include "ui/gutility.h"
#include "ui/gwidget.h"

namespace UI {

namespace {

// ---------------------------------------------------------------- shared helpers

// The widget's absolute position (left in the shared point) and size.
struct Frame {
    int x, y, w, h;
};

// Returns a copy, so a painter's numbers stay put if the shared point is written again during its
// draw.
Frame frame_of(GWidget* widget) {
    widget->getAbsolutePosition(GWidget::bufferPoint);
    return {GWidget::bufferPoint.x, GWidget::bufferPoint.y, widget->getWidth(), widget->getHeight()};
}

// A counted copy of an int array; null stays null.
_intarr* copy_of(_intarr* source) {
    if (!source)
        return nullptr;
    _intarr* copy = intarr_create(source->length);
    // The painters keep their own elements; later changes to the caller's array do not show until
    // the setter is called again.
    if (copy)
        array_copy(&source->head, 0, &copy->head, 0, source->length);
    return copy;
}

void replace_copy(_intarr*& field, _intarr* source) {
    // Copied before the old array is released, so handing a setter the very array the field holds
    // still works.
    _intarr* copy = copy_of(source);
    release_field(field);
    field = copy;
}

template <typename T>
void replace_ref(T*& field, T* value) {
    // The new reference is taken before the old one is given up. In the other order, setting the
    // same object again could free it while it is being stored.
    if (value)
        object_addref(reinterpret_cast<_object*>(value));
    release_field(field);
    field = value;
}

// Null counts as empty, which lets the drawing loops run over an unset array without a test of
// their own.
int length_of(const _intarr* a) { return a ? a->length : 0; }

// Text is measured on the frame canvas.
int line_height() {
    _graphic* g = GraphicUtils::getScreenGraphicNR();
    return g ? graphic_get_font_height(g) : 0;
}

int string_width(_wstring* s) {
    _graphic* g = GraphicUtils::getScreenGraphicNR();
    return g && s ? graphic_get_string_width(g, s) : 0;
}

constexpr int kTopLeft = 20;

// The anchor is the top left whatever the transform, so callers subtract the frame's size
// themselves for right and bottom positions. Those that stretch a frame pass both w and h.
void draw_frame(_imageset* set, _graphic* g, int frame, int x, int y, int transform, int w = -1, int h = -1) {
    imageset_draw_frame3(set, g, frame, static_cast<float>(x), static_cast<float>(y), transform, kTopLeft,
                         static_cast<float>(w), static_cast<float>(h));
}

void fill(_graphic* g, int colour, int x, int y, int w, int h) {
    graphic_set_color(g, colour);
    graphic_fill_rect(g, x, y, w, h);
}

}  // namespace

// ---------------------------------------------------------------- back colour

void GMorvanthBackColor::setBackColor(uint8_t f, uint8_t follow, int c, int focus, int xi, int yi) {
    fill = f;
    followFocus = follow;
    colour = c;
    focusColour = focus;
    xInset = xi;
    yInset = yi;
}

void GMorvanthBackColor::setBackModeColor(uint8_t m, int c) {
    mode = m;
    modeColour = c;
}

void GMorvanthBackColor::draw(GWidget* widget, _graphic* g) {
    const Frame f = frame_of(widget);
    // Insets count on both sides: a width of 100 with an inset of 3 leaves 94, starting 3 pixels
    // in.
    const int x = f.x + xInset, y = f.y + yInset, w = f.w - 2 * xInset, h = f.h - 2 * yInset;
    // A solid fill wins; the alpha fill is reached only when fill is off and mode is 1.
    if (fill) {
        // Selected counts as focused here, and without followFocus the normal colour stays in both
        // states.
        const bool focus = followFocus && (widget->isFocused() || widget->isSelected());
        // Qualified because the member named fill hides the helper function inside this class.
        UI::fill(g, focus ? focusColour : colour, x, y, w, h);
    } else if (mode == 1) {
        GraphicUtils::FillAlphaRect(g, modeColour, x, y, w, h);
    }
}

// ---------------------------------------------------------------- back picture

GMorvanthBackPic::~GMorvanthBackPic() {
    count = kDestroying;
    release_field(imageSet);
    release_field(qualitySet);
}

void GMorvanthBackPic::setBackPic(_imageset* set, int f, int t, int xo, int yo) {
    replace_ref(imageSet, set);
    // These four are kept in 16 bits, so values must lie between -32768 and 32767.
    frame = static_cast<int16_t>(f);
    transform = static_cast<int16_t>(t);
    xOffset = static_cast<int16_t>(xo);
    yOffset = static_cast<int16_t>(yo);
}

void GMorvanthBackPic::setBackPicScaleAndAlpha(int w, int h, uint8_t flag) {
    width = w;
    height = h;
    sizeFlag = flag;
}

void GMorvanthBackPic::setQualityBackPic(_imageset* set, uint8_t flag, int f, int spare, int xo, int yo) {
    qualityOn = flag;
    // Any flag but 1 only switches the second picture off; the old set stays held until it is
    // replaced or the painter goes. Switching on again takes a full set of values.
    if (flag != 1)
        return;
    replace_ref(qualitySet, set);
    qualityFrame = f;
    qualitySpare = spare;
    qualityXOffset = xo;
    qualityYOffset = yo;
}

void GMorvanthBackPic::draw(GWidget* widget, _graphic* g) {
    const Frame f = frame_of(widget);
    if (frame >= 0 && imageSet) {
        // Greying needs both a set that has a grey texture and the widget's own flag.
        const bool grey = imageSet->grayTexture && widget->vm(kWdGrey);
        // This switch is global to the renderer. It is turned off right after the call, or
        // whatever is drawn next would come out grey too.
        if (grey)
            CGLGraphics::isGray = 1;
        imageset_draw_frame2(imageSet, g, frame, static_cast<float>(f.x + xOffset), static_cast<float>(f.y + yOffset),
                             transform, static_cast<float>(width), static_cast<float>(height));
        if (grey)
            CGLGraphics::isGray = 0;
    }
    // Drawn over the first picture and independent of it, so it appears even when there is no main
    // set or its frame is negative.
    if (qualityOn == 1 && qualityFrame >= 0 && qualitySet)
        imageset_draw_frame1(qualitySet, g, qualityFrame, static_cast<float>(f.x + qualityXOffset),
                             static_cast<float>(f.y + qualityYOffset), -1.0f, -1.0f);
}

// ---------------------------------------------------------------- twinkle

GMorvanthBacTwinkle::~GMorvanthBacTwinkle() {
    count = kDestroying;
    release_field(secondColours);
    release_field(firstColours);
}

void GMorvanthBacTwinkle::setTwinkleColor(uint8_t flag, _intarr* second, _intarr* first, int p) {
    on = flag;
    replace_copy(secondColours, second);
    replace_copy(firstColours, first);
    period = p;
    // Nothing shows until the next switch, since counter and phase carry on. Set at counter 7 with
    // a period of 5, the painter draws nothing at 7, 8 and 9 and shows colours from 10 on.
    shown_ = kNone;
}

_intarr* GMorvanthBacTwinkle::currentNR() const {
    // The chosen array may itself be null when only one was given; that half of the cycle then
    // draws no rings, which makes the other blink.
    return shown_ == kFirst ? firstColours : (shown_ == kSecond ? secondColours : nullptr);
}

void GMorvanthBacTwinkle::draw(GWidget* widget, _graphic* g) {
    // Returning here leaves the counter alone, so the cycle pauses while the painter is off.
    if (!on || (!firstColours && !secondColours))
        return;
    // A period of 0 never switches.
    if (period != 0 && counter % period == 0) {
        shown_ = phase == 0 ? kFirst : kSecond;
        phase = phase == 0 ? 1 : 0;
    }
    const Frame f = frame_of(widget);
    _intarr* colours = currentNR();
    // Each colour is a ring one pixel thick, lying one pixel further in than the last: in a widget
    // 100 wide, ring 2 starts at x + 2 and is 96 wide.
    for (int i = 0; i < length_of(colours); ++i) {
        graphic_set_color(g, colours->data[i]);
        graphic_fill_rect(g, f.x + i, f.y + i, f.w - 2 * i, 1);
        graphic_fill_rect(g, f.x + i, f.y + i, 1, f.h - 2 * i);
        graphic_fill_rect(g, f.x + i, f.y + f.h - 1 - i, f.w - 2 * i, 1);
        graphic_fill_rect(g, f.x + f.w - 1 - i, f.y + i, 1, f.h - 2 * i);
    }
    // Wraps to 0 rather than overflowing.
    counter = counter == INT_MAX ? 0 : counter + 1;
}

// ---------------------------------------------------------------- clip picture

GMorvanthBackClipPic::~GMorvanthBackClipPic() {
    count = kDestroying;
    release_field(imageSet);
}

void GMorvanthBackClipPic::setClipPicPro(_imageset* set, int f, int xi, int yi) {
    replace_ref(imageSet, set);
    frame = f;
    xInset = xi;
    yInset = yi;
}

void GMorvanthBackClipPic::draw(GWidget* widget, _graphic* g) {
    const Frame f = frame_of(widget);
    // The tiling call's width counts one more than the width it covers.
    GraphicUtils::DrawSpellArea(g, f.x + xInset, f.y + yInset, f.w - 2 * xInset + 1, f.h - 2 * yInset, imageSet,
                                frame, 0);
}

// ---------------------------------------------------------------- border

GMorvanthBackBorder::~GMorvanthBackBorder() {
    count = kDestroying;
    release_field(ringColours);
    release_field(focusRingColours);
    release_field(pictureSet);
    release_field(lineColours);
    release_field(lineXInsets);
    release_field(lineYOffsets);
}

void GMorvanthBackBorder::setBorderInLine(_intarr* colours, _intarr* focusColours, int l, int t, int a, int b,
                                          uint8_t colourFillFlag) {
    replace_copy(ringColours, colours);
    replace_copy(focusRingColours, focusColours);
    // left and top say where the horizontal and vertical bars begin, lengthA and lengthB how long
    // they are. The lengths are absolute, so a widget that changes size needs new ones. The rings
    // show only while no picture set is held and the lines are off.
    left = l;
    top = t;
    lengthA = a;
    lengthB = b;
    colourFill = colourFillFlag;
}

void GMorvanthBackBorder::setBorderInPic(_imageset* set, int side, int edge, int farInset, int spare, int xi, int yi,
                                         int sideBits) {
    replace_ref(pictureSet, set);
    sideFrame = side;
    edgeFrame = edge;
    // The field is shared with setBorderInLine, where it is a bar length. Here it is the gap kept
    // from the right and bottom edges, so the setter called last decides its meaning.
    lengthA = farInset;
    lengthB = spare;
    xInset = xi;
    yInset = yi;
    sides = sideBits;
}

void GMorvanthBackBorder::setLinesPro(uint8_t flag, _intarr* colours, _intarr* xInsets, _intarr* yOffsets) {
    linesOn = flag;
    replace_copy(lineColours, colours);
    replace_copy(lineXInsets, xInsets);
    replace_copy(lineYOffsets, yOffsets);
}

void GMorvanthBackBorder::draw(GWidget* widget, _graphic* g) {
    const Frame f = frame_of(widget);
    // One kind of border is drawn at a time: lines first, then pictures, then colour rings. Lines
    // switched on hide the other two even when their arrays are empty.
    if (linesOn == 1) {
        int n = length_of(lineColours);
        // The shortest array decides, so an index is valid in all three: 3 colours, 2 insets and 4
        // offsets give 2 lines.
        n = n < length_of(lineXInsets) ? n : length_of(lineXInsets);
        n = n < length_of(lineYOffsets) ? n : length_of(lineYOffsets);
        for (int i = 0; i < n; ++i) {
            const int inset = lineXInsets->data[i], dy = lineYOffsets->data[i];
            graphic_set_color(g, lineColours->data[i]);
            graphic_draw_line(g, f.x + inset, f.y + dy, f.x + f.w - inset, f.y + dy);
        }
        return;
    }
    if (pictureSet) {
        // Edges keep their own height and sides their own width; only the long direction is
        // stretched. For the bottom edge a height of 100, a gap of 2 and a frame of 5 give y + 93.
        const int eh = imageset_get_height(pictureSet, edgeFrame);
        const int sw = imageset_get_width(pictureSet, sideFrame);
        if (sides & kTop)
            draw_frame(pictureSet, g, edgeFrame, f.x + xInset, f.y, 0, f.w - 2 * xInset, eh);
        if (sides & kBottom)
            draw_frame(pictureSet, g, edgeFrame, f.x + xInset, f.y + f.h - lengthA - eh, 3, f.w - 2 * xInset, eh);
        if (sides & kLeft)
            draw_frame(pictureSet, g, sideFrame, f.x, f.y + yInset, 0, sw, f.h - 2 * yInset);
        if (sides & kRight)
            draw_frame(pictureSet, g, sideFrame, f.x + f.w - lengthA - sw, f.y + yInset, 2, sw, f.h - 2 * yInset);
        return;
    }
    // Without focus colours the normal rings stay when the widget gains focus.
    _intarr* colours = widget->isFocused() && focusRingColours ? focusRingColours : ringColours;
    for (int i = 0; i < length_of(colours); ++i) {
        const int c = colours->data[i];
        // Top, left, bottom and right bar as x, y, width and height. Each ring moves in by one and
        // loses one pixel at either end: with left 4 and lengthA 92, ring 0 spans 92 from x + 4
        // and ring 1 spans 90 from x + 5. A left or top above 0 leaves the corners open.
        const int bars[4][4] = {{f.x + left + i, f.y + i, lengthA - 2 * i, 1},
                                {f.x + i, f.y + top + i, 1, lengthB - 2 * i},
                                {f.x + left + i, f.y + f.h - 1 - i, lengthA - 2 * i, 1},
                                {f.x + f.w - 1 - i, f.y + top + i, 1, lengthB - 2 * i}};
        for (const auto& b : bars) {
            if (colourFill)
                graphic_fill_rect_color(g, b[0], b[1], b[2], b[3], c);
            else
                fill(g, c, b[0], b[1], b[2], b[3]);
        }
    }
}

// ---------------------------------------------------------------- corner

GMorvanthBackCorner::~GMorvanthBackCorner() {
    count = kDestroying;
    release_field(imageSet);
}

void GMorvanthBackCorner::setCornerRes(_imageset* set, int f, int m, int xi, int yi) {
    replace_ref(imageSet, set);
    frame = f;
    mode = m;
    xInset = xi;
    yInset = yi;
}

void GMorvanthBackCorner::draw(GWidget* widget, _graphic* g) {
    if (!imageSet)
        return;
    const Frame f = frame_of(widget);
    const int x = f.x + xInset, y = f.y + yInset, w = f.w - 2 * xInset, h = f.h - 2 * yInset;
    const int right = f.x + f.w - xInset, bottom = f.y + f.h - yInset;
    // Modes 0, 1 and 2 build their corners from a single frame, while mode 3 takes four in a row.
    // Any other mode draws nothing.
    switch (mode) {
    case 0: GraphicUtils::DrawBoxTopCorner(g, x, y, w, h, imageSet, frame); break;
    case 1: {
        // One frame serves both lower corners, flipped by transform 1 on the left and turned by 3
        // on the right.
        const int fw = imageset_get_width(imageSet, frame), fh = imageset_get_height(imageSet, frame);
        draw_frame(imageSet, g, frame, x, bottom - fh, 1);
        draw_frame(imageSet, g, frame, right - fw, bottom - fh, 3);
        break;
    }
    case 2: GraphicUtils::DrawBoxCorner(g, x, y, w, h, imageSet, frame); break;
    case 3:
        // Top left, top right, bottom left, bottom right, drawn unturned. Each is measured by
        // itself, so the four may differ in size: a right edge at 200 and a width of 12 give x
        // 188.
        draw_frame(imageSet, g, frame, x, y, 0);
        draw_frame(imageSet, g, frame + 1, right - imageset_get_width(imageSet, frame + 1), y, 0);
        draw_frame(imageSet, g, frame + 2, x, bottom - imageset_get_height(imageSet, frame + 2), 0);
        draw_frame(imageSet, g, frame + 3, right - imageset_get_width(imageSet, frame + 3),
                   bottom - imageset_get_height(imageSet, frame + 3), 0);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- tab window

GMorvanthTabWindow::~GMorvanthTabWindow() {
    count = kDestroying;
    release_field(imageSet);
    release_field(topLineColours);
    release_field(title);
}

void GMorvanthTabWindow::setImage(_imageset* set, int tab, int corner, _intarr* topLines, _wstring* t, int selText,
                                  int outline, int text, int fillC, uint8_t outlinedFlag) {
    // A null set or title keeps the one already held, so a caller can change just frames and
    // colours. The top lines have no such rule: null removes them.
    if (set)
        replace_ref(imageSet, set);
    tabFrame = tab;
    cornerFrame = corner;
    replace_copy(topLineColours, topLines);
    if (t)
        replace_ref(title, t);
    selectedTextColour = selText;
    outlineColour = outline;
    textColour = text;
    fillColour = fillC;
    outlined = outlinedFlag;
}

void GMorvanthTabWindow::draw(GWidget* widget, _graphic* g) {
    const Frame f = frame_of(widget);
    const int lh = line_height();
    // How far down an unselected tab sits: a height of 40 and a text line of 16 give (40 - 8 - 16)
    // / 2 = 8.
    const int t = (f.h - 8 - lh) / 2;
    const bool focused = widget->isFocused();
    // Raised by focus or by shownSelected. The widget's own selected state alone does not raise
    // the tab; it only changes how the title is placed and coloured below.
    if (focused || shownSelected) {
        // Leaves 2 pixels free at the left, right and top but reaches the lower edge, so the
        // raised tab is open towards what lies under it.
        fill(g, fillColour, f.x + 2, f.y + 2, f.w - 4, f.h - 2);
        if (imageSet)
            GraphicUtils::DrawBoxTopCorner(g, f.x, f.y, f.w, f.h, imageSet, cornerFrame);
        // The lines run between the two corner pictures, or over the full width when there is no
        // set.
        const int cw = imageSet ? imageset_get_width(imageSet, cornerFrame) : 0;
        for (int i = 0; i < length_of(topLineColours); ++i)
            fill(g, topLineColours->data[i], f.x + cw, f.y + i, f.w - 2 * cw, 1);
    } else if (imageSet) {
        draw_frame(imageSet, g, tabFrame, f.x, f.y + t, 0);
    }
    if (!title)
        return;
    // The widget's draw left its clip area in the shared rectangle.
    GRect& r = GWidget::bufferRect;
    int colour = textColour;
    // An unselected title is centred on the tab picture, a selected one on the whole widget. With
    // the 8 above, a picture 30 high and a line of 16, the title starts at 8 + 7 = 15, against (40
    // - 16) / 2 = 12 when selected.
    int ty = r.y() + t + ((imageSet ? imageset_get_height(imageSet, tabFrame) : 0) - lh) / 2;
    if (focused || widget->isSelected() || shownSelected) {
        colour = selectedTextColour;
        ty = r.y() + (f.h - lh) / 2;
    }
    // Only the corner moves; the size stays. This writes to the shared rectangle, so a painter
    // that runs later must fill it again before use, as the text painter does.
    r.setAll(r.x() + (f.w - string_width(title)) / 2, ty, r.width(), r.height());
    if (outlined) {
        GUtility::draw3Dstring(g, title, &r, selectedTextColour, outlineColour, 0, 0);
    } else {
        graphic_set_color(g, colour);
        GUtility::drawString(g, title, &r, 0, 0);
    }
}

// ---------------------------------------------------------------- draw text

GMorvanthDrawText::~GMorvanthDrawText() {
    count = kDestroying;
    release_field(text);
}

void GMorvanthDrawText::setTextProperty(_wstring* t, int xo, int yo, uint8_t outlinedFlag, int c, int outline,
                                        int focus, int wrap) {
    // Null clears the text here, unlike the tab window's title, and draw then stops before
    // drawing.
    replace_ref(text, t);
    xOffset = xo;
    yOffset = yo;
    outlined = outlinedFlag;
    colour = c;
    outlineColour = outline;
    focusColour = focus;
    wrapWidth = wrap;
    drawFlag = 1;
}

void GMorvanthDrawText::draw(GWidget* widget, _graphic* g) {
    const Frame f = frame_of(widget);
    GRect& r = GWidget::bufferRect;
    widget->getContentArea(r);
    // The content area is shifted by the widget's absolute position and the offsets. This happens
    // before the test for text, so the shared rectangle changes even when nothing is drawn.
    r.setAll(r.x() + xOffset + f.x, r.y() + yOffset + f.y, r.width(), r.height());
    const int c = widget->isFocused() ? focusColour : colour;
    if (drawFlag != 1 || !text)
        return;
    // Outlined text ignores wrapWidth; wrapping applies to plain text only, and only when the
    // width is not 0.
    if (outlined) {
        GUtility::draw3Dstring(g, text, &r, c, outlineColour, 0, 0);
        return;
    }
    graphic_set_color(g, c);
    if (wrapWidth != 0)
        GUtility::drawTextWithWidth(g, text, &r, wrapWidth, 0, 0);
    else
        GUtility::drawString(g, text, &r, 0, 0);
}

// ---------------------------------------------------------------- image number

GMorvanthBackImageNumber::~GMorvanthBackImageNumber() {
    count = kDestroying;
    release_field(imageSet);
    release_field(text_);
}

void GMorvanthBackImageNumber::setImageNumber(_imageset* set, int base, int n, int xo, int yo) {
    replace_ref(imageSet, set);
    baseFrame = base;
    number = n;
    xOffset = xo;
    yOffset = yo;
    release_field(text_);
    // The digits are made once here and not at each draw. The field takes over the new string's
    // reference, which is why none is added.
    text_ = string_of_int(n);
}

void GMorvanthBackImageNumber::draw(GWidget* widget, _graphic* g) {
    // Called for its side effect: it leaves the absolute position in the shared point, which the
    // next lines shift by the offsets.
    frame_of(widget);
    GPoint& p = GWidget::bufferPoint;
    p = GPoint(p.x + xOffset, p.y + yOffset);
    if (imageSet && text_)
        GraphicUtils::DrawImageNumber(g, imageSet, baseFrame, text_, p.x, p.y, 0, 0);
}

// ---------------------------------------------------------------- composite

GMorvanthBackpaint::~GMorvanthBackpaint() {
    count = kDestroying;
    // Each filled slot owns the reference its painter was created with, and gives it up here.
    for (GBackgroundPainter*& p : slots_) {
        GObject::free(p);
        p = nullptr;
    }
}

void GMorvanthBackpaint::draw(GWidget* widget, _graphic* g) {
    // Later entries cover earlier ones: colour lies at the bottom, then pictures and borders, with
    // text and number on top. The order is fixed here and does not depend on when a painter was
    // added.
    static const int kOrder[kSlotCount] = {kBackColor, kBackPic,  kTwinkle,  kClipPic,    kBorder,
                                           kCorner,    kTabWindow, kDrawText, kImageNumber};
    for (int slot : kOrder)
        if (slots_[slot])
            slots_[slot]->draw(widget, g);
}

GBackgroundPainter* GMorvanthBackpaint::slotNR(int slot) const {
    // Looks without creating; an empty slot and a number out of range both give null.
    return slot >= 0 && slot < kSlotCount ? slots_[slot] : nullptr;
}

int GMorvanthBackpaint::filledSlots() const {
    int n = 0;
    for (GBackgroundPainter* p : slots_)
        n += p != nullptr;
    return n;
}

template <typename T>
T* GMorvanthBackpaint::ensure(int slot) {
    // The first request creates the painter, and later ones return the same object with its
    // settings. The cast is unchecked, so a slot must be used with one type only, as the accessors
    // below do.
    if (!slots_[slot])
        slots_[slot] = new T();
    return static_cast<T*>(slots_[slot]);
}

// Asking for a painter already adds it to the composite, so code that only wants to know whether
// one exists should use slotNR.
GMorvanthTabWindow* GMorvanthBackpaint::tabWindow() { return ensure<GMorvanthTabWindow>(kTabWindow); }
GMorvanthBackColor* GMorvanthBackpaint::backColor() { return ensure<GMorvanthBackColor>(kBackColor); }
GMorvanthDrawText* GMorvanthBackpaint::drawText() { return ensure<GMorvanthDrawText>(kDrawText); }
GMorvanthBackPic* GMorvanthBackpaint::backPic() { return ensure<GMorvanthBackPic>(kBackPic); }
GMorvanthBackClipPic* GMorvanthBackpaint::clipPic() { return ensure<GMorvanthBackClipPic>(kClipPic); }
GMorvanthBackCorner* GMorvanthBackpaint::corner() { return ensure<GMorvanthBackCorner>(kCorner); }
GMorvanthBackBorder* GMorvanthBackpaint::border() { return ensure<GMorvanthBackBorder>(kBorder); }
GMorvanthBacTwinkle* GMorvanthBackpaint::twinkle() { return ensure<GMorvanthBacTwinkle>(kTwinkle); }
GMorvanthBackImageNumber* GMorvanthBackpaint::imageNumber() {
    return ensure<GMorvanthBackImageNumber>(kImageNumber);
}

GMorvanthBackpaint* GMorvanthBackpaint::of(GWidget* widget) {
    if (!widget)
        return nullptr;
    GBackgroundPainter* current = widget->getBackgroundPainter();
    if (current) {
        // The widget keeps its own reference: the composite is lent.
        GObject::free(current);
        // A painter of another kind gives null and stays in place; it is not replaced by a
        // composite.
        return dynamic_cast<GMorvanthBackpaint*>(current);
    }
    auto* made = new GMorvanthBackpaint();
    widget->setBackgroundPainter(made);
    // The widget must have taken its reference before the creating one is dropped, or the
    // composite would be freed here. The returned pointer is lent and lives as long as the widget
    // keeps it.
    GObject::free(made);
    return made;
}

}  // namespace UI
