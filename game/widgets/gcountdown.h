// What the clock label and the count label share: the countdown elements of
// their widget data and the rule that runs when the time is up.
#pragma once

namespace UI {

class GWidget;

enum ECountdownData {
    kCdEndTime = 55,
    kCdCallback = 56,
};

// A negative callback id keeps the label waiting silently; 0 clears the end
// time; a positive id runs the callback with the widget's data array, then
// hides the widget and clears the end time.
void countdown_expire(GWidget* widget);

}  // namespace UI
