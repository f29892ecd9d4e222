// Check boxes and radio buttons: measuring the caption and the marker, and
// drawing both.
#include "ui/gcheckbox.h"

#include "render/graphic/graphic.h"
#include "lib/object.h"
#include "lib/string.h"
#include "ui/gutility.h"

namespace UI {

namespace {

// The marker takes the font height of the width; the vertical borders and
// insets count in the width as well.
void measure(GWidget* w, _wstring* caption) {
    // With a font height of 16, a caption 40 wide, borders of 1 and insets of 2 on all sides, v is
    // 6 and the size becomes 68 by 22: 40 + 16 + 6 + 6 across, 16 + 6 down.
    int fh = GUtility::getFontHeight();
    int v = w->getBorderTop() + w->getBorderBottom() + w->getInsetTop() + w->getInsetBottom();
    int width = GUtility::getStringWidth(caption) + fh + w->getBorderLeft() + w->getBorderRight() +
                w->getInsetLeft() + w->getInsetRight() + v;
    w->setSize(GDimension(width, fh + v));
}

// Null and empty captions count alike: both draw methods then leave out the text and draw the
// marker alone.
bool shown(_wstring* s) { return s && s->length > 0; }

}  // namespace

GCheckBox* GCheckBox::create(_GTL* program, _intarr* data, _wstring* name, _wstring* caption) {
    // The length is tested before construction because the selected flag lives in element 70, so
    // the array needs at least 71 elements.
    return dataFits(data, kCheckBoxDataLength) ? new GCheckBox(program, 0, data, name, caption) : nullptr;
}

GCheckBox::GCheckBox(_GTL* program, int unused, _intarr* data, _wstring* name, _wstring* caption)
    : GWidget(program, unused, data, name) {
    setClass(kCheckBox);
    setVm(kWdFocusable, 1);
    setCaption(caption);
}

GCheckBox::GCheckBox(_GTL* program, int unused, _intarr* data, _wstring* name)
    : GWidget(program, unused, data, name) {
    setClass(kCheckBox);
    // Only this constructor clears the selected flag; the one with a caption does not write it, so
    // a value the script stored beforehand is kept. No caption is set and nothing is measured here
    // either.
    setVm(kWdSelected, 0);
    setVm(kWdFocusable, 1);
}

GCheckBox::~GCheckBox() {
    count = kDestroying;
    object_free(reinterpret_cast<_object*>(caption_));
    leaveClass(kPlain);
}

// Measuring again replaces the present size, including one that a layout or the script gave the
// widget.
void GCheckBox::setCaption(_wstring* caption) {
    GObject::keepValue(&caption_, caption);
    adjustSize();
}

_wstring* GCheckBox::getCaption() const {
    return reinterpret_cast<_wstring*>(object_addref(reinterpret_cast<_object*>(caption_)));
}

void GCheckBox::adjustSize() { measure(this, caption_); }

void GCheckBox::drawImpl(_graphic* g) {
    GWidget::drawImpl(g);
    getAbsolutePosition(bufferPoint);
    getContentArea(bufConArea);
    // The content area is relative to the widget, so the absolute position is added to get drawing
    // coordinates.
    int x = bufConArea.x() + bufferPoint.x, y = bufConArea.y() + bufferPoint.y;
    int w = bufConArea.width(), h = bufConArea.height();
    graphic_set_color(g, getForegroundColor());
    // The marker scales with the content height alone: for h = 16 the outline is 14 by 14 at
    // offset 1 and the filled part 11 by 11 at offset 3.
    graphic_draw_rect(g, x + 1, y + 1, h - 2, h - 2);
    if (isSelected())
        graphic_fill_rect(g, x + 3, y + 3, h - 5, h - 5);
    if (shown(caption_)) {
        // The text area starts h to the right, just past the square that the marker occupies.
        GRect r(x + h, y, w, h);
        GUtility::drawString(g, caption_, &r, kAlignHCenter, kAlignTop);
    }
}

GRadioButton* GRadioButton::create(_GTL* program, _intarr* data, _wstring* name, _wstring* caption) {
    return dataFits(data, kCheckBoxDataLength) ? new GRadioButton(program, 0, data, name, caption) : nullptr;
}

GRadioButton::GRadioButton(_GTL* program, int unused, _intarr* data, _wstring* name, _wstring* caption)
    : GWidget(program, unused, data, name) {
    setVm(kWdFocusable, 1);
    setCaption(caption);
    setClass(kRadioButton);
}

GRadioButton::~GRadioButton() {
    count = kDestroying;
    object_free(reinterpret_cast<_object*>(caption_));
    leaveClass(kPlain);
}

void GRadioButton::setCaption(_wstring* caption) {
    GObject::keepValue(&caption_, caption);
    adjustSize();
}

// The test for null keeps the size from the script's data when there is no caption; the check box
// measures even then.
void GRadioButton::adjustSize() {
    if (caption_)
        measure(this, caption_);
}

void GRadioButton::drawImpl(_graphic* g) {
    GWidget::drawImpl(g);
    getAbsolutePosition(bufferPoint);
    getContentArea(bufConArea);
    int x = bufConArea.x() + bufferPoint.x, y = bufConArea.y() + bufferPoint.y, h = bufConArea.height();
    graphic_set_color(g, getForegroundColor());
    // A smaller marker than the check box has: for h = 16 the outline is 7 by 7 at offset 3 and
    // the filled part 4 by 4 at offset 5.
    graphic_draw_rect(g, x + 3, y + 3, h - 9, h - 9);
    if (isSelected())
        graphic_fill_rect(g, x + 5, y + 5, h - 12, h - 12);
    if (shown(caption_)) {
        GRect r(x, y, bufConArea.width(), h);
        GUtility::drawString(g, caption_, &r, kAlignHCenter, kAlignTop);
    }
}

}  // namespace UI
