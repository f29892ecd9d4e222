// DataStream: the readable/writable byte stream through which the script
// compiler receives its text. The base class implements line reading, line
// skipping and whole-text reading in terms of read and skip; the memory and
// file classes override what they can do faster.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "particles/compiler/SharedPtr.h"

class DataStream {
public:
    enum AccessMode { READ = 1, WRITE = 2 };

    explicit DataStream(uint16_t accessMode = READ) : mSize(0), mAccess(accessMode) {}
    DataStream(const std::string& name, uint16_t accessMode = READ) : mName(name), mSize(0), mAccess(accessMode) {}

    const std::string& getName() const { return mName; }
    uint16_t getAccessMode() const { return mAccess; }
    uint32_t size() const { return mSize; }

    virtual bool isReadable() const { return (mAccess & READ) != 0; }
    virtual bool isWriteable() const { return (mAccess & WRITE) != 0; }
    virtual ~DataStream() {}

    virtual uint32_t read(void* buf, uint32_t count) = 0;
    virtual uint32_t write(const void* buf, uint32_t count);
    // Reads up to maxCount bytes into buf (which holds maxCount + 1) up to the
    // first byte found in delim; the delimiter is consumed, not stored, and
    // with a newline delimiter one trailing carriage return is dropped. A null
    // buf counts and skips without storing.
    virtual uint32_t readLine(char* buf, uint32_t maxCount, const std::string& delim = "\n");
    virtual std::string getLine(bool trimAfter = true);
    // The whole content from the start, whatever the position was.
    virtual std::string getAsString();
    virtual uint32_t skipLine(const std::string& delim = "\n");
    virtual void skip(int32_t count) = 0;
    virtual void seek(uint32_t pos) = 0;
    virtual uint32_t tell() const = 0;
    virtual bool eof() const = 0;
    virtual void close() = 0;

protected:
    std::string mName;
    uint32_t mSize;
    uint16_t mAccess;

    // The generic line operations read at most this many bytes per call and
    // step back after the delimiter, so at most one chunk is read past a line.
    static const uint32_t kChunk = 127;
};

typedef SharedPtr<DataStream> DataStreamPtr;
