// Any: holds at most one owned value of any copyable type; an abstract node's
// context slot, where translators find the run-time object an object stands
// for.
#pragma once

#include <typeinfo>

class Any {
public:
    Any() : mContent(nullptr) {}
    template <typename T>
    Any(const T& value) : mContent(new Holder<T>(value)) {}
    Any(const Any& other) : mContent(other.mContent ? other.mContent->clone() : nullptr) {}
    virtual ~Any() { destroy(); }

    Any& operator=(const Any& rhs) {
        if (this != &rhs) {
            Placeholder* copy = rhs.mContent ? rhs.mContent->clone() : nullptr;
            destroy();
            mContent = copy;
        }
        return *this;
    }
    template <typename T>
    Any& operator=(const T& value) {
        Placeholder* copy = new Holder<T>(value);
        destroy();
        mContent = copy;
        return *this;
    }

    bool isEmpty() const { return mContent == nullptr; }
    const std::type_info& getType() const { return mContent ? mContent->getType() : typeid(void); }
    void destroy() {
        delete mContent;
        mContent = nullptr;
    }

    // The held value when it is exactly of type T, else null.
    template <typename T>
    T* get() {
        return (mContent && mContent->getType() == typeid(T)) ? &static_cast<Holder<T>*>(mContent)->held : nullptr;
    }

private:
    class Placeholder {
    public:
        virtual ~Placeholder() {}
        virtual const std::type_info& getType() const = 0;
        virtual Placeholder* clone() const = 0;
    };
    template <typename T>
    class Holder : public Placeholder {
    public:
        explicit Holder(const T& value) : held(value) {}
        const std::type_info& getType() const override { return typeid(T); }
        Placeholder* clone() const override { return new Holder(held); }
        T held;
    };

    Placeholder* mContent;
};
