// The GUI's input queue, guarded by its own lock (see the header).
#include "ui/ginputmanager.h"

#include "ui/gutility.h"
#include "ui/gvector.h"

namespace UI {

namespace {

// Flattens an input to plain numbers: a key gives its key code and modifier, a touch its x and y.
// The type test decides the downcast; an input of neither kind keeps 0 and 0.
GInputManager::Value value_of(const GInput* in) {
    GInputManager::Value v{in->getInputType(), 0, 0};
    if (GUtility::isKeyInput(in)) {
        auto* k = static_cast<const GKeyInput*>(in);
        v.a = k->getKeyInputKeyCode();
        v.b = k->getKeyInputModifierCode();
    } else if (GUtility::isTouchInput(in)) {
        GPoint p = static_cast<const GTouchInput*>(in)->getTouchInputPosition();
        v.a = p.x;
        v.b = p.y;
    }
    return v;
}

}  // namespace

GInputManager::GInputManager() : queue_(new GVector(20, GVector::kObjects)) {}

GInputManager::~GInputManager() {
    count = kDestroying;
    clearInputQueue();
    GObject::free(queue_);
    queue_ = nullptr;
}

// The type picks the class, so a value from value_of turns back into an equal input: {0x90, 12,
// 30} becomes a touch press at 12, 30.
GInput* GInputManager::makeInput(const Value& v) {
    switch (v.type) {
    case kInputKeyDown:
    case kInputKeyUp:
        return new GKeyInput(v.type, v.a, v.b);
    case kInputTouchPress:
    case kInputTouchRelease:
    case kInputTouchDrag:
    case kInputTouchCancel:
        return new GTouchInput(v.type, v.a, v.b);
    default:
        return nullptr;
    }
}

// The caller must hold lock_. The mutex is not recursive, so this must not call a method that
// locks, such as getInputSize. With 256 inputs queued, the one at index 0 makes way for the new
// one.
void GInputManager::pushLocked(GInput* in) {
    if (queue_->getSize() >= kQueueCap)
        queue_->removeByIndex(0);
    queue_->add(in);
}

void GInputManager::gatherInput(int type, int a, int b) {
    GInput* in = makeInput(Value{type, a, b});
    if (!in)
        return;
    // The creator's reference goes under the lock too: once queued, the
    // count is the queue's, and the tick may be clearing it.
    std::lock_guard<std::mutex> hold(lock_);
    pushLocked(in);
    GObject::free(in);
}

// The queue keeps a copy: the caller's object stays the caller's alone.
void GInputManager::pushInput(GInput* in) {
    if (!in)
        return;
    // The copy is made before the lock is taken, as it reads only the caller's object. A type that
    // makeInput does not know gives null, and nothing is queued.
    GInput* copy = makeInput(value_of(in));
    if (!copy)
        return;
    std::lock_guard<std::mutex> hold(lock_);
    pushLocked(copy);
    GObject::free(copy);
}

int GInputManager::getInputSize() {
    std::lock_guard<std::mutex> hold(lock_);
    return queue_->getSize();
}

bool GInputManager::isInputQueueEmpty() { return getInputSize() == 0; }

GInput* GInputManager::getInputByIndex(int index) {
    std::lock_guard<std::mutex> hold(lock_);
    // The queued object is only read, and only under the lock; the caller gets a separate object
    // with a count of its own.
    auto* in = static_cast<GInput*>(queue_->objectAtNR(index));
    return in ? makeInput(value_of(in)) : nullptr;
}

GInput* GInputManager::dequeueInput() {
    std::lock_guard<std::mutex> hold(lock_);
    // Fetched before the removal, since index 0 names the next input afterwards.
    auto* in = static_cast<GInput*>(queue_->getObjectByIndex(0));
    if (in)
        queue_->removeByIndex(0);
    return in;
}

void GInputManager::clearInputQueue() {
    std::lock_guard<std::mutex> hold(lock_);
    queue_->clear();
}

std::vector<GInputManager::Value> GInputManager::snapshot() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<Value> out;
    out.reserve(static_cast<size_t>(queue_->getSize()));
    for (int i = 0; i < queue_->getSize(); ++i)
        out.push_back(value_of(static_cast<GInput*>(queue_->objectAtNR(i))));
    return out;
}

}  // namespace UI
