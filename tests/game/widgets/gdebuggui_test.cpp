// The toolkit debugging aid's name test over real widgets.
#include "game/widgets/gdebuggui.h"

#include <gtest/gtest.h>

#include "lib/ref.h"
#include "lib/string.h"
#include "tests/ui/ui_fixture.h"

namespace {

// Adds nothing to the fixture; it gives the tests their own suite name.
class GDebugGuiTest : public UiTest {};

TEST_F(GDebugGuiTest, AWidgetMatchesOnlyItsExactName) {
    UI::GWidget* named = widget(nullptr, 0, 0, 10, 10);
    // The Ref takes over the new string's reference, and the widget adds its own when it is named.
    Ref<_wstring> name(string_create4("okButton"));
    named->setWidgetName(name.get());
    UI::GWidget* unnamed = widget(nullptr, 0, 0, 10, 10);
    struct Case {
        UI::GWidget* widget;
        const char* text;
        int expected;
    };
    // Letter case, a longer text and a mere beginning all fail to match. A widget without a name
    // does not match even the empty text.
    const Case cases[] = {
        {named, "okButton", 1}, {named, "okbutton", 0}, {named, "okButton2", 0}, {named, "ok", 0},
        {named, "", 0},         {named, nullptr, 0},    {unnamed, "", 0},        {unnamed, "okButton", 0},
        {nullptr, "okButton", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UI::GDebugGui::compareWidgetName(c.widget, c.text), c.expected)
            << (c.widget == named ? "named" : c.widget ? "unnamed" : "null") << " " << (c.text ? c.text : "null");
    // One reference is held by name and one by the widget; a comparison that kept its temporary
    // string's source would raise the count.
    EXPECT_EQ(name->head.count, 2) << "the widget's reference only: the test's strings are released";
    UI::GDebugGui gui;
}

}  // namespace
