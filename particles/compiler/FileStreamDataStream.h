// FileStreamDataStream: a data stream over a standard input file stream, or
// over an input/output file stream for reading and writing. The stream object
// is used as given; with freeOnClose it is deleted on close.
#pragma once

#include <fstream>
#include <istream>

#include "particles/compiler/DataStream.h"

class FileStreamDataStream : public DataStream {
public:
    explicit FileStreamDataStream(std::ifstream* s, bool freeOnClose = true);
    FileStreamDataStream(const std::string& name, std::ifstream* s, bool freeOnClose = true);
    FileStreamDataStream(const std::string& name, std::ifstream* s, uint32_t size, bool freeOnClose = true);
    explicit FileStreamDataStream(std::fstream* s, bool freeOnClose = true);
    FileStreamDataStream(const std::string& name, std::fstream* s, bool freeOnClose = true);
    FileStreamDataStream(const std::string& name, std::fstream* s, uint32_t size, bool freeOnClose = true);
    ~FileStreamDataStream() override;

    uint32_t read(void* buf, uint32_t count) override;
    uint32_t write(const void* buf, uint32_t count) override;
    // Stops at the first byte of delim only (delim must not be empty).
    uint32_t readLine(char* buf, uint32_t maxCount, const std::string& delim = "\n") override;
    void skip(int32_t count) override;
    void seek(uint32_t pos) override;
    uint32_t tell() const override;
    bool eof() const override;
    void close() override;

private:
    void measure();
    void determineAccess();
    void closeStreams();

    std::istream* mpInStream;
    std::ifstream* mpFStreamRO;
    std::fstream* mpFStream;
    bool mFreeOnClose;
};
