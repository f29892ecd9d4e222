// The base of every widget: a native object paired with the script's widget
// data array, where geometry, flags, colours, callback ids and focus
// neighbours live. The array belongs to the script, so every read and
// write goes through the bounded accessors vm() and setVm(): a read past
// its end gives 0 and a write past it is dropped. The widget's class and
// its registered client id are kept natively; the script may rewrite
// elements 1 and 2 without changing what the toolkit takes the widget for.
//
// Sections: construction; data accessors; geometry; invalidation;
// visibility and focus; theme; clone; drawing.
#pragma once

#include <cstdint>

#include "ui/grect.h"

struct _GTL;
struct _graphic;
struct _intarr;
struct _wstring;

namespace UI {

class GContainer;
class GFocusHandler;
class GThemeImpl;
class GBackgroundPainter;

// Elements of the widget data array.
enum EWidgetData {
    kWdClientId = 1,
    kWdType = 2,
    kWdX = 3,
    kWdY = 4,
    kWdWidth = 5,
    kWdHeight = 6,
    kWdBorderPainted = 7,
    kWdBackgroundPainted = 8,
    kWdSelectionPainted = 9,
    kWdValid = 10,
    kWdVisible = 11,
    kWdFocusable = 12,
    kWdEnabled = 13,
    kWdSelectable = 14,
    kWdBorderLeft = 15,
    kWdBorderTop = 16,
    kWdBorderRight = 17,
    kWdBorderBottom = 18,
    kWdInsetLeft = 19,
    kWdInsetRight = 20,
    kWdInsetTop = 21,
    kWdInsetBottom = 22,
    kWdPreferedWidth = 23,
    kWdPreferedHeight = 24,
    kWdBackgroundColor = 25,
    kWdForegroundColor = 26,
    kWdBorderColor = 27,
    kWdSelectionColor = 28,
    kWdCycleCallback = 29,
    kWdPaintCallback = 31,
    kWdPacketCallback = 32,
    kWdDestroyCallback = 33,
    kWdUp = 34,
    kWdDown = 35,
    kWdLeft = 36,
    kWdRight = 37,
    kWdKeyHandler = 38,
    kWdTouchHandler = 39,
    kWdFocusCallback = 40,
    kWdActionHandler = 41,
    kWdTouchNotify = 43,
    kWdAbsX = 44,
    kWdAbsY = 45,
    kWdOffsetX = 46,
    kWdOffsetY = 47,
    kWdKeepsTouch = 48,
    kWdGrey = 54,
    kWdModal = 56,
};

// Elements a plain widget or a container uses (0 to 48), and a canvas unit
// (0 to 56).
constexpr int kWidgetDataLength = 49;
constexpr int kCanvasUnitDataLength = 57;

// Set by the script through the cover-clip call: children may paint over
// their ancestors' borders and insets.
extern uint8_t enableCover;

class GWidget : public GObject {
public:
    enum EGWidgetType {
        kPlain = 0,
        kLabel = 1,
        kButton = 2,
        kImageNumber = 3,
        kIcon = 5,
        kGameIcon = 6,
        kProgressBar = 7,
        kRadioButton = 8,
        kCheckBox = 9,
        kTextField = 10,
        kCanvasUnit = 11,
        kContainer = 12,
        kClockLabel = 20,
        kCountLabel = 21,
        kPictureProgressBar = 22,
        kAnimation = 23,
        kWebView = 24,
    };

    // ---- construction
    // Factories' check: an int array of at least the class's length. Logs
    // and returns false otherwise.
    static bool dataFits(const _intarr* data, int required);
    // A plain widget, or null when the array does not fit.
    static GWidget* create(_GTL* program, _intarr* data, _wstring* name);

    GWidget(_GTL* program, int unused, _intarr* data, _wstring* name);
    ~GWidget() override;

    // ---- virtual operations
    virtual GWidget* getClone(_GTL* program, _wstring* name);
    virtual GDimension getPreferedDimension();
    virtual void setBound(const GRect* bound);
    virtual void setBound(int x, int y, int w, int h);
    virtual void invalidate();
    virtual void validate();
    virtual bool isFocused();
    virtual bool isContainer() const { return false; }
    virtual void setVisible(uint8_t visible);
    virtual void requestFocus();
    virtual void releaseFocus();
    virtual void _setFocusHandler(GFocusHandler* handler);
    virtual void setCloneData(GWidget* clone);
    virtual void getContentArea(GRect& out);
    virtual void drawImpl(_graphic* graphic);

    // ---- data accessors (bounded)
    int vm(int index) const;
    void setVm(int index, int value);
    int getVMData(int index) const { return vm(index); }
    void setVMData(int index, int value) { setVm(index, value); }
    int dataLength() const;
    _intarr* dataNR() const { return data_; }
    _intarr* getVMDataCopy() const;
    _GTL* programNR() const { return program_; }

    // The registered client id (0 before registration) and the class.
    int getId() const { return clientId_; }
    void setId(int id);
    int getType() const { return widgetClass_; }
    void setType(int type);

    // ---- geometry
    int getX() const { return vm(kWdX); }
    int getY() const { return vm(kWdY); }
    int getWidth() const { return vm(kWdWidth); }
    int getHeight() const { return vm(kWdHeight); }
    GPoint getPosition() const { return GPoint(getX(), getY()); }
    GDimension getSize() const { return GDimension(getWidth(), getHeight()); }
    GRect getBound() const { return GRect(getX(), getY(), getWidth(), getHeight()); }
    GPoint getOffsetPoint() const { return GPoint(getOffsetX(), getOffsetY()); }
    void setPosition(const GPoint& p);
    void setSize(const GDimension& d);
    void setBorderSize(int left, int top, int right, int bottom);
    GRect getBorderSize() const;
    int getBorderLeft() const { return vm(kWdBorderLeft); }
    int getBorderTop() const { return vm(kWdBorderTop); }
    int getBorderRight() const { return vm(kWdBorderRight); }
    int getBorderBottom() const { return vm(kWdBorderBottom); }
    int getBorderColor() const { return vm(kWdBorderColor); }
    void setInsetSize(int left, int top, int right, int bottom);
    GRect getInsetSize() const;
    int getInsetLeft() const { return vm(kWdInsetLeft); }
    int getInsetRight() const { return vm(kWdInsetRight); }
    int getInsetTop() const { return vm(kWdInsetTop); }
    int getInsetBottom() const { return vm(kWdInsetBottom); }
    bool isBorderPainted() const { return vm(kWdBorderPainted) != 0; }
    bool isBackgroundPainted() const { return vm(kWdBackgroundPainted) != 0; }
    bool isSelectionPainted() const { return vm(kWdSelectionPainted) != 0; }
    bool isEnabled() const { return vm(kWdEnabled) != 0; }
    int getForegroundColor() const { return vm(kWdForegroundColor); }
    int getBackgroundColor() const { return vm(kWdBackgroundColor); }
    int getSelectionColor() const { return vm(kWdSelectionColor); }
    void setPreferedWidth(int w) { setVm(kWdPreferedWidth, w); }
    void setPreferedHeight(int h) { setVm(kWdPreferedHeight, h); }
    void setPreferedDimension(const GDimension& d);
    int getPreferedWidth() const { return vm(kWdPreferedWidth); }
    int getPreferedHeight() const { return vm(kWdPreferedHeight); }
    void setOffsetX(int x) { setVm(kWdOffsetX, x); }
    void setOffsetY(int y) { setVm(kWdOffsetY, y); }
    int getOffsetX() const { return vm(kWdOffsetX); }
    int getOffsetY() const { return vm(kWdOffsetY); }
    void setOffsetPoint(const GPoint& p);
    void setAbsPosition(const GPoint& p);
    void getAbsolutePosition(GPoint& out);
    void getAbsPositionFromParent(GPoint& inout);
    void getClipArea(GRect& out);
    void getParentClipArea(GRect& out);
    void setValid(int flag) { setVm(kWdValid, flag); }
    int getValid() const { return vm(kWdValid); }

    // ---- visibility and focus
    bool isVisible() const;
    bool isFocusable() const;
    void setFocusable(uint8_t flag);
    bool isSelected();

    // ---- tree
    // A widget as its own parent, or a parent inside its own subtree, is
    // ignored (the containers refuse such adds before this).
    void _setParent(GContainer* parent);
    GContainer* getParentNR() const { return parent_; }
    GWidget* getRootNR();
    // The widget itself when it is a canvas unit, else its root when that
    // is one, else null; lent.
    GWidget* getVmCanvasUnitNR();
    GFocusHandler* _getFocusHandlerNR() const { return focusHandler_; }
    // Marks the collected callback lists of the canvas unit stale.
    void markCallListsStale();
    void requestMoveToTop();
    void requestMoveToBottom();

    // ---- theme and painter
    void setTheme(GThemeImpl* impl);
    GThemeImpl* getTheme() const;
    void resetTheme();
    void themeChanged();
    void setBackgroundPainter(GBackgroundPainter* painter);
    GBackgroundPainter* getBackgroundPainter() const;
    void setWidgetName(_wstring* name);
    _wstring* getWidgetName() const;

    // ---- drawing
    void draw(_graphic* graphic);
    // Background and border bands at the absolute position. The selection
    // colour takes the bands when selection painting is on and the widget
    // is focused or selected; with selectedAlone, also for a selected
    // widget whatever selection painting says (the theme's frame look).
    void drawBaseLook(_graphic* graphic, bool selectedAlone);

    static GRect bufferRect;
    static GPoint bufferPoint;
    static GRect bufConArea;

protected:
    // Writes the class code natively and into element 2.
    void setClass(int type);
    // A destructor leaving its class's part: from here on the object is of
    // the base class (element 2 is left to the script).
    void leaveClass(int type) { widgetClass_ = type; }
    bool setIfChanged(int index, int value);
    GFocusHandler* focusHandler_ = nullptr;  // not counted

private:
    _GTL* program_;                          // not counted
    _intarr* data_;                          // counted runtime value
    GContainer* parent_ = nullptr;           // not counted
    GThemeImpl* theme_ = nullptr;            // counted
    _wstring* name_;                         // counted runtime value
    GBackgroundPainter* painter_ = nullptr;  // counted
    int clientId_ = 0;
    int widgetClass_ = kPlain;
};

}  // namespace UI
