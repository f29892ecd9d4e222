// Labels and buttons: text measure, the font switch of a draw, the button's
// icon, and the flying-text movement driven by the script's record.
#include "ui/glabel.h"

#include "render/graphic/graphic.h"
#include "image/GraphicUtils.h"
#include "image/imageset.h"
#include "kavro/programs/gtl.h"
#include "vm/uivm.h"
#include "lib/object.h"
#include "lib/string.h"
#include "lib/tags.h"
#include "ui/gutility.h"

namespace UI {

namespace {

_wstring* copy_of(_wstring* s) { return s ? string_create1(s) : nullptr; }

// The remainder keeps the sign of position, which the upward and leftward modes rely on: -135 with
// length 130 gives -5. The length must not be 0, so fly tests it first.
int16_t wrap(int position, int length) { return static_cast<int16_t>(position % length); }

}  // namespace

GLabel* GLabel::create(_GTL* program, _intarr* data, _wstring* name, _wstring* text) {
    return dataFits(data, kLabelDataLength) ? new GLabel(program, 0, data, name, text) : nullptr;
}

// A button needs 70 elements because its icon is read from 67 to 69, beyond a plain label's 64.
// The constructor marks the widget as a label, so the class is set afterwards.
GLabel* GLabel::createButton(_GTL* program, _intarr* data, _wstring* name, _wstring* text) {
    if (!dataFits(data, kButtonDataLength))
        return nullptr;
    auto* b = new GLabel(program, 0, data, name, text);
    b->setClass(kButton);
    return b;
}

// Writes its defaults over the elements the script supplied: alignments 1 and 2, and no focus. A
// font size of -1 and a null font name make the first draw adopt the canvas font.
GLabel::GLabel(_GTL* program, int unused, _intarr* data, _wstring* name, _wstring* text)
    : GWidget(program, unused, data, name) {
    setVm(kLdHAlign, 1);
    setVm(kLdVAlign, 2);
    setClass(kLabel);
    setVm(kWdFocusable, 0);
    setText(text);
    fontSize_ = -1;
    fontName_ = nullptr;
}

GLabel::~GLabel() {
    count = kDestroying;
    object_free(reinterpret_cast<_object*>(text_));
    object_free(reinterpret_cast<_object*>(fontName_));
    leaveClass(kPlain);
}

void GLabel::setText(_wstring* text) {
    // The new reference comes before the old one is dropped, so setting the text already held does
    // not free it.
    object_addref(reinterpret_cast<_object*>(text));
    object_free(reinterpret_cast<_object*>(text_));
    text_ = text;
    if (vm(kLdAutoSize))
        adjustSize();
}

_wstring* GLabel::getText() const {
    return reinterpret_cast<_wstring*>(object_addref(reinterpret_cast<_object*>(text_)));
}

void GLabel::setFontName(_wstring* name) {
    object_free(reinterpret_cast<_object*>(fontName_));
    fontName_ = copy_of(name);
}

_wstring* GLabel::getFontName() const { return copy_of(fontName_); }

// Sizes the widget to its text plus borders and insets: a text 40 wide with borders of 1 and
// insets of 2 on both sides gives 46. Without text only borders and insets remain.
void GLabel::adjustSize() {
    int w = 0, h = 0;
    if (text_) {
        // Marked-up text is measured by its drawing routine, called without a graphic just for the
        // returned width.
        if (isMixed())
            w = GraphicUtils::DrawMixedText(nullptr, text_, 0, 0, 0, 0, is3D() ? 1 : 0, 0);
        else if (is3D())
            w = GUtility::get3DStrWidth(text_);
        else
            w = GUtility::getStringWidth(text_);
        h = is3D() ? GUtility::get3DStrHeight() : GUtility::getFontHeight();
    }
    setSize(GDimension(w + getBorderLeft() + getBorderRight() + getInsetLeft() + getInsetRight(),
                       h + getBorderTop() + getBorderBottom() + getInsetTop() + getInsetBottom()));
}

GWidget* GLabel::getClone(_GTL* program, _wstring* name) {
    _intarr* copy = getVMDataCopy();
    if (!copy)
        return nullptr;
    _wstring* text = copy_of(text_);
    auto* clone = new GLabel(program, 0, copy, name, text);
    object_free(reinterpret_cast<_object*>(text));
    setCloneData(clone);
    // The constructor's type, alignments and focus flag give way to the
    // source's elements.
    for (int i = 0; i < copy->length; ++i)
        copy->data[i] = dataNR()->data[i];
    clone->leaveClass(getType());
    object_free(reinterpret_cast<_object*>(copy));
    return clone;
}

void GLabel::drawIcon(_graphic* g, const GRect& rect) {
    // The type test comes first because a plain label's array may end before the icon elements.
    if (vm(kWdType) != kButton || !programNR() || !programNR()->vm)
        return;
    _object* set = uivm_followPointer(programNR()->vm, vm(kLdIconSet));
    if (!set || set->tag != TAG_IMAGESET)
        return;
    imageset_draw_frame2(reinterpret_cast<_imageset*>(set), g, vm(kLdIconFrame), static_cast<float>(rect.x()),
                         static_cast<float>(rect.y()), vm(kLdIconTransform), -1.0f, -1.0f);
}

// Each early return comes before rect or the clip is changed, so the caller can ignore the result
// and draw in the content area.
bool GLabel::fly(_graphic* g, GRect& rect) {
    if (!programNR() || !programNR()->vm)
        return false;
    _object* o = uivm_followPointer(programNR()->vm, vm(kLdFlyRecord));
    if (!o || o->tag != TAG_INTARR)
        return false;
    auto* record = reinterpret_cast<_intarr*>(o);
    // A record shorter than the eight values counts as no flying at all.
    if (record->length < 8)
        return false;
    const int32_t* r = record->data;
    int mode = r[0], delay = r[1], s = r[2], w = r[5], h = r[6], gap = r[7];
    // From here rect is the flying box, offset from the content area by r[3] and r[4], and the
    // clip follows it; drawImpl puts the old clip back after the text.
    rect.setAll(rect.x() + r[3], rect.y() + r[4], w, h);
    graphic_set_clip(g, rect.x(), rect.y(), w, h);
    int fh = GUtility::getFontHeight();
    int tw = is3D() ? GUtility::get3DStrWidth(text_) : GUtility::getStringWidth(text_);
    bool vertical = mode == kFlyDown || mode == kFlyUp || mode == kFlyBounceY;
    bool moves = mode >= kFlyDown && mode <= kFlyBounceY;
    // The text holds still for delay draws and moves on the next one: a delay of 2 moves it on
    // every third draw.
    if (flyTicks_ < delay) {
        ++flyTicks_;
    } else {
        flyTicks_ = 0;
        int length = vertical ? fh + h : tw + w;
        int room = vertical ? h : w;
        int extent = vertical ? fh : tw;
        switch (mode) {
        case kFlyDown:
        case kFlyRight:
            // A wrap length of 0 leaves the text where it is.
            if (length == 0)
                break;
            // With box width 100, text 30, step 5 and gap 0 the wrap length is 130. The first move
            // gives 5, then 35 once the text width is added, so the offset is -65; the next gives
            // 40 and -60.
            flyPosition_ = wrap(flyPosition_ + s, length);
            if (firstMove_) {
                flyPosition_ = static_cast<int16_t>(flyPosition_ + gap + extent);
                firstMove_ = 0;
            }
            flyOffset_ = static_cast<int16_t>(flyPosition_ - room);
            break;
        case kFlyUp:
        case kFlyLeft:
            if (length == 0)
                break;
            // The position runs downwards here. With the same numbers the first move gives -5,
            // then -105, and the offset is -5. At -130 the remainder becomes 0 and the offset
            // jumps to 100.
            flyPosition_ = wrap(flyPosition_ - s, length);
            if (firstMove_) {
                flyPosition_ = static_cast<int16_t>(flyPosition_ + gap - room);
                firstMove_ = 0;
            }
            flyOffset_ = static_cast<int16_t>(flyPosition_ + room);
            break;
        case kFlyBounceX:
        case kFlyBounceY: {
            // R is the free room, negative when the text is larger than the box, and the position
            // swings between 0 and R either way. Box 100, text 30 and step 8 go from 64 to 72, cut
            // to 70, and turn back; text 130 swings between 0 and -30.
            int R = room - extent;
            int P = flyPosition_;
            if (bounceForward_) {
                if (R > 0) {
                    P += s;
                    if (P > R) {
                        P = R;
                        bounceForward_ = 0;
                    }
                } else {
                    P -= s;
                    if (P < R) {
                        P = R;
                        bounceForward_ = 0;
                    }
                }
            } else {
                if (R > 0) {
                    P -= s;
                    if (P < 0) {
                        P = 0;
                        bounceForward_ = 1;
                    }
                } else {
                    P += s;
                    if (P > 0) {
                        P = 0;
                        bounceForward_ = 1;
                    }
                }
            }
            flyPosition_ = static_cast<int16_t>(P);
            flyOffset_ = flyPosition_;
            break;
        }
        default: break;
        }
    }
    // The offset is applied on waiting draws too, or the text would jump back between moves. An
    // unknown mode leaves the text still inside the box.
    if (moves) {
        if (vertical)
            rect.start.y += flyOffset_;
        else
            rect.start.x += flyOffset_;
    }
    return true;
}

void GLabel::drawImpl(_graphic* g) {
    // The label's font for this draw only.
    _wstring* canvasFont = graphic_get_font_name();
    int canvasHeight = graphic_get_font_height(g);
    // The canvas font and height found on the first draw are kept, so later canvas changes do not
    // alter a label that set none.
    if (!fontName_)
        fontName_ = copy_of(canvasFont);
    if (fontSize_ == -1)
        fontSize_ = canvasHeight;
    bool nameChanged = fontName_ && !(canvasFont && string_equals(fontName_, canvasFont));
    if (nameChanged)
        graphic_set_font_name(g, fontName_);
    if (fontSize_ != canvasHeight)
        graphic_set_font_height(g, fontSize_);

    GWidget::drawImpl(g);
    getAbsolutePosition(bufferPoint);
    getContentArea(bufConArea);
    GRect rect(bufConArea.x() + bufferPoint.x, bufConArea.y() + bufferPoint.y, bufConArea.width(),
               bufConArea.height());
    drawIcon(g, rect);

    if (text_ && text_->length > 0) {
        int ha = getHAlignment(), va = getVAlignment();
        int colour = getTextInsetColor(), outline = getTextBorderColor();
        int cx = graphic_get_clip_x(g), cy = graphic_get_clip_y(g);
        int cw = graphic_get_clip_width(g), ch = graphic_get_clip_height(g);
        if (isFly())
            fly(g, rect);
        if (isMixed()) {
            // Marked-up text ignores both alignments: it starts at the left edge and is centred in
            // height, 12 down for a font of 16 in a height of 40.
            int fh = GUtility::getFontHeight();
            GraphicUtils::DrawMixedText(g, text_, rect.x(), rect.y() + ((rect.height() - fh) >> 1), colour, outline,
                                        is3D() ? 1 : 0, 0);
        } else if (is3D()) {
            GUtility::draw3Dstring(g, text_, &rect, colour, outline, ha, va);
        } else {
            graphic_set_color(g, colour);
            GUtility::drawString(g, text_, &rect, ha, va);
        }
        graphic_set_clip(g, cx, cy, cw, ch);
    }

    if (nameChanged)
        graphic_set_font_name(g, canvasFont);
    if (fontSize_ != canvasHeight)
        graphic_set_font_height(g, canvasHeight);
    object_free(reinterpret_cast<_object*>(canvasFont));
}

}  // namespace UI
