// What a widget asks of its theme implementation and its background
// painter: the theme classes and the game layer's skin painters fill these.
#pragma once

#include "ui/gdimension.h"

struct _graphic;

namespace UI {

class GWidget;

class GThemeImpl : public GObject {
public:
    ~GThemeImpl() override { count = kDestroying; }
    virtual void installTheme(GWidget* widget) = 0;
    virtual void deinstallTheme(GWidget* widget) = 0;
    // Drawn in place of the widget's own look.
    virtual void draw(_graphic* graphic, GWidget* widget) = 0;
    // -1 in either value: no preference.
    virtual GDimension getPreferedSize(GWidget* widget) = 0;
};

class GBackgroundPainter : public GObject {
public:
    ~GBackgroundPainter() override { count = kDestroying; }
    virtual void draw(GWidget* widget, _graphic* graphic) = 0;
};

}  // namespace UI
