// What the host forms, the web view and the native text fields need of the
// script program manager and the UI toolkit: the VM of the topmost UI
// program, unregistering a widget and ending a text widget's input. The
// toolkit fills these in when it starts; while a slot is empty the call
// gives its empty result.
#pragma once

struct _uivm;
namespace UI {
class GTextField;
}

struct HostUiServices {
    // The VM of the topmost loaded UI program as a new reference, or null.
    _uivm* (*topUiVm)();
    // Unregisters the widget from the GUI for its program; the removal result.
    int (*unregisterWidget)(void* program, void* widget);
    // UI::GTextField::InputEnd of the widget.
    void (*textFieldInputEnd)(UI::GTextField* widget);
};
extern HostUiServices g_hostUiServices;
