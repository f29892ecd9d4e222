// A fixed-size array of counted UI object references, all null at first.
#pragma once

#include "ui/gobject.h"

namespace UI {

class GObjectArr : public GObject {
public:
    explicit GObjectArr(int size);
    ~GObjectArr() override;

    int getSize() const { return size_; }
    // A new reference; null out of range.
    GObject* get(int index) const;
    // Returns the object; an index out of range stores nothing.
    GObject* set(int index, GObject* object);

private:
    int32_t size_ = 0;
    GObject** items_ = nullptr;
};

}  // namespace UI
