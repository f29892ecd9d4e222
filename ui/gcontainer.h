// The widget that holds other widgets: children in z-order (index 0 at the
// bottom), the focus handler handed down, an optional layout, a scroll
// offset for the children, hit testing for the whole subtree. A container
// refuses to take one of its ancestors (or itself), and takes a child out
// of its old parent first. Trees are at most a set number of levels deep, so
// the walks up from a widget (adding, invalidating) stay short.
#pragma once

#include "ui/gwidget.h"

namespace UI {

// The default for the deepest widget tree: the root is level 1.
constexpr int kWidgetTreeDefaultMaxDepth = 128;

class GLayout;
class GVector;

class GContainer : public GWidget {
public:
    static GContainer* create(_GTL* program, _intarr* data, _wstring* name);
    // The deepest tree add and insert accept (levels, the root is 1; at
    // least 2); a child that would reach past it is refused.
    static void setMaxTreeDepth(int levels);
    static int getMaxTreeDepth();

    GContainer(_GTL* program, int unused, _intarr* data, _wstring* name);
    ~GContainer() override;

    GWidget* getClone(_GTL* program, _wstring* name) override;
    GDimension getPreferedDimension() override;
    void setBound(const GRect* bound) override;
    void setBound(int x, int y, int w, int h) override;
    void validate() override;
    bool isContainer() const override { return true; }
    void _setFocusHandler(GFocusHandler* handler) override;

    // A new reference or null.
    virtual GWidget* getWidgetAt(int x, int y);
    // Each returns 1 when the child was taken, 0 when refused.
    virtual int add(GWidget* widget, int constraint);
    virtual int add(GWidget* widget, const GPoint* point);
    virtual int insert(GWidget* widget, int index);
    virtual void remove(GWidget* widget);
    virtual void removeByIndex(int index);
    virtual void clear(uint8_t unregister);
    virtual GWidget* findWidgetById(int id);
    virtual void setChildrenOffset(int dx, int dy);
    virtual void setChildrenOffset(const GPoint* point);

    int getChildrenCount() const;
    GWidget* getChildWidgetAt(int index) const;
    GWidget* childAtNR(int index) const;
    int getChildWidgetIndex(const GWidget* widget) const;
    bool hasChild(const GWidget* widget) const;
    bool IsInContainer(const GWidget* widget) const;
    void moveToTop(GWidget* widget);
    void moveToBottom(GWidget* widget);
    void setLayout(GLayout* layout);
    GLayout* getLayout() const;
    void clearLayout();
    void doLayout();
    _objectarr* getLayoutedWidgets();
    void pack();
    void validateChildren();
    GWidget* getTouchedWidget(int x, int y);

protected:
    // Checks shared by add and insert: null, the container itself, one of
    // its ancestors; then detaches the widget from a parent it has.
    bool acceptChild(GWidget* widget);
    void childAdded(GWidget* widget, int constraint);
    // getWidgetAt below a visible container.
    GWidget* hitTest(int x, int y);

private:
    GVector* children_;
    GLayout* layout_ = nullptr;
};

}  // namespace UI
