// Static text utilities of the toolkit: type tests of inputs and events by
// their family bit, text metrics in the GUI's font, and aligned drawing of
// plain, outlined, marked-up and wrapped text.
#pragma once

#include "ui/grect.h"

struct _graphic;
struct _wstring;

namespace UI {

class GEvent;
class GInput;

// Alignment codes: horizontal 1 centre, 8 right, other left; vertical 2
// centre, 32 bottom, other top.
enum E_LayoutAlignment {
    kAlignHCenter = 1,
    kAlignVCenter = 2,
    kAlignLeft = 4,
    kAlignRight = 8,
    kAlignTop = 16,
    kAlignBottom = 32,
};

class GUtility {
public:
    static bool isTouchInput(const GInput* input);
    static bool isKeyInput(const GInput* input);
    static bool isTouchEvent(const GEvent* event);
    static bool isKeyEvent(const GEvent* event);
    static bool isFocusEvent(const GEvent* event);
    static bool isActionEvent(const GEvent* event);

    static int getFontHeight();
    static int getStringWidth(_wstring* text);
    static int get3DStrWidth(_wstring* text);
    static int get3DStrHeight();
    // Moves the rectangle's start point to where the text is drawn.
    static void getStringPosWithAlignment(_graphic* graphic, GRect* rect, _wstring* text, uint8_t outlined,
                                          int horizontal, int vertical);
    static void drawString(_graphic* graphic, _wstring* text, GRect* rect, int horizontal, int vertical);
    static void draw3Dstring(_graphic* graphic, _wstring* text, GRect* rect, int colour, int outline,
                             int horizontal, int vertical);
    static void drawMixedText(_graphic* graphic, _wstring* text, GRect* rect, int colour, int outline,
                              uint8_t outlined, int horizontal, int vertical);
    static void drawTextWithWidth(_graphic* graphic, _wstring* text, GRect* rect, int width, int horizontal,
                                  int vertical);
    // One line of marked-up text: the font height, or with embedded images
    // the tallest image frame up to 50.
    static int getMixedStrPreferedHeight(_wstring* text, uint8_t unused);
};

}  // namespace UI
