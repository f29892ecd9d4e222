// A stand-in for the host's edit box: it records what the text field asks
// of it, one short line per call, and keeps the text it was given.
#pragma once

#include <string>
#include <vector>

#include "cpci/host/hosttextfield.h"
#include "lib/object.h"
#include "lib/string.h"
#include "ui/gtextfield.h"

namespace ui_test {

// Plays the host's edit box for a text field under test. make builds a box and lists it in made,
// where a test finds the one its field received; calls then holds what the field asked for, oldest
// first, and only picks out calls by prefix. The box owns the string in text, while getText hands
// its caller another one.
class FakeTextBox : public CTextFieldEx {
public:
    static inline std::vector<FakeTextBox*> made;
    static CTextFieldEx* make(int kind, UI::GTextField* owner) {
        auto* box = new FakeTextBox(kind, owner);
        made.push_back(box);
        return box;
    }

    FakeTextBox(int kind, UI::GTextField* owner) : kind(kind), owner(owner) {}
    ~FakeTextBox() override {
        object_free(reinterpret_cast<_object*>(text));
        // The slot is set to null, not erased, so the indexes of other boxes stay the same and a
        // test can see that this one is gone.
        for (auto& m : made)
            if (m == this)
                m = nullptr;
    }
    void setBound(int x, int y, int w, int h) override {
        log("bound " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
            std::to_string(h));
    }
    void setText(_wstring* t) override {
        object_free(reinterpret_cast<_object*>(text));
        // A null t leaves no text, which getText reports as an empty string.
        text = t ? string_create1(t) : nullptr;
        log("text");
    }
    _wstring* getText() override { return text ? string_create1(text) : string_create4(""); }
    void requestFocus() override { log("focus"); }
    void releaseFocus() override { log("release"); }
    void setVisible(uint8_t v) override { log("visible " + std::to_string(v)); }
    void setMaxLength(int n) override { log("max " + std::to_string(n)); }
    int getEditID() override { return 1; }
    void setTextColor(int) override {}
    int getTextColor() override { return 0; }
    void setOption(_wstring*, _object*) override { log("option"); }
    _object* getOption(_wstring* name) override {
        // Just a password box answers this one option, with 1; any other kind or name gets null.
        if (kind == UI::GTextField::kPasswordBox && string_equals_with_char(name, "IsSecureTextEntry"))
            return reinterpret_cast<_object*>(integer_create(1));
        return nullptr;
    }

    // The calls starting with a word.
    std::vector<std::string> only(const std::string& word) const {
        std::vector<std::string> out;
        // A prefix test: "max" finds "max 20", and an empty word matches every call.
        for (const std::string& c : calls)
            if (c.rfind(word, 0) == 0)
                out.push_back(c);
        return out;
    }

    int kind;
    UI::GTextField* owner;
    _wstring* text = nullptr;
    std::vector<std::string> calls;

private:
    void log(const std::string& s) { calls.push_back(s); }
};

}  // namespace ui_test
