// The web widget over its host form.
#include "ui/gweb.h"

#include "cpci/host/hostform.h"

namespace UI {

GWeb* GWeb::create(_GTL* program, _intarr* data, _wstring* name, _wstring* title) {
    // The web widget adds no data elements of its own, so the plain widget's length is the bound:
    // 49 elements pass, 48 give null.
    return dataFits(data, kWidgetDataLength) ? new GWeb(program, 0, data, name, title) : nullptr;
}

GWeb::GWeb(_GTL* program, int unused, _intarr* data, _wstring* name, _wstring* title)
    : GWidget(program, unused, data, name), form_(nullptr) {
    setClass(kWebView);
    form_ = new CWebForm(static_cast<GWidget*>(this), program, title);
}

GWeb::~GWeb() {
    count = kDestroying;
    delete form_;
    form_ = nullptr;
    // While the base destructor runs, getType() answers kPlain; element 2 still holds the web view
    // code.
    leaveClass(kPlain);
}

void GWeb::setVisible(uint8_t visible) {
    // The base goes first, so a widget being hidden gives up the focus before the form is shown.
    GWidget::setVisible(visible);
    form_->show();
}

void GWeb::loadURL(_wstring* url, int unused, _wstring* message) { form_->loadURL(url, unused, message); }

void GWeb::setCloseButtonText(_wstring* text) { form_->setCloseButtonText(text); }

_wstring* GWeb::getSelCmd() { return form_->getSelCmd(); }

}  // namespace UI
