// Singleton: the registered-instance pointer of the script compiler manager.
// The derived constructor registers itself (a cast of this in the base
// constructor would name an object not yet built); the destructor clears it.
#pragma once

template <typename T>
class Singleton {
public:
    Singleton() {}
    ~Singleton() { ms_Singleton = nullptr; }
    static T* getSingletonPtr() { return ms_Singleton; }

protected:
    static T* ms_Singleton;

private:
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;
};
