// Why a reader refused its input. Every reader of outside bytes reports the
// rule that refused through one of these, per call: the public entry point
// takes an optional Refusal*, opens a RefusalScope over it, and the reader's
// checks call refuse(), which logs the reason and keeps the first one. The
// scope is per thread, so readers on the loader and socket threads never see
// each other's reasons.
#pragma once

// The reason of a reader that ran out of memory.
constexpr const char* kOutOfMemory = "out of memory";

struct Refusal {
    const char* why = nullptr;  // a static text naming the rule; null: not refused
    bool refused() const { return why != nullptr; }
    // A reader that gave nothing for this refusal (or none) ran out of
    // memory rather than found its input bad: readers refuse bad input
    // with a rule, and want of memory as "out of memory" or not at all.
    bool outOfMemory() const;
};

// Routes refuse() on this thread into *into while it lives (null: only the
// log line). Scopes nest; the innermost receives.
class RefusalScope {
public:
    explicit RefusalScope(Refusal* into);
    ~RefusalScope();
    RefusalScope(const RefusalScope&) = delete;
    RefusalScope& operator=(const RefusalScope&) = delete;

private:
    Refusal* saved_;
};

// Logs "<reader>: <why>" as an error and keeps why in the innermost scope
// when it holds no reason yet. Always false, so a check reads
// `return refuse("png", "no image data");`.
bool refuse(const char* reader, const char* why);
// Keeps why as refuse() does, for a reader that writes its own, more
// detailed log line.
bool refuse_quietly(const char* why);
