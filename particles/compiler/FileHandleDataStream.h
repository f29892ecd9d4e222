// FileHandleDataStream: a data stream over a stdio FILE handle, which it owns
// and closes.
#pragma once

#include <cstdio>

#include "particles/compiler/DataStream.h"

// Puts a stdio handle behind the DataStream interface; close and the destructor share one release
// step, so closing early and destroying later is allowed.
class FileHandleDataStream : public DataStream {
public:
    explicit FileHandleDataStream(FILE* handle, uint16_t accessMode = READ);
    FileHandleDataStream(const std::string& name, FILE* handle, uint16_t accessMode = READ);
    ~FileHandleDataStream() override;

    uint32_t read(void* buf, uint32_t count) override;
    uint32_t write(const void* buf, uint32_t count) override;
    void skip(int32_t count) override;
    void seek(uint32_t pos) override;
    uint32_t tell() const override;
    // Turns true after a read has run into the end, not when the position merely reaches it.
    bool eof() const override;
    void close() override;

private:
    void measure();
    void closeHandle();

    FILE* mFileHandle;
};
