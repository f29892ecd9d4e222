// The text field and its host edit box.
#include "ui/gtextfield.h"

#include "cpci/host/hosttextfield.h"

namespace UI {

namespace {

constexpr int kFieldColour = static_cast<int>(0xFF000000u);

CTextFieldEx* host_box(int kind, GTextField* owner) { return new CAndroidTextField(kind, owner); }

// One maker shared by all fields and read when a field is constructed; replacing it leaves
// existing boxes as they are.
GTextField::HostBoxMaker box_maker = host_box;

}  // namespace

// Null restores host_box, so box_maker is never null and the constructor calls it unchecked.
// Passing the returned maker back later undoes the change.
GTextField::HostBoxMaker GTextField::setHostBoxMaker(HostBoxMaker maker) {
    HostBoxMaker old = box_maker;
    box_maker = maker ? maker : host_box;
    return old;
}

GTextField* GTextField::create(_GTL* program, _intarr* data, _wstring* name, uint8_t password) {
    return dataFits(data, kWidgetDataLength) ? new GTextField(program, 0, data, name, password) : nullptr;
}

GTextField* GTextField::createWithKind(_GTL* program, _intarr* data, _wstring* name, int kind) {
    return dataFits(data, kWidgetDataLength) ? new GTextField(kind, program, 0, data, name) : nullptr;
}

// Any nonzero password asks for kPasswordBox, which is 2, not 1.
GTextField::GTextField(_GTL* program, int unused, _intarr* data, _wstring* name, uint8_t password)
    : GTextField(password ? kPasswordBox : kPlainBox, program, unused, data, name) {}

GTextField::GTextField(int kind, _GTL* program, int unused, _intarr* data, _wstring* name)
    : GWidget(program, unused, data, name) {
    setClass(kTextField);
    // The maker gets the field while its constructor is still running, so it may keep the pointer
    // but cannot count on a finished widget.
    box_ = box_maker(kind, this);
    setVm(kWdForegroundColor, kFieldColour);
}

GTextField::~GTextField() {
    count = kDestroying;
    // The box goes while the field it was given as owner still exists.
    delete box_;
    box_ = nullptr;
    leaveClass(kPlain);
}

// Returned by value, so the result outlasts the next use of bufferPoint and bufConArea.
GRect GTextField::screenArea() {
    getAbsolutePosition(bufferPoint);
    getContentArea(bufConArea);
    return GRect(bufConArea.x() + bufferPoint.x, bufConArea.y() + bufferPoint.y, bufConArea.width(),
                 bufConArea.height());
}

// The area is recorded even without a box; drawImpl compares against it, so a field that has not
// moved costs no call to the host.
void GTextField::place(const GRect& at) {
    placed_ = at;
    if (box_)
        box_->setBound(at.x(), at.y(), at.width(), at.height());
}

void GTextField::setBound(int x, int y, int w, int h) {
    // The base takes the new bounds first, since screenArea works from the widget's geometry.
    GWidget::setBound(x, y, w, h);
    place(screenArea());
}

void GTextField::setVisible(uint8_t visible) {
    GWidget::setVisible(visible);
    if (box_)
        box_->setVisible(visible);
}

void GTextField::requestFocus() {
    GWidget::requestFocus();
    if (box_)
        box_->requestFocus();
}

void GTextField::releaseFocus() {
    GWidget::releaseFocus();
    if (box_)
        box_->releaseFocus();
}

// The qualified call skips this class's releaseFocus, which would pass the request on to the box.
void GTextField::InputEnd() { GWidget::releaseFocus(); }

void GTextField::inputEndOf(GTextField* field) {
    if (field)
        field->InputEnd();
}

void GTextField::drawImpl(_graphic* g) {
    GWidget::drawImpl(g);
    // The host is told only when the box has to move.
    GRect now = screenArea();
    if (!now.isTheSameOne(placed_))
        place(now);
}

void GTextField::setText(_wstring* text) {
    if (box_)
        box_->setText(text);
}

_wstring* GTextField::getText() { return box_ ? box_->getText() : nullptr; }

void GTextField::setMaxLength(int n) {
    if (box_)
        box_->setMaxLength(n);
}

void GTextField::setOption(_wstring* key, _object* value) {
    if (box_)
        box_->setOption(key, value);
}

_object* GTextField::getOption(_wstring* key) { return box_ ? box_->getOption(key) : nullptr; }

}  // namespace UI
