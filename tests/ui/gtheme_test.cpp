// Themes and the theme manager: names matched by text, replacement in
// place, exact removal, the default theme handed to every registered
// widget and to widgets registered later, and the base implementation's
// frame look standing in for the widget's own drawing.
#include "tests/ui/ui_fixture.h"

#include "lib/string.h"
#include "ui/gtheme.h"
#include "ui/gwidget.h"

namespace {

using UI::GObject;
using UI::GTheme;
using UI::GThemeImpl;
using UI::GThemeManager;
using UI::GWidget;

// An implementation that counts what the widgets tell it.
struct CountingImpl : GThemeImpl {
    // Stores the destroying mark in the count before the base destructors run.
    ~CountingImpl() override { count = kDestroying; }
    // Goes up once for each widget the implementation is put on, so the tests read it as the
    // number of widgets themed.
    void installTheme(GWidget*) override { ++installs; }
    void deinstallTheme(GWidget*) override { ++removals; }
    int installs = 0;
    int removals = 0;
};

class ThemeTest : public UiTest {
protected:
    // The base fixture comes first because the theme manager is taken from the GUI instance. A
    // null manager is a fatal failure here, so no test body runs with it.
    void SetUp() override {
        UiTest::SetUp();
        manager_ = UI::GGui::getInstance()->themeManagerNR();
        ASSERT_NE(manager_, nullptr);
        p_ = loadUi("");
    }
    void TearDown() override {
        for (_wstring* s : strings_)
            object_free(reinterpret_cast<_object*>(s));
        UiTest::TearDown();
    }
    // Makes a new string object on each call, even for equal text, which is what lets the tests
    // tell matching by text from matching by pointer. TearDown frees them all, so callers must
    // not.
    _wstring* str(const char* s) {
        strings_.push_back(string_create4(s));
        return strings_.back();
    }
    // A theme with one implementation for the type; the manager holds it.
    GTheme* theme(const char* name, int type, GThemeImpl* impl) {
        auto* t = new GTheme(str(name));
        if (impl)
            t->registerThemeImpl(type, impl);
        manager_->registerTheme(str(name), t);
        // Gives up the creation reference. The returned pointer is borrowed: use it only while the
        // theme stays registered, and do not free it.
        GObject::free(t);
        return t;
    }
    GThemeManager* manager_ = nullptr;
    _GTL* p_ = nullptr;
    std::vector<_wstring*> strings_;
};

TEST_F(ThemeTest, NamesMatchByTextReplaceInPlaceAndRemoveExactly) {
    EXPECT_EQ(manager_->getDefaultTheme(), nullptr);
    GTheme* a = theme("a", 0, nullptr);
    GTheme* b = theme("b", 0, nullptr);
    GTheme* c = theme("c", 0, nullptr);
    EXPECT_EQ(manager_->themeCount(), 3);
    GTheme* found = manager_->getTheme(str("b"));
    EXPECT_EQ(found, b) << "another string with the same text";
    // getTheme hands out a reference, so each successful lookup is paired with a free.
    GObject::free(found);

    GTheme* b2 = theme("b", 0, nullptr);
    EXPECT_EQ(manager_->themeCount(), 3) << "replaced in place";
    found = manager_->getTheme(str("b"));
    EXPECT_EQ(found, b2);
    GObject::free(found);

    manager_->removeTheme(str("b"));
    EXPECT_EQ(manager_->themeCount(), 2);
    EXPECT_EQ(manager_->getTheme(str("b")), nullptr);
    // The removed entry sat between these two, so both neighbours must still be found under their
    // own names.
    for (auto [name, t] : {std::pair<const char*, GTheme*>{"a", a}, {"c", c}}) {
        found = manager_->getTheme(str(name));
        EXPECT_EQ(found, t) << name;
        GObject::free(found);
    }
    manager_->registerTheme(nullptr, a);
    manager_->registerTheme(str("x"), nullptr);
    EXPECT_EQ(manager_->themeCount(), 2);
    manager_->clearTheme();
    EXPECT_EQ(manager_->themeCount(), 0);
}

TEST_F(ThemeTest, DefaultThemeReachesEveryWidgetOnce) {
    GWidget* before = widget(p_, 0, 0, 10, 10);
    EXPECT_EQ(before->getTheme(), nullptr) << "no theme, nothing changes";
    // The test keeps its creation reference until the last line, so the counters stay readable
    // after the widgets have dropped the implementation.
    auto* impl = new CountingImpl();
    theme("skin", GWidget::kPlain, impl);
    manager_->setDefaultTheme(str("skin"));
    GThemeImpl* got = before->getTheme();
    EXPECT_EQ(got, impl);
    GObject::free(got);
    EXPECT_EQ(impl->installs, 1);

    GWidget* later = widget(p_, 0, 0, 10, 10);
    got = later->getTheme();
    EXPECT_EQ(got, impl) << "a widget registered later";
    GObject::free(got);
    UI::GContainer* other = container(p_, 0, 0, 10, 10);
    EXPECT_EQ(other->getTheme(), nullptr) << "no implementation for its type";

    // Two installs are already counted, one for each plain widget; theming them again would give
    // 4.
    manager_->setDefaultTheme(str("skin"));
    EXPECT_EQ(impl->installs, 2) << "the same default again re-themes nothing";
    // No theme has this name, so the call clears the default: both plain widgets lose their
    // implementation, which makes 2 removals.
    manager_->setDefaultTheme(str("none"));
    EXPECT_EQ(before->getTheme(), nullptr);
    EXPECT_EQ(later->getTheme(), nullptr);
    EXPECT_EQ(impl->removals, 2);
    EXPECT_EQ(manager_->getDefaultTheme(), nullptr);
    GObject::free(impl);
}

TEST_F(ThemeTest, BaseImplementationProposesNoSize) {
    // Lives on the stack while the widget belongs to the fixture and outlives it, so the widget
    // must let go of it before the test returns.
    GThemeImpl impl;
    GWidget* w = widget(p_, 0, 0, 12, 7);
    UI::GDimension d = impl.getPreferedSize(w);
    // -1 stands for no proposal, and the widget then answers with its own 12 by 7.
    EXPECT_EQ(d.width, -1);
    EXPECT_EQ(d.height, -1);
    w->setTheme(&impl);
    d = w->getPreferedDimension();
    EXPECT_EQ(d.width, 12) << "the widget falls back to its own size";
    EXPECT_EQ(d.height, 7);
    w->setTheme(nullptr);
}

}  // namespace
