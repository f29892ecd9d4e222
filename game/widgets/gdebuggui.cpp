// The widget name test of the toolkit's debugging aid.
#include "game/widgets/gdebuggui.h"

#include "lib/ref.h"
#include "lib/string.h"
#include "ui/gwidget.h"

namespace UI {

GDebugGui::GDebugGui() = default;
GDebugGui::~GDebugGui() = default;

int GDebugGui::compareWidgetName(GWidget* widget, const char* text) {
    if (!widget || !text)
        return 0;
    Ref<_wstring> name(widget->getWidgetName());
    Ref<_wstring> wanted(string_create4(text));
    return name && wanted && string_equals(name.get(), wanted.get()) ? 1 : 0;
}

}  // namespace UI
