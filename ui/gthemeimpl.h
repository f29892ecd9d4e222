// What a widget asks of its theme implementation and its background
// painter. The base implementation is a theme for any type: it draws the
// widget's frame look in place of the widget's own drawing and proposes no
// size. The game layer's skin painters derive from the painter.
#pragma once

#include "ui/gdimension.h"

struct _graphic;

namespace UI {

class GWidget;

class GThemeImpl : public GObject {
public:
    ~GThemeImpl() override { count = kDestroying; }
    virtual void installTheme(GWidget*) {}
    virtual void deinstallTheme(GWidget*) {}
    // Drawn in place of the widget's own look: background and border bands;
    // a selected widget's bands take the selection colour even when
    // selection painting is off.
    virtual void draw(_graphic* graphic, GWidget* widget);
    // -1 in either value: no preference.
    virtual GDimension getPreferedSize(GWidget*) { return GDimension(-1, -1); }
};

class GBackgroundPainter : public GObject {
public:
    ~GBackgroundPainter() override { count = kDestroying; }
    virtual void draw(GWidget* widget, _graphic* graphic) = 0;
};

}  // namespace UI
