// MemoryDataStream: a data stream over one block of memory, either given by
// the caller, newly allocated, or a copy of another stream's content.
#pragma once

#include "particles/compiler/DataStream.h"

// Reads and writes a fixed block of memory through three pointers: the block's start, the current
// position and the end of the valid bytes, with start <= position <= end. The constructors differ
// in where the block comes from, and the read-only flag only sets the access mode. Copying from
// another stream happens in full during construction, so the source is not needed afterwards.
class MemoryDataStream : public DataStream {
public:
    // A given block is not freed by default, unlike the ones allocated here. With freeOnClose it
    // goes to std::free, so it must come from malloc.
    MemoryDataStream(void* pMem, uint32_t size, bool freeOnClose = false, bool readOnly = false);
    MemoryDataStream(const std::string& name, void* pMem, uint32_t size, bool freeOnClose = false,
                     bool readOnly = false);
    explicit MemoryDataStream(uint32_t size, bool freeOnClose = true, bool readOnly = false);
    MemoryDataStream(const std::string& name, uint32_t size, bool freeOnClose = true, bool readOnly = false);
    explicit MemoryDataStream(DataStream& sourceStream, bool freeOnClose = true, bool readOnly = false);
    explicit MemoryDataStream(DataStreamPtr& sourceStream, bool freeOnClose = true, bool readOnly = false);
    MemoryDataStream(const std::string& name, DataStream& sourceStream, bool freeOnClose = true,
                     bool readOnly = false);
    MemoryDataStream(const std::string& name, const DataStreamPtr& sourceStream, bool freeOnClose = true,
                     bool readOnly = false);
    ~MemoryDataStream() override;

    // Null after a close that freed the block, so a pointer fetched earlier must not be used past
    // that point.
    uint8_t* getPtr() { return mData; }
    uint8_t* getCurrentPtr() { return mPos; }

    uint32_t read(void* buf, uint32_t count) override;
    uint32_t write(const void* buf, uint32_t count) override;
    uint32_t readLine(char* buf, uint32_t maxCount, const std::string& delim = "\n") override;
    uint32_t skipLine(const std::string& delim = "\n") override;
    void skip(int32_t count) override;
    void seek(uint32_t pos) override;
    uint32_t tell() const override;
    bool eof() const override;
    void close() override;

    void setFreeOnClose(bool free) { mFreeOnClose = free; }

private:
    void useBlock(void* pMem, uint32_t size, bool freeOnClose);
    void copyFrom(DataStream& source, bool freeOnClose);
    void closeBlock();

    uint8_t* mData;
    uint8_t* mPos;
    uint8_t* mEnd;
    bool mFreeOnClose;
};
