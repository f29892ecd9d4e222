// Memory-backed data stream: reads, writes and line scans in place. The
// position is kept inside [start, end] by skip and seek, so no operation can
// touch memory outside the block.
#include "particles/compiler/MemoryDataStream.h"

#include <cstdlib>
#include <cstring>

namespace {
// The flags are combined as int, hence the cast back to the 16-bit mode the base constructor
// takes.
inline uint16_t modeOf(bool readOnly) {
    return static_cast<uint16_t>(readOnly ? DataStream::READ : (DataStream::READ | DataStream::WRITE));
}
}  // namespace

MemoryDataStream::MemoryDataStream(void* pMem, uint32_t size, bool freeOnClose, bool readOnly)
    : DataStream(modeOf(readOnly)) {
    useBlock(pMem, size, freeOnClose);
}

MemoryDataStream::MemoryDataStream(const std::string& name, void* pMem, uint32_t size, bool freeOnClose,
                                   bool readOnly)
    : DataStream(name, modeOf(readOnly)) {
    useBlock(pMem, size, freeOnClose);
}

MemoryDataStream::MemoryDataStream(uint32_t size, bool freeOnClose, bool readOnly) : DataStream(modeOf(readOnly)) {
    // malloc(0) may return null, which would look like a failed allocation; asking for one byte
    // keeps the two cases apart.
    void* block = std::malloc(size ? size : 1);
    // On a failed allocation the stream is simply empty: size 0, null pointers, and eof true from
    // the start.
    useBlock(block, block ? size : 0, freeOnClose);
}

MemoryDataStream::MemoryDataStream(const std::string& name, uint32_t size, bool freeOnClose, bool readOnly)
    : DataStream(name, modeOf(readOnly)) {
    void* block = std::malloc(size ? size : 1);
    useBlock(block, block ? size : 0, freeOnClose);
}

MemoryDataStream::MemoryDataStream(DataStream& sourceStream, bool freeOnClose, bool readOnly)
    : DataStream(modeOf(readOnly)) {
    copyFrom(sourceStream, freeOnClose);
}

MemoryDataStream::MemoryDataStream(DataStreamPtr& sourceStream, bool freeOnClose, bool readOnly)
    : DataStream(modeOf(readOnly)) {
    copyFrom(*sourceStream, freeOnClose);
}

MemoryDataStream::MemoryDataStream(const std::string& name, DataStream& sourceStream, bool freeOnClose,
                                   bool readOnly)
    : DataStream(name, modeOf(readOnly)) {
    copyFrom(sourceStream, freeOnClose);
}

MemoryDataStream::MemoryDataStream(const std::string& name, const DataStreamPtr& sourceStream, bool freeOnClose,
                                   bool readOnly)
    : DataStream(name, modeOf(readOnly)) {
    copyFrom(*sourceStream, freeOnClose);
}

MemoryDataStream::~MemoryDataStream() { closeBlock(); }

// A null block forces size 0 and three null pointers, so the distances between them are 0 and the
// other methods need no null test of their own.
void MemoryDataStream::useBlock(void* pMem, uint32_t size, bool freeOnClose) {
    mData = mPos = static_cast<uint8_t*>(pMem);
    mSize = mData ? size : 0;
    mEnd = mData ? mData + mSize : mData;
    mFreeOnClose = freeOnClose;
}

// Copies from the source's current position onwards and leaves the source advanced. A source that
// reports size 0 but is not at its end counts as one of unknown length.
void MemoryDataStream::copyFrom(DataStream& source, bool freeOnClose) {
    mFreeOnClose = freeOnClose;
    mSize = source.size();
    if (mSize == 0 && !source.eof()) {
        // A stream of unknown length: take its whole text.
        std::string text = source.getAsString();
        mSize = static_cast<uint32_t>(text.size());
        mData = static_cast<uint8_t*>(std::malloc(mSize ? mSize : 1));
        if (!mData) mSize = 0;
        if (mSize) std::memcpy(mData, text.data(), mSize);
        mPos = mData;
        mEnd = mData + mSize;
        return;
    }
    mData = static_cast<uint8_t*>(std::malloc(mSize ? mSize : 1));
    uint32_t got = 0;
    if (mData) {
        got = source.read(mData, mSize);
        // Keeps mEnd inside the allocation even if the source claims to have delivered more than
        // was asked for.
        if (got > mSize) got = mSize;
    } else {
        mSize = 0;
    }
    mPos = mData;
    // The end follows the bytes delivered, not mSize. A source of size 100 that delivers 60 gives
    // eof at 60, which keeps the uninitialised rest of the block out of reads.
    mEnd = mData + got;
}

uint32_t MemoryDataStream::read(void* buf, uint32_t count) {
    uint32_t left = static_cast<uint32_t>(mEnd - mPos);
    uint32_t cnt = count < left ? count : left;
    if (cnt == 0) return 0;
    std::memcpy(buf, mPos, cnt);
    mPos += cnt;
    return cnt;
}

// The block does not grow: with 10 bytes and the position at 8, writing 5 copies 2 and returns 2.
uint32_t MemoryDataStream::write(const void* buf, uint32_t count) {
    if (!isWriteable()) return 0;
    uint32_t left = static_cast<uint32_t>(mEnd - mPos);
    uint32_t cnt = count < left ? count : left;
    if (cnt == 0) return 0;
    std::memcpy(mPos, buf, cnt);
    mPos += cnt;
    return cnt;
}

// buf needs maxCount + 1 bytes for the terminating zero. From "ab\r\ncd" the first call stores
// "ab", drops the carriage return, returns 2 and leaves the position at "c". At the end of the
// block the remaining bytes are returned as a last line.
uint32_t MemoryDataStream::readLine(char* buf, uint32_t maxCount, const std::string& delim) {
    if (!buf) return DataStream::readLine(buf, maxCount, delim);  // count and skip only
    bool trimCR = delim.find('\n') != std::string::npos;
    uint32_t pos = 0;
    while (pos < maxCount && mPos < mEnd) {
        char c = static_cast<char>(*mPos);
        // The whole delimiter string, so a zero byte counts only when it is in it.
        if (delim.find(c) != std::string::npos) {
            ++mPos;
            if (trimCR && pos > 0 && buf[pos - 1] == '\r') --pos;
            buf[pos] = '\0';
            return pos;
        }
        buf[pos++] = c;
        ++mPos;
    }
    buf[pos] = '\0';
    return pos;
}

// The count includes the delimiter, since the position moves before the test: "ab\ncd" gives 3.
uint32_t MemoryDataStream::skipLine(const std::string& delim) {
    uint32_t pos = 0;
    while (mPos < mEnd) {
        char c = static_cast<char>(*mPos++);
        ++pos;
        if (delim.find(c) != std::string::npos) break;
    }
    return pos;
}

void MemoryDataStream::skip(int32_t count) {
    // Clamped to the block: a position outside it would let read and write
    // copy from or to foreign memory.
    int64_t at = static_cast<int64_t>(mPos - mData) + count;
    // Worked out in 64 bits so that a negative count or a large offset cannot wrap before the
    // clamping. In a block of 10 at position 8, skip(5) gives 10 and skip(-20) gives 0.
    int64_t len = static_cast<int64_t>(mEnd - mData);
    if (at < 0) at = 0;
    if (at > len) at = len;
    mPos = mData + at;
}

void MemoryDataStream::seek(uint32_t pos) {
    uint32_t len = static_cast<uint32_t>(mEnd - mData);
    // The end itself is a valid position; there eof is true and reads return 0.
    mPos = mData + (pos < len ? pos : len);
}

uint32_t MemoryDataStream::tell() const { return static_cast<uint32_t>(mPos - mData); }

bool MemoryDataStream::eof() const { return mPos >= mEnd; }

void MemoryDataStream::close() { closeBlock(); }

// A block that is not to be freed stays attached, so the stream remains readable after close. For
// a freed one the null mData makes a second call, such as the destructor's, do nothing.
void MemoryDataStream::closeBlock() {
    if (mFreeOnClose && mData) {
        std::free(mData);
        // The position and end go with the block: a read after close then
        // finds nothing instead of freed memory.
        mData = mPos = mEnd = nullptr;
    }
}
