// Singleton: the registered-instance pattern of the script compiler manager;
// the constructor registers the object, the destructor clears the pointer.
#pragma once

template <typename T>
class Singleton {
public:
    Singleton() { ms_Singleton = static_cast<T*>(this); }
    ~Singleton() { ms_Singleton = nullptr; }
    static T* getSingletonPtr() { return ms_Singleton; }

protected:
    static T* ms_Singleton;

private:
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;
};
