// The widget toolkit's one process-wide object: the graphic context widgets
// measure and draw with, the input manager, the screen size, the touch
// state and the key maker of widget client ids. Widgets are registered with
// and unregistered from their program here, and script handles turned back
// into widgets.
#pragma once

#include "ui/gdimension.h"
#include "ui/gpoint.h"

struct _GTL;
struct _graphic;
struct _keymaker;

namespace UI {

class GInputManager;
class GTheme;
class GThemeManager;
class GTouchInput;
class GWidget;

class GGui : public GObject {
public:
    // Lent; made on first use. Null again once the GUI is torn down.
    static GGui* getInstance();
    // The game main object's tear-down: releases the instance's reference.
    static void tearDown();
    static GGui* instance;

    ~GGui() override;

    void setGraphicContext(_graphic* graphic);
    _graphic* getGraphicContext() const;
    _graphic* graphicNR() const { return graphic_; }
    void setScreenDimension(const GDimension& d) { screen_ = d; }
    GDimension getScreenDimension() const { return screen_; }
    GInputManager* getInputManager() const;
    GInputManager* inputManagerNR() const { return input_; }
    // Takes over the caller's reference.
    void setInputManager(GInputManager* manager);
    GThemeManager* themeManagerNR() const { return themeManager_; }

    void setLastTouchPos(int x, int y) { last_ = GPoint(x, y); }
    void setCurrentTouchPos(int x, int y) { current_ = GPoint(x, y); }
    GPoint getLastTouchPos() const { return last_; }
    GPoint getCurrentTouchPos() const { return current_; }
    bool isTouchPressed() const { return touchPressed_ != 0; }
    void updateTouchInfo(GTouchInput* input);

    int generateWidgetClientId();

    // Gives the widget the next client id and enters it into its program's
    // tables; 0 when the program is not a UI program.
    static int registerWidget(_GTL* program, GWidget* widget);
    // Removes a widget and its subtree from the script's world, children
    // first; each destroy callback runs once. 1 when the widget was
    // registered.
    static int unregisterWidget(_GTL* program, GWidget* widget);
    // The widget of program whose data array the handle names, as a new
    // reference; null for a handle of another program or none.
    static GWidget* getClientWidgetByVmAddr(_GTL* program, int handle);
    // The default theme's implementation for the widget's type code.
    void setThemeForWidget(GWidget* widget);
    // Every registered widget of every UI program takes the theme's
    // implementation for its type, or none for a null theme.
    void notifyThemeChanged(GTheme* theme);

private:
    GGui();

    _graphic* graphic_ = nullptr;  // counted runtime value
    GInputManager* input_;
    GThemeManager* themeManager_ = nullptr;
    uint8_t touchPressed_ = 0;
    GPoint last_;
    GPoint current_;
    _keymaker* keys_;
    GDimension screen_;
};

}  // namespace UI
