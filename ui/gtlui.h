// A UI program's side of the toolkit: its widget table, canvas units, event
// queue and per-phase callback lists, the phases that run the widgets'
// script callbacks, the input offer and the event drain. The program
// manager reaches these through its UI services table (ui_program_services).
#pragma once

#include "kavro/programs/gtlservices.h"

struct _GTL;

namespace UI {
class GEvent;
class GTheme;
class GWidget;
}  // namespace UI

// Enters a registered widget into the program's tables; a canvas unit also
// joins the canvas list and gets empty callback lists.
void GTL_addWidget(_GTL* program, UI::GWidget* widget);
// Runs the widget's destroy callback once and takes it out of the tables;
// 1 when the widget was in the program's table.
int GTL_removeWidget(_GTL* program, UI::GWidget* widget);
// The widget whose data array the handle names, when this program
// registered it; a new reference or null.
UI::GWidget* GTL_getWidgetByVmaddr(_GTL* program, int handle);
// Queues an event on a UI program (a reference is kept); other kinds and
// destroyed programs drop it.
void GTL_guiPushEvent(_GTL* program, UI::GEvent* event);
// The oldest queued event (the caller owns it), or null.
UI::GEvent* GTL_guiPumpEvent(_GTL* program);
// Index of the lowest canvas unit the UI cycle offers inputs to: the
// topmost visible modal one, else 0; -1 without canvas units.
int GTL_findStartCanvasunitIndex(_GTL* program);

// Every registered widget of the program takes the theme's implementation
// for its type code, or none for a null theme.
void GTL_applyTheme(_GTL* program, UI::GTheme* theme);

// The table the program manager is given.
GtlUiServices ui_program_services();
