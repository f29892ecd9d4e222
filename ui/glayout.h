// The optional layout of a widget container: it places the children inside
// the content area when the container validates and reports the
// container's preferred size. The line, border and grid layouts derive.
#pragma once

#include "ui/gdimension.h"

struct _objectarr;

namespace UI {

class GContainer;
class GWidget;

class GLayout : public GObject {
public:
    ~GLayout() override { count = kDestroying; }
    virtual void layoutContainer(GContainer* container) = 0;
    virtual GDimension getPreferedSize(GContainer* container) = 0;
    virtual void addLayoutWidget(GWidget* widget, int constraint) = 0;
    virtual void removeLayoutWidget(GWidget* widget) = 0;
    // The arrangement for scripts as a new record, or null.
    virtual _objectarr* getLayoutedWidgets() = 0;
};

}  // namespace UI
