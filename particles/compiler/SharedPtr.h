// SharedPtr: the counted handle the script compiler shares its token lists,
// nodes, node lists, streams and errors through. The use count is a plain
// (non-atomic) integer allocated beside the object: the compiler runs on one
// thread.
#pragma once

#include <cstdlib>

enum SharedPtrFreeMethod {
    SPFM_DELETE = 0,    // destroyed through its (virtual) destructor
    SPFM_DELETE_T = 1,  // the same, for a plain object
    SPFM_FREE = 2       // a raw block from malloc: released without a destructor
};

template <class T>
class SharedPtr {
    template <class Y>
    friend class SharedPtr;

public:
    SharedPtr() : pRep(nullptr), pUseCount(nullptr), useFreeMethod(SPFM_DELETE) {}
    template <class Y>
    explicit SharedPtr(Y* rep, SharedPtrFreeMethod method = SPFM_DELETE)
        : pRep(rep), pUseCount(rep ? new unsigned int(1) : nullptr), useFreeMethod(method) {}
    SharedPtr(const SharedPtr& r) : pRep(r.pRep), pUseCount(r.pUseCount), useFreeMethod(r.useFreeMethod) {
        if (pUseCount) ++*pUseCount;
    }
    // From a handle of a derived class: both share one count.
    template <class Y>
    SharedPtr(const SharedPtr<Y>& r) : pRep(r.pRep), pUseCount(r.pUseCount), useFreeMethod(r.useFreeMethod) {
        if (pUseCount) ++*pUseCount;
    }
    virtual ~SharedPtr() { release(); }

    SharedPtr& operator=(const SharedPtr& r) {
        if (pRep == r.pRep) return *this;
        SharedPtr<T> tmp(r);  // copy first: r may be owned by what we release
        swap(tmp);
        return *this;
    }

    T& operator*() const { return *pRep; }
    T* operator->() const { return pRep; }
    T* get() const { return pRep; }
    bool isNull() const { return pRep == nullptr; }
    bool unique() const { return pUseCount && *pUseCount == 1; }
    unsigned int useCount() const { return pUseCount ? *pUseCount : 0; }
    SharedPtrFreeMethod freeMethod() const { return useFreeMethod; }

    // Drops this handle's use; the handle becomes null.
    void setNull() {
        if (pRep) {
            release();
            pRep = nullptr;
            pUseCount = nullptr;
        }
    }

protected:
    virtual void destroy() {
        if (useFreeMethod == SPFM_FREE)
            std::free(static_cast<void*>(pRep));
        else
            delete pRep;
        delete pUseCount;
    }
    virtual void swap(SharedPtr<T>& other) {
        T* rep = pRep;
        pRep = other.pRep;
        other.pRep = rep;
        unsigned int* count = pUseCount;
        pUseCount = other.pUseCount;
        other.pUseCount = count;
        SharedPtrFreeMethod method = useFreeMethod;
        useFreeMethod = other.useFreeMethod;
        other.useFreeMethod = method;
    }

private:
    void release() {
        if (pUseCount && --*pUseCount == 0) destroy();
        pRep = nullptr;
        pUseCount = nullptr;
    }

    T* pRep;
    unsigned int* pUseCount;
    SharedPtrFreeMethod useFreeMethod;
};

template <class T, class U>
inline bool operator==(const SharedPtr<T>& a, const SharedPtr<U>& b) { return a.get() == b.get(); }
template <class T, class U>
inline bool operator!=(const SharedPtr<T>& a, const SharedPtr<U>& b) { return a.get() != b.get(); }
