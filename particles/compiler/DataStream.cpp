// The generic line and whole-text readers of every data stream, written in
// terms of the stream's own read, skip and seek.
#include "particles/compiler/DataStream.h"

#include <cstdlib>
#include <cstring>

#include "particles/params/StringUtil.h"

uint32_t DataStream::write(const void*, uint32_t) { return 0; }

uint32_t DataStream::readLine(char* buf, uint32_t maxCount, const std::string& delim) {
    bool trimCR = delim.find('\n') != std::string::npos;
    char tmp[kChunk + 1];
    uint32_t total = 0;
    while (total < maxCount) {
        uint32_t want = maxCount - total < kChunk ? maxCount - total : kChunk;
        uint32_t n = read(tmp, want);
        if (n == 0) {
            // End of the stream: the line ends without the carriage-return rule.
            if (buf) buf[total] = '\0';
            return total;
        }
        if (n > kChunk) n = kChunk;  // a misbehaving read never overruns tmp
        tmp[n] = '\0';
        // A zero byte in the chunk ends the span search like a delimiter.
        size_t pos = std::strcspn(tmp, delim.c_str());
        if (pos < n) {
            skip(static_cast<int32_t>(pos) + 1 - static_cast<int32_t>(n));
            if (buf) std::memcpy(buf + total, tmp, pos);
            total += static_cast<uint32_t>(pos);
            if (trimCR && total > 0 && buf && buf[total - 1] == '\r') --total;
            if (buf) buf[total] = '\0';
            return total;
        }
        if (buf) std::memcpy(buf + total, tmp, n);
        total += n;
    }
    if (buf) buf[total] = '\0';
    return total;
}

std::string DataStream::getLine(bool trimAfter) {
    char tmp[kChunk + 1];
    std::string ret;
    uint32_t n;
    while ((n = read(tmp, kChunk)) != 0) {
        if (n > kChunk) n = kChunk;
        tmp[n] = '\0';
        char* p = std::strchr(tmp, '\n');
        if (p) {
            skip(static_cast<int32_t>(p + 1 - tmp) - static_cast<int32_t>(n));
            *p = '\0';
            ret.append(tmp);
            if (!ret.empty() && ret[ret.size() - 1] == '\r') ret.erase(ret.size() - 1);
            break;
        }
        ret.append(tmp);  // up to the first zero byte of the chunk
    }
    if (trimAfter) StringUtil::trim(ret);
    return ret;
}

std::string DataStream::getAsString() {
    // The scratch block follows the stream's size, but a huge size is only a
    // reason to read in more rounds, not to allocate more.
    const uint32_t kMaxBlock = 1u << 20;
    uint32_t block = mSize == 0 ? 4096 : (mSize > kMaxBlock ? kMaxBlock : mSize);
    char* scratch = static_cast<char*>(std::malloc(block));
    std::string ret;
    if (!scratch) return ret;
    seek(0);
    while (!eof()) {
        uint32_t n = read(scratch, block);
        // A stream that delivers nothing yet never reports its end (a failed
        // file, a closed stream) must not keep this loop turning.
        if (n == 0) break;
        if (n > block) n = block;
        ret.append(scratch, n);
    }
    std::free(scratch);
    return ret;
}

uint32_t DataStream::skipLine(const std::string& delim) {
    char tmp[kChunk + 1];
    uint32_t total = 0;
    uint32_t n;
    while ((n = read(tmp, kChunk)) != 0) {
        if (n > kChunk) n = kChunk;
        tmp[n] = '\0';
        size_t pos = std::strcspn(tmp, delim.c_str());
        if (pos < n) {
            skip(static_cast<int32_t>(pos) + 1 - static_cast<int32_t>(n));
            total += static_cast<uint32_t>(pos) + 1;
            return total;
        }
        total += n;
    }
    return total;
}
