// The queue of raw key and touch inputs of the GUI. The game main object
// appends one per host key or touch while some UI program has a canvas
// unit; the top UI program offers them to its canvas units each tick; the
// program manager empties the queue at the end of every cycle that runs
// the programs.
//
// The queue may be filled from a host thread while the tick reads it, so
// every operation takes the manager's lock, and the tick takes a snapshot
// of the values (snapshot) instead of holding queued inputs: the inputs'
// counts are plain and must not be shared across threads.
#pragma once

#include <mutex>
#include <vector>

#include "ui/ginput.h"

namespace UI {

class GVector;

class GInputManager : public GObject {
public:
    // The most inputs kept between two ticks; the oldest goes first.
    static constexpr int kQueueCap = 256;

    struct Value {
        int type;
        int a;
        int b;
    };

    GInputManager();
    ~GInputManager() override;

    // Types 9 and 10 queue a key input (a key, b modifier), 0x90, 0xA0,
    // 0xB0 and 0xD0 a touch input (a x, b y); others are ignored.
    void gatherInput(int type, int a, int b);
    // Queues a copy of the input.
    void pushInput(GInput* input);
    int getInputSize();
    bool isInputQueueEmpty();
    // A new input with the values of the queued one (the queue keeps its
    // own), null out of range.
    GInput* getInputByIndex(int index);
    // The oldest input; the caller owns it. Null when empty.
    GInput* dequeueInput();
    void clearInputQueue();
    // The queued inputs' values, oldest first.
    std::vector<Value> snapshot();

    // An input made from a snapshot value (count 1), null for other types.
    static GInput* makeInput(const Value& value);

private:
    void pushLocked(GInput* input);

    std::mutex lock_;
    GVector* queue_;
};

}  // namespace UI
