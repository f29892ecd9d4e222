// Widget base and containers without scripts: constructor defaults, the
// invalidation climb and the position cache, content and clip areas with
// and without cover clipping, visibility and focus, clone contents,
// container membership and z-order, hit edges, scroll offsets, rectangles.
#include "tests/ui/ui_fixture.h"

#include "ui/gevent.h"
#include "ui/gfocushandler.h"
#include "ui/ginput.h"
#include "ui/grect.h"

namespace {

using UI::GContainer;
using UI::GGui;
using UI::GObject;
using UI::GRect;
using UI::GWidget;

struct Area {
    int x, y, w, h;
};
void expect_rect(const GRect& r, Area a) {
    EXPECT_EQ(r.x(), a.x);
    EXPECT_EQ(r.y(), a.y);
    EXPECT_EQ(r.width(), a.w);
    EXPECT_EQ(r.height(), a.h);
}

TEST(GRectTest, EdgeRules) {
    GRect r(10, 10, 20, 20);
    // Both the right and the bottom edge belong to the rectangle.
    EXPECT_TRUE(r.isPointInRect(30, 30));
    EXPECT_TRUE(r.isPointInRect(10, 10));
    EXPECT_FALSE(r.isPointInRect(31, 30));
    EXPECT_FALSE(r.isPointInRect(9, 15));
    // Sharing an edge is no intersection.
    EXPECT_FALSE(r.isIntersectWith(GRect(30, 10, 5, 5)));
    EXPECT_FALSE(r.isIntersectWith(GRect(10, 30, 5, 5)));
    EXPECT_FALSE(r.isIntersectWith(GRect(5, 5, 5, 5)));
    EXPECT_TRUE(r.isIntersectWith(GRect(29, 29, 5, 5)));
    GRect a(10, 10, 20, 20);
    expect_rect(*a.getIntersectArea(GRect(20, 0, 100, 15)), {20, 10, 10, 5});
    GRect b(10, 10, 20, 20);
    expect_rect(*b.getIntersectArea(40, 40, 5, 5), {0, 0, 0, 0});
    GRect c(10, 10, 20, 20);
    expect_rect(*c.getIntersectArea(30, 10, 5, 5), {0, 0, 0, 0});
    EXPECT_TRUE(GRect(1, 2, 3, 4).isTheSameOne(GRect(1, 2, 3, 4)));
    // The low 16 bits are kept.
    EXPECT_EQ(GRect(70000, 0, 0, 0).x(), 4464);
}

TEST_F(UiTest, ConstructorDefaultsAndBoundedData) {
    _intarr* data = array(49);
    for (int i = 0; i < 49; ++i)
        data->data[i] = 99;
    GWidget* w = GWidget::create(nullptr, data, nullptr);
    owned_.push_back(w);
    struct Element {
        int index, value;
    };
    for (Element e : {Element{1, -1}, {2, 0}, {10, 0}, {11, 1}, {12, 1}, {13, 1}, {23, -1}, {24, -1}, {44, -1},
                      {45, -1}, {3, 99}, {48, 99}})
        EXPECT_EQ(data->data[e.index], e.value) << e.index;
    EXPECT_EQ(w->GetRef(), 1);
    // Reads past the end give 0; writes there are dropped.
    EXPECT_EQ(w->vm(56), 0);
    EXPECT_EQ(w->vm(-1), 0);
    w->setVm(200, 5);
    EXPECT_EQ(w->dataLength(), 49);
    GContainer* c = container(nullptr, 0, 0, 10, 10);
    EXPECT_EQ(c->vm(UI::kWdType), 12);
    UI::GVMCanvasUnit* u = unit(nullptr, 0, 0, 10, 10);
    EXPECT_EQ(u->vm(UI::kWdType), 11);
    EXPECT_FALSE(u->isGuiCallStackValid());
    EXPECT_NE(u->focusHandlerNR(), nullptr);
}

TEST_F(UiTest, InvalidationClimbsToTheFirstInvalidAncestorAndThePositionIsCached) {
    UI::GVMCanvasUnit* root = unit(nullptr, 100, 50, 300, 300);
    GContainer* mid = container(nullptr, 10, 20, 200, 200);
    GWidget* leaf = widget(nullptr, 3, 4, 20, 20);
    root->add(mid, -1);
    mid->add(leaf, -1);
    mid->setBorderSize(2, 3, 0, 0);
    mid->setInsetSize(5, 7, 0, 0);
    root->validate();
    EXPECT_EQ(leaf->getValid(), 1);
    UI::GPoint p;
    leaf->getAbsolutePosition(p);
    // 100 + 10 + 2 + 5 + 3 and 50 + 20 + 3 + 7 + 4.
    EXPECT_EQ(p.x, 120);
    EXPECT_EQ(p.y, 84);
    EXPECT_EQ(leaf->vm(UI::kWdAbsX), 120);
    // The cache answers while valid: a script write to x shows only after
    // invalidation.
    leaf->setVm(UI::kWdX, 50);
    leaf->getAbsolutePosition(p);
    EXPECT_EQ(p.x, 120);
    leaf->setOffsetPoint(UI::GPoint(1, 1));
    EXPECT_EQ(leaf->vm(UI::kWdAbsX), -1);
    leaf->getAbsolutePosition(p);
    EXPECT_EQ(p.x, 100 + 10 + 2 + 5 + 50 + 1);
    // Unchanged bounds do not invalidate.
    leaf->setBound(50, 4, 20, 20);
    EXPECT_EQ(leaf->getValid(), 1);
    // A change invalidates up to the root; an invalid widget stops the climb.
    leaf->setBound(51, 4, 20, 20);
    EXPECT_EQ(leaf->getValid(), 0);
    EXPECT_EQ(mid->getValid(), 0);
    EXPECT_EQ(root->getValid(), 0);
    EXPECT_EQ(leaf->vm(UI::kWdPreferedWidth), -1);
    root->validate();
    mid->setValid(0);
    leaf->setValid(0);
    leaf->invalidate();
    EXPECT_EQ(root->getValid(), 1);
}

TEST_F(UiTest, ContentAndClipWithCoverOffAndOn) {
    GContainer* parent = container(nullptr, 0, 0, 100, 100);
    parent->setBorderSize(5, 5, 5, 5);
    parent->setInsetSize(5, 5, 5, 5);
    GWidget* child = widget(nullptr, -15, -15, 30, 30);
    parent->add(child, -1);
    GRect content;
    parent->getContentArea(content);
    expect_rect(content, {10, 10, 80, 80});
    GRect clip;
    child->getClipArea(clip);
    // The child starts at (-5, -5) on the screen; the parent's content
    // starts at 10.
    expect_rect(clip, {10, 10, 15, 15});
    UI::enableCover = 1;
    child->getClipArea(clip);
    expect_rect(clip, {0, 0, 25, 25});
    UI::enableCover = 0;
    GWidget* outside = widget(nullptr, 200, 200, 10, 10);
    parent->add(outside, -1);
    outside->getClipArea(clip);
    expect_rect(clip, {0, 0, 0, 0});
}

TEST_F(UiTest, VisibilityAndFocusRules) {
    _GTL* p = loadUi("");
    UI::GVMCanvasUnit* u = unit(p, 0, 0, 100, 100);
    GContainer* c = container(p, 0, 0, 50, 50);
    GWidget* w = widget(p, 0, 0, 10, 10);
    u->add(c, -1);
    c->add(w, -1);
    EXPECT_EQ(w->_getFocusHandlerNR(), u->focusHandlerNR());
    c->setVisible(0);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->isFocusable());
    w->requestFocus();
    EXPECT_FALSE(w->isFocused());
    c->setVisible(1);
    w->setVm(UI::kWdEnabled, 0);
    w->requestFocus();
    EXPECT_FALSE(w->isFocused());
    w->setVm(UI::kWdEnabled, 1);
    w->requestFocus();
    EXPECT_TRUE(w->isFocused());
    w->setFocusable(0);
    EXPECT_FALSE(w->isFocused());
    // Selection needs element 14 and visibility.
    UI::GFocusHandler* f = u->focusHandlerNR();
    f->setSelectedWidget(w);
    EXPECT_FALSE(w->isSelected());
    w->setVm(UI::kWdSelectable, 1);
    f->setSelectedWidget(w);
    EXPECT_TRUE(w->isSelected());
    // Removed from its container, the child loses the handler.
    c->remove(w);
    EXPECT_EQ(w->_getFocusHandlerNR(), nullptr);
}

TEST_F(UiTest, ContainersRefuseCyclesAndMoveAChildFromItsOldParent) {
    GContainer* a = container(nullptr, 0, 0, 100, 100);
    GContainer* b = container(nullptr, 0, 0, 50, 50);
    GContainer* c = container(nullptr, 0, 0, 20, 20);
    EXPECT_EQ(a->add(b, -1), 1);
    EXPECT_EQ(b->add(c, -1), 1);
    // A container into its own child, or itself, is refused.
    EXPECT_EQ(c->add(a, -1), 0);
    EXPECT_EQ(b->insert(b, 0), 0);
    EXPECT_EQ(a->getParentNR(), nullptr);
    // A child added to a second container leaves the first.
    EXPECT_EQ(a->add(c, -1), 1);
    EXPECT_EQ(b->getChildrenCount(), 0);
    EXPECT_EQ(c->getParentNR(), a);
    EXPECT_EQ(a->getChildrenCount(), 2);
    // Insert clamps its index.
    GWidget* w = widget(nullptr, 0, 0, 5, 5);
    EXPECT_EQ(a->insert(w, a->getChildrenCount() + 5), 1);
    EXPECT_EQ(a->getChildWidgetIndex(w), 2);
    GWidget* v = widget(nullptr, 0, 0, 5, 5);
    a->insert(v, -3);
    EXPECT_EQ(a->getChildWidgetIndex(v), 0);
    EXPECT_TRUE(a->hasChild(v));
    EXPECT_FALSE(b->hasChild(v));
    // Z-order.
    a->moveToBottom(w);
    EXPECT_EQ(a->getChildWidgetIndex(w), 0);
    a->moveToTop(w);
    EXPECT_EQ(a->getChildWidgetIndex(w), 3);
    a->removeByIndex(a->getChildrenCount());
    EXPECT_EQ(a->getChildrenCount(), 4);
    GContainer* solo = container(nullptr, 0, 0, 5, 5);
    GWidget* only = widget(nullptr, 0, 0, 5, 5);
    solo->add(only, -1);
    solo->moveToBottom(only);
    EXPECT_EQ(solo->childAtNR(0), only);
    EXPECT_EQ(only->GetRef(), 2);
}

TEST_F(UiTest, TreesStopAtTheirDepthLimit) {
    GContainer::setMaxTreeDepth(4);
    // A chain of containers up to the limit is taken, one level more is not.
    GContainer* chain[4];
    for (int i = 0; i < 4; ++i) {
        chain[i] = container(nullptr, 0, 0, 10, 10);
        if (i > 0) {
            EXPECT_EQ(chain[i - 1]->add(chain[i], -1), 1) << "level " << i + 1;
        }
    }
    GWidget* leaf = widget(nullptr, 0, 0, 1, 1);
    EXPECT_EQ(chain[3]->add(leaf, -1), 0) << "level 5";
    EXPECT_EQ(chain[3]->insert(leaf, 0), 0) << "level 5";
    EXPECT_EQ(leaf->getParentNR(), nullptr);
    EXPECT_EQ(chain[2]->add(leaf, -1), 1) << "level 4";
    // A subtree counts with its own levels: two levels onto level 3 is one too
    // many, onto level 2 it fits; a refused subtree stays where it was.
    GContainer* pair = container(nullptr, 0, 0, 10, 10);
    pair->add(widget(nullptr, 0, 0, 1, 1), -1);
    GContainer* holder = container(nullptr, 0, 0, 10, 10);
    holder->add(pair, -1);
    EXPECT_EQ(chain[2]->add(pair, -1), 0);
    EXPECT_EQ(pair->getParentNR(), holder);
    EXPECT_EQ(chain[1]->add(pair, -1), 1);
    // The limit never goes below a root and one child.
    GContainer::setMaxTreeDepth(0);
    EXPECT_EQ(GContainer::getMaxTreeDepth(), 2);
    GContainer::setMaxTreeDepth(UI::kWidgetTreeDefaultMaxDepth);
}

TEST_F(UiTest, HitTestingEdgesDisabledSubtreesAndHiddenContainers) {
    GContainer* c = container(nullptr, 0, 0, 100, 100);
    c->setBorderSize(10, 10, 10, 10);
    GWidget* low = widget(nullptr, 0, 0, 20, 20);
    GWidget* high = widget(nullptr, 20, 0, 20, 20);
    GContainer* sub = container(nullptr, 50, 50, 30, 30);
    GWidget* inSub = widget(nullptr, 0, 0, 10, 10);
    c->add(low, -1);
    c->add(high, -1);
    c->add(sub, -1);
    sub->add(inSub, -1);
    struct Hit {
        int x, y;
        GWidget* expected;
    };
    const Hit hits[] = {
        {10, 10, low},   {30, 30, high},  // the shared edge x = 30 goes to the higher index
        {29, 30, low},   {50, 30, high},  {51, 30, c},  {62, 62, inSub},
        {75, 75, sub},   {5, 5, nullptr},  // inside the border, outside the content
        {95, 50, nullptr},
    };
    for (const Hit& h : hits) {
        GWidget* got = c->getWidgetAt(h.x, h.y);
        EXPECT_EQ(got, h.expected) << h.x << "," << h.y;
        GObject::free(got);
    }
    sub->setVm(UI::kWdEnabled, 0);
    GWidget* got = c->getWidgetAt(62, 62);
    EXPECT_EQ(got, c);
    GObject::free(got);
    c->setVisible(0);
    EXPECT_EQ(c->getWidgetAt(30, 30), nullptr);
}

TEST_F(UiTest, SetBoundResetsScrollOffsetsAllTheWayDown) {
    GContainer* c = container(nullptr, 0, 0, 100, 100);
    GContainer* sub = container(nullptr, 0, 0, 50, 50);
    GWidget* w = widget(nullptr, 0, 0, 10, 10);
    c->add(sub, -1);
    sub->add(w, -1);
    sub->setChildrenOffset(7, 8);
    c->setChildrenOffset(3, 4);
    EXPECT_EQ(sub->getOffsetX(), 3);
    EXPECT_EQ(w->getOffsetX(), 0);
    sub->setChildrenOffset(7, 8);
    c->setBound(0, 0, 100, 100);
    EXPECT_EQ(sub->getOffsetX(), 0);
    EXPECT_EQ(w->getOffsetY(), 0);
    EXPECT_EQ(w->vm(UI::kWdAbsX), -1);
}

TEST_F(UiTest, ClearZeroKeepsRegistrationClearOneDestroys) {
    _GTL* p = loadUi("");
    UI::GVMCanvasUnit* u = unit(p, 0, 0, 100, 100);
    GContainer* c = container(p, 0, 0, 50, 50);
    GWidget* a = widget(p, 0, 0, 5, 5);
    GWidget* b = widget(p, 0, 0, 5, 5);
    u->add(c, -1);
    c->add(a, -1);
    c->add(b, -1);
    EXPECT_EQ(p->widgetIds->count(), 4);
    c->clear(0);
    EXPECT_EQ(p->widgetIds->count(), 4);
    EXPECT_EQ(a->getParentNR(), nullptr);
    EXPECT_EQ(a->_getFocusHandlerNR(), nullptr);
    c->add(a, -1);
    c->add(b, -1);
    c->clear(1);
    EXPECT_EQ(p->widgetIds->count(), 2);
    EXPECT_EQ(c->getChildrenCount(), 0);
}

TEST_F(UiTest, CloneContents) {
    _GTL* p = loadUi("");
    UI::GVMCanvasUnit* u = unit(p, 0, 0, 100, 100);
    GWidget* w = widget(p, 1, 2, 3, 4);
    u->add(w, -1);
    w->setVm(UI::kWdType, UI::GWidget::kCheckBox);
    GWidget* wc = w->getClone(p, nullptr);
    owned_.push_back(wc);
    EXPECT_EQ(wc->vm(UI::kWdType), UI::GWidget::kCheckBox);
    EXPECT_EQ(wc->getType(), UI::GWidget::kPlain);
    EXPECT_EQ(wc->vm(UI::kWdClientId), w->getId());
    EXPECT_EQ(wc->getParentNR(), u);
    EXPECT_EQ(u->getChildWidgetIndex(wc), -1);
    EXPECT_NE(wc->dataNR(), w->dataNR());
    EXPECT_EQ(wc->getWidth(), 3);
    // A canvas unit's clone is a canvas unit of its own, with no children.
    GWidget* uc = u->getClone(p, nullptr);
    owned_.push_back(uc);
    EXPECT_EQ(uc->getType(), UI::GWidget::kCanvasUnit);
    EXPECT_EQ(static_cast<UI::GVMCanvasUnit*>(uc)->getChildrenCount(), 0);
    EXPECT_NE(static_cast<UI::GVMCanvasUnit*>(uc)->focusHandlerNR(), u->focusHandlerNR());
    EXPECT_EQ(uc->GetRef(), 1);
    GGui::registerWidget(p, uc);
    EXPECT_EQ(p->canvasUnits->getSize(), 2);
}

TEST_F(UiTest, TouchStateAndCancel) {
    _GTL* p = loadUi("");
    UI::GVMCanvasUnit* u = unit(p, 0, 0, 100, 100);
    GWidget* w = widget(p, 0, 0, 10, 10);
    w->setVm(UI::kWdSelectable, 1);
    u->add(w, -1);
    GGui* gui = GGui::instance;
    UI::GTouchInput press(UI::kInputTouchPress, 5, 5), drag(UI::kInputTouchDrag, 50, 50),
        cancel(UI::kInputTouchCancel, 50, 50), release(UI::kInputTouchRelease, 60, 60);
    GObject::free(u->makeEventFromInput(&press));
    EXPECT_TRUE(gui->isTouchPressed());
    EXPECT_TRUE(w->isSelected());
    // An ordinary widget loses the highlight when the finger moves off.
    EXPECT_EQ(u->makeEventFromInput(&drag), nullptr);
    EXPECT_TRUE(gui->isTouchPressed());
    EXPECT_FALSE(w->isSelected());
    EXPECT_EQ(gui->getLastTouchPos().x, 5);
    EXPECT_EQ(u->makeEventFromInput(&cancel), nullptr);
    EXPECT_EQ(u->pressedNR(), nullptr);
    // Release on the unit itself goes to the unit.
    UI::GEvent* e = u->makeEventFromInput(&release);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->sourceNR(), u);
    GObject::free(e);
    EXPECT_FALSE(gui->isTouchPressed());
    // A key input without a focused widget makes nothing.
    UI::GKeyInput key(UI::kInputKeyDown, 1, -1);
    EXPECT_EQ(u->makeEventFromInput(&key), nullptr);
}

}  // namespace
