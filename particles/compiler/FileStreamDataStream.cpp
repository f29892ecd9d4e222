// Data stream over a standard file stream: reading through the input side,
// writing through the input/output stream when there is one.
#include "particles/compiler/FileStreamDataStream.h"

// Adapts a standard file stream to the DataStream calls. One stream object is held through two
// pointers: mpInStream for reading and moving, and either mpFStreamRO or mpFStream for its
// concrete type, which decides write access and how it is closed and deleted. The constructors
// first settle the size, by measuring or from the argument, then the access flags. Moves clear the
// stream's error state first, because a standard stream refuses to seek or tell while it is
// failed.
FileStreamDataStream::FileStreamDataStream(std::ifstream* s, bool freeOnClose)
    : mpInStream(s), mpFStreamRO(s), mpFStream(nullptr), mFreeOnClose(freeOnClose) {
    measure();
    determineAccess();
}

FileStreamDataStream::FileStreamDataStream(const std::string& name, std::ifstream* s, bool freeOnClose)
    : DataStream(name), mpInStream(s), mpFStreamRO(s), mpFStream(nullptr), mFreeOnClose(freeOnClose) {
    measure();
    determineAccess();
}

FileStreamDataStream::FileStreamDataStream(const std::string& name, std::ifstream* s, uint32_t size,
                                           bool freeOnClose)
    : DataStream(name), mpInStream(s), mpFStreamRO(s), mpFStream(nullptr), mFreeOnClose(freeOnClose) {
    // The caller's size is taken as it is and the stream is not moved, so reading starts wherever
    // the stream stands; the measuring constructors rewind it to the beginning.
    mSize = size;
    determineAccess();
}

FileStreamDataStream::FileStreamDataStream(std::fstream* s, bool freeOnClose)
    : mpInStream(s), mpFStreamRO(nullptr), mpFStream(s), mFreeOnClose(freeOnClose) {
    measure();
    determineAccess();
}

FileStreamDataStream::FileStreamDataStream(const std::string& name, std::fstream* s, bool freeOnClose)
    : DataStream(name), mpInStream(s), mpFStreamRO(nullptr), mpFStream(s), mFreeOnClose(freeOnClose) {
    measure();
    determineAccess();
}

FileStreamDataStream::FileStreamDataStream(const std::string& name, std::fstream* s, uint32_t size,
                                           bool freeOnClose)
    : DataStream(name), mpInStream(s), mpFStreamRO(nullptr), mpFStream(s), mFreeOnClose(freeOnClose) {
    mSize = size;
    determineAccess();
}

FileStreamDataStream::~FileStreamDataStream() { closeStreams(); }

void FileStreamDataStream::measure() {
    if (!mpInStream) return;
    mpInStream->seekg(0, std::ios_base::end);
    std::streamoff end = mpInStream->tellg();
    mSize = end < 0 ? 0 : static_cast<uint32_t>(end);
    mpInStream->seekg(0, std::ios_base::beg);
}

void FileStreamDataStream::determineAccess() {
    // Starts from zero so that the mode set by the base constructor is replaced, not added to.
    mAccess = 0;
    if (mpInStream) mAccess |= READ;
    if (mpFStream) mAccess |= WRITE;
}

uint32_t FileStreamDataStream::read(void* buf, uint32_t count) {
    if (!mpInStream) return 0;
    mpInStream->read(static_cast<char*>(buf), static_cast<std::streamsize>(count));
    return static_cast<uint32_t>(mpInStream->gcount());
}

uint32_t FileStreamDataStream::write(const void* buf, uint32_t count) {
    // The pointer test still matters after a freeing close: mAccess keeps its WRITE bit then, but
    // mpFStream is null.
    if (!isWriteable() || !mpFStream) return 0;
    mpFStream->write(static_cast<const char*>(buf), static_cast<std::streamsize>(count));
    return count;
}

// Needs room for maxCount + 1 bytes in buf, because the terminating zero comes on top. With
// "ab\r\n" and maxCount 10, getline extracts 4 bytes, the delimiter is taken off to leave 3, the
// carriage return is cut, and the result is 2 with "ab" in buf.
uint32_t FileStreamDataStream::readLine(char* buf, uint32_t maxCount, const std::string& delim) {
    if (!mpInStream || !buf) return 0;
    if (delim.empty()) {
        // No delimiter to stop at: the caller error reads nothing.
        buf[0] = '\0';
        return 0;
    }
    bool trimCR = delim[0] == '\n';
    mpInStream->getline(buf, static_cast<std::streamsize>(maxCount) + 1, delim[0]);
    uint32_t ret = static_cast<uint32_t>(mpInStream->gcount());
    if (mpInStream->eof()) {
        // no delimiter was extracted
    } else if (!mpInStream->fail()) {
        if (ret > 0) --ret;  // the delimiter was counted
    } else if (ret == maxCount) {
        // The line is longer than maxCount: clear the state so that the next
        // call continues it.
        mpInStream->clear();
    }
    if (trimCR && ret > 0 && buf[ret - 1] == '\r') {
        --ret;
        buf[ret] = '\0';
    }
    return ret;
}

void FileStreamDataStream::skip(int32_t count) {
    if (!mpInStream) return;
    if (mpInStream->eof()) {
        // After the end was hit the position is unknown: count back from the end.
        mpInStream->clear();
        mpInStream->seekg(0, std::ios_base::end);
    }
    // A failed state would make seekg do nothing. After a read past the end of a 100-byte file,
    // skip(-10) ends at position 90.
    mpInStream->clear();
    mpInStream->seekg(static_cast<std::streamoff>(count), std::ios_base::cur);
}

void FileStreamDataStream::seek(uint32_t pos) {
    if (!mpInStream) return;
    mpInStream->clear();
    mpInStream->seekg(static_cast<std::streamoff>(pos), std::ios_base::beg);
}

uint32_t FileStreamDataStream::tell() const {
    if (!mpInStream) return 0xFFFFFFFFu;
    // tellg gives -1 on a stream whose last read ran past the end, so the state is cleared before
    // asking.
    mpInStream->clear();
    std::streamoff p = mpInStream->tellg();
    return p < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(p);
}

bool FileStreamDataStream::eof() const { return !mpInStream || mpInStream->eof(); }

void FileStreamDataStream::close() { closeStreams(); }

void FileStreamDataStream::closeStreams() {
    if (!mpInStream) return;
    if (mpFStreamRO) mpFStreamRO->close();
    if (mpFStream) {
        mpFStream->flush();
        mpFStream->close();
    }
    // mpInStream is an alias of one of the other two pointers and is not deleted itself. Nulling
    // it makes the destructor's second call return at once after a close.
    if (mFreeOnClose) {
        delete mpFStreamRO;
        delete mpFStream;
        mpInStream = nullptr;
        mpFStreamRO = nullptr;
        mpFStream = nullptr;
    }
}
