// The text area: wrapping, the height and page figures, and one page of
// lines drawn from the first line the script chose.
#include "ui/gtextarea.h"

#include "image/StringUtils.h"
#include "lib/object.h"
#include "ui/gutility.h"

namespace UI {

GTextArea* GTextArea::create(_GTL* program, _intarr* data, _wstring* name) {
    return dataFits(data, kTextAreaDataLength) ? new GTextArea(program, 0, data, name) : nullptr;
}

GTextArea::GTextArea(_GTL* program, int unused, _intarr* data, _wstring* name) : GWidget(program, unused, data, name) {}

GTextArea::~GTextArea() {
    count = kDestroying;
    object_free(reinterpret_cast<_object*>(text_));
    object_free(reinterpret_cast<_object*>(lines_));
}

void GTextArea::setText(_wstring* text) {
    if (!text)
        return;
    GObject::keepValue(&text_, text);
    setLines();
}

_wstring* GTextArea::getText() const {
    return reinterpret_cast<_wstring*>(object_addref(reinterpret_cast<_object*>(text_)));
}

void GTextArea::setLines() {
    GRect content;
    getContentArea(content);
    object_free(reinterpret_cast<_object*>(lines_));
    lines_ = text_ ? StringUtils::FormatText(text_, content.width()) : nullptr;
    int gap = vm(kTaLineGap), n = lines_ ? lines_->length : 0;
    uint8_t outlined = static_cast<uint8_t>(vm(kTaOutlined));
    int needed = getBorderTop() + getBorderBottom() + getInsetTop() + getInsetBottom() - gap;
    for (int i = 0; i < n; ++i)
        needed += GUtility::getMixedStrPreferedHeight(reinterpret_cast<_wstring*>(lines_->data[i]), outlined) + gap;
    setVm(kWdPreferedWidth, -1);
    setVm(kWdPreferedHeight, -1);
    setVm(kWdAbsX, -1);
    setVm(kWdAbsY, -1);
    // The height grows, never shrinks, and stops at the maximum.
    if (needed > vm(kTaMaxHeight))
        setVm(kWdHeight, vm(kTaMaxHeight));
    else if (needed > getHeight())
        setVm(kWdHeight, needed);
    invalidate();
    setVm(kTaLineCount, n);
    // A page counts lines of the font's height; with a font and a gap of
    // nothing there is no page.
    int step = GUtility::getFontHeight() + gap;
    int perPage = step > 0 ? (getHeight() - getBorderTop() - getBorderBottom() + gap) / step : 0;
    setVm(kTaLinesPerPage, perPage);
    setVm(kTaPages, perPage > 0 ? (n + perPage - 1) / perPage : 1);
}

void GTextArea::drawImpl(_graphic* g) {
    GWidget::drawImpl(g);
    if (!lines_)
        return;
    getAbsolutePosition(bufferPoint);
    getContentArea(bufConArea);
    int x = bufConArea.x() + bufferPoint.x, y = bufConArea.y() + bufferPoint.y, w = bufConArea.width();
    // The script's first line and page length are kept inside the lines
    // there are.
    int n = lines_->length, first = vm(kTaFirstLine), perPage = vm(kTaLinesPerPage);
    first = first < 0 ? 0 : first > n ? n : first;
    int end = perPage > 0 ? first + (perPage < n - first ? perPage : n - first) : first;
    int gap = vm(kTaLineGap);
    uint8_t outlined = static_cast<uint8_t>(vm(kTaOutlined));
    for (int i = first; i < end; ++i) {
        auto* line = reinterpret_cast<_wstring*>(lines_->data[i]);
        int lh = GUtility::getMixedStrPreferedHeight(line, outlined);
        GRect r(x, y, w, lh);
        GUtility::drawMixedText(g, line, &r, getForegroundColor(), getBackgroundColor(), outlined, kAlignLeft,
                                kAlignVCenter);
        y += gap + lh;
    }
}

}  // namespace UI
