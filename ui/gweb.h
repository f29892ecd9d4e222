// A web page shown in a host form instead of being drawn: the widget holds
// the form, opens the page with the script waiting for the form to close,
// and leaves the GUI when the host reports the form closed.
#pragma once

#include "ui/gwidget.h"

class CWebForm;

namespace UI {

class GWeb : public GWidget {
public:
    // Null (and a log line) when the array is too short.
    static GWeb* create(_GTL* program, _intarr* data, _wstring* name, _wstring* title);

    GWeb(_GTL* program, int unused, _intarr* data, _wstring* name, _wstring* title);
    // The form goes first, and with it the close registration, so a close
    // notice arriving later cannot reach this widget.
    ~GWeb() override;

    // The host places the page.
    void setBound(int, int, int, int) override {}
    using GWidget::setBound;
    // Shows the form again, whichever value is set.
    void setVisible(uint8_t visible) override;

    // The topmost UI program's script waits for the form to close; closing
    // unregisters this widget.
    void loadURL(_wstring* url, int unused, _wstring* message);
    void setCloseButtonText(_wstring* text);
    _wstring* getSelCmd();  // new string, or null
    int isLoading() const { return 0; }
    void stopLoading() {}
    void setCloseButtonBound(int, int, int, int) {}

    CWebForm* formNR() const { return form_; }

private:
    CWebForm* form_;  // owned
};

}  // namespace UI
