// A block of marked-up text wrapped to the content width. The height grows
// to fit the text up to the script's maximum; the script scrolls by
// choosing the first line shown, one page of lines at a time. Wrapping
// happens only when the text or the wrap parameters change, never while
// drawing.
#pragma once

#include "ui/gwidget.h"

struct _objectarr;

namespace UI {

enum ETextAreaData {
    kTaOutlined = 55,
    kTaLineGap = 57,
    kTaLineCount = 58,
    kTaPages = 59,
    kTaLinesPerPage = 60,
    kTaFirstLine = 61,
    kTaMaxHeight = 63,
};
constexpr int kTextAreaDataLength = 64;

class GTextArea : public GWidget {
public:
    // Null (and a log line) when the array is too short.
    static GTextArea* create(_GTL* program, _intarr* data, _wstring* name);

    GTextArea(_GTL* program, int unused, _intarr* data, _wstring* name);
    ~GTextArea() override;

    void drawImpl(_graphic* graphic) override;

    // A null text leaves the area unchanged.
    void setText(_wstring* text);
    _wstring* getText() const;  // new reference
    // Wraps the text again and recomputes the height and the page figures.
    void setLines();
    // The wrapped lines (lent), or null before the first wrap.
    _objectarr* linesNR() const { return lines_; }

private:
    _wstring* text_ = nullptr;     // counted
    _objectarr* lines_ = nullptr;  // counted
};

}  // namespace UI
