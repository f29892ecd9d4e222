// test-labels: tsan
// The text field and the web widget over stand-ins for the host: the box
// kind asked for, the box placed at the content area on the screen once
// per move, visibility and focus passed on, finishing input (from a host
// thread, and after the field is gone), and the web widget's form closing
// it out of the GUI.
#include "tests/ui/ui_fixture.h"

#include <thread>

#include "cpci/host/hostform.h"
#include "cpci/host/hostnotify.h"
#include "cpci/host/hostui.h"
#include "tests/ui/fake_text_box.h"
#include "ui/gevent.h"
#include "ui/gtextfield.h"
#include "ui/gweb.h"

namespace {

using ui_test::FakeTextBox;
using UI::GObject;
using UI::GTextField;

class TextFieldTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        old_ = GTextField::setHostBoxMaker(FakeTextBox::make);
        FakeTextBox::made.clear();
        p_ = loadUi("");
    }
    void TearDown() override {
        GTextField::setHostBoxMaker(old_);
        g_hostUiServices = {};
        UiTest::TearDown();
    }
    GTextField* field(uint8_t password) {
        GTextField* f = GTextField::create(p_, array(UI::kWidgetDataLength), nullptr, password);
        UI::GGui::registerWidget(p_, f);
        owned_.push_back(f);
        return f;
    }
    FakeTextBox* box(GTextField* f) { return static_cast<FakeTextBox*>(f->hostBoxNR()); }

    GTextField::HostBoxMaker old_ = nullptr;
    _GTL* p_ = nullptr;
};

TEST_F(TextFieldTest, BoxKindsTypeAndColour) {
    struct Case {
        int flag;
        int kind;
    } cases[] = {{0, GTextField::kPlainBox}, {1, GTextField::kPasswordBox}, {0x100, GTextField::kPlainBox},
                 {0x1FF, GTextField::kPasswordBox}};
    for (const Case& c : cases) {
        GTextField* f = field(static_cast<uint8_t>(c.flag));
        EXPECT_EQ(box(f)->kind, c.kind) << c.flag;
        EXPECT_EQ(box(f)->owner, f);
        EXPECT_EQ(f->getType(), UI::GWidget::kTextField);
        EXPECT_EQ(f->vm(UI::kWdType), UI::GWidget::kTextField);
        EXPECT_EQ(static_cast<uint32_t>(f->getForegroundColor()), 0xFF000000u);
    }
    GTextField* any = GTextField::createWithKind(p_, array(UI::kWidgetDataLength), nullptr, 7);
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(box(any)->kind, 7);
    GObject::free(any);
    EXPECT_EQ(GTextField::create(p_, array(UI::kWidgetDataLength - 1), nullptr, 0), nullptr);
}

TEST_F(TextFieldTest, BoxFollowsTheContentAreaOncePerMove) {
    UI::GContainer* c = container(p_, 10, 20, 200, 100);
    c->setBorderSize(1, 2, 0, 0);
    GTextField* f = field(0);
    c->add(f, -1);
    f->setInsetSize(3, 4, 5, 6);
    f->setBound(5, 6, 50, 30);
    EXPECT_EQ(box(f)->only("bound"), std::vector<std::string>{"bound 19 32 42 20"});
    f->drawImpl(nullptr);
    f->drawImpl(nullptr);
    EXPECT_EQ(box(f)->only("bound").size(), 1u) << "no move, no host call";
    // A scrolling parent moves the field without its setBound.
    c->setChildrenOffset(0, -10);
    f->drawImpl(nullptr);
    f->drawImpl(nullptr);
    EXPECT_EQ(box(f)->only("bound"), (std::vector<std::string>{"bound 19 32 42 20", "bound 19 22 42 20"}));
}

TEST_F(TextFieldTest, VisibilityFocusAndInputEnd) {
    UI::GVMCanvasUnit* u = unit(p_, 0, 0, 100, 100);
    GTextField* f = field(0);
    u->add(f, -1);
    f->requestFocus();
    EXPECT_TRUE(f->isFocused());
    EXPECT_EQ(box(f)->only("focus").size(), 1u);
    f->InputEnd();
    EXPECT_FALSE(f->isFocused());
    EXPECT_TRUE(box(f)->only("release").empty()) << "the host ended input itself";
    f->requestFocus();
    f->releaseFocus();
    EXPECT_FALSE(f->isFocused());
    EXPECT_EQ(box(f)->only("release").size(), 1u);
    f->setVisible(0);
    f->setVisible(1);
    EXPECT_EQ(box(f)->only("visible"), (std::vector<std::string>{"visible 0", "visible 1"}));
    _wstring* t = string_create4("abc");
    f->setText(t);
    _wstring* back = f->getText();
    EXPECT_TRUE(string_equals(back, t));
    object_free(reinterpret_cast<_object*>(t));
    object_free(reinterpret_cast<_object*>(back));
    f->setMaxLength(12);
    EXPECT_EQ(box(f)->only("max"), std::vector<std::string>{"max 12"});
}

// The real host box without a host: finishing input is posted from a host
// thread and reaches the last focused field on the loop thread only, and
// never a field that is gone.
TEST_F(TextFieldTest, FinishInputFromAHostThread) {
    GTextField::setHostBoxMaker(nullptr);
    g_hostUiServices.textFieldInputEnd = GTextField::inputEndOf;
    UI::GVMCanvasUnit* u = unit(p_, 0, 0, 100, 100);
    GTextField* f = GTextField::create(p_, array(UI::kWidgetDataLength), nullptr, 0);
    UI::GGui::registerWidget(p_, f);
    u->add(f, -1);
    f->requestFocus();
    ASSERT_TRUE(f->isFocused());
    auto post = [] {
        bool posted = false;
        std::thread host([&] {
            HostNotification n;
            n.kind = kHostInputFinished;
            posted = host_notify_post(n);
        });
        host.join();
        return posted;
    };
    ASSERT_TRUE(post());
    EXPECT_TRUE(f->isFocused()) << "nothing happens before the loop's dispatch";
    host_notify_dispatch();
    EXPECT_FALSE(f->isFocused());

    f->requestFocus();
    UI::GGui::unregisterWidget(p_, f);
    // The focus events still hold the field until the script pulls them.
    while (UI::GEvent* e = GTL_guiPumpEvent(p_))
        GObject::free(e);
    EXPECT_EQ(f->GetRef(), 1);
    GObject::free(f);
    EXPECT_EQ(CAndroidTextField::focusedTextField(), nullptr);
    ASSERT_TRUE(post());
    host_notify_dispatch();
}

TEST_F(TextFieldTest, WebWidgetLeavesTheGuiWhenItsFormCloses) {
    g_hostUiServices.unregisterWidget = [](void* program, void* widget) {
        return UI::GGui::unregisterWidget(static_cast<_GTL*>(program), static_cast<UI::GWidget*>(widget));
    };
    int before = p_->widgetIds->count();
    UI::GWeb* web = UI::GWeb::create(p_, array(UI::kWidgetDataLength), nullptr, nullptr);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->vm(UI::kWdType), UI::GWidget::kWebView);
    UI::GGui::registerWidget(p_, web);
    web->setBound(1, 2, 3, 4);
    EXPECT_EQ(web->getWidth(), 0) << "the host places the page";
    web->setVisible(0);
    EXPECT_EQ(web->isLoading(), 0);
    _wstring* url = string_create4("http://example.invalid/");
    web->loadURL(url, 0, nullptr);
    object_free(reinterpret_cast<_object*>(url));
    GObject::free(web);
    EXPECT_EQ(p_->widgetIds->count(), before + 1);
    Form::NotifyResumeUI();
    EXPECT_EQ(p_->widgetIds->count(), before) << "closed with status 0: unregistered";
    Form::NotifyResumeUI();

    // A widget destroyed before its form closes is not reached.
    web = UI::GWeb::create(p_, array(UI::kWidgetDataLength), nullptr, nullptr);
    web->loadURL(nullptr, 0, nullptr);
    GObject::free(web);
    Form::NotifyResumeUI();
    EXPECT_EQ(p_->widgetIds->count(), before);
}

}  // namespace
