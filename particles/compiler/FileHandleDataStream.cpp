// Data stream over a stdio handle: every move is the matching stdio call.
#include "particles/compiler/FileHandleDataStream.h"

// Passes each stream operation on to a stdio handle, so the position and the end-of-file flag live
// in the FILE and only the size is kept here. Both constructors measure the handle once. Closing
// nulls the handle, and later calls take their null branch: read and write give 0, skip and seek
// do nothing, tell gives 0xFFFFFFFF and eof is true.
FileHandleDataStream::FileHandleDataStream(FILE* handle, uint16_t accessMode)
    : DataStream(accessMode), mFileHandle(handle) {
    measure();
}

FileHandleDataStream::FileHandleDataStream(const std::string& name, FILE* handle, uint16_t accessMode)
    : DataStream(name, accessMode), mFileHandle(handle) {
    measure();
}

FileHandleDataStream::~FileHandleDataStream() { closeHandle(); }

void FileHandleDataStream::measure() {
    if (!mFileHandle) return;
    std::fseek(mFileHandle, 0, SEEK_END);
    long end = std::ftell(mFileHandle);
    // ftell gives -1 when the position cannot be told; that becomes size 0 instead of wrapping to
    // a huge unsigned number.
    mSize = end < 0 ? 0 : static_cast<uint32_t>(end);
    std::fseek(mFileHandle, 0, SEEK_SET);
}

uint32_t FileHandleDataStream::read(void* buf, uint32_t count) {
    if (!mFileHandle) return 0;
    return static_cast<uint32_t>(std::fread(buf, 1, count, mFileHandle));
}

uint32_t FileHandleDataStream::write(const void* buf, uint32_t count) {
    if (!isWriteable() || !mFileHandle) return 0;
    return static_cast<uint32_t>(std::fwrite(buf, 1, count, mFileHandle));
}

void FileHandleDataStream::skip(int32_t count) {
    if (mFileHandle) std::fseek(mFileHandle, count, SEEK_CUR);
}

void FileHandleDataStream::seek(uint32_t pos) {
    if (mFileHandle) std::fseek(mFileHandle, static_cast<long>(pos), SEEK_SET);
}

uint32_t FileHandleDataStream::tell() const {
    if (!mFileHandle) return 0xFFFFFFFFu;
    long p = std::ftell(mFileHandle);
    return p < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(p);
}

bool FileHandleDataStream::eof() const { return !mFileHandle || std::feof(mFileHandle) != 0; }

void FileHandleDataStream::close() { closeHandle(); }

void FileHandleDataStream::closeHandle() {
    if (mFileHandle) {
        std::fclose(mFileHandle);
        // Without the null, a close followed by the destructor would call fclose twice on one
        // handle.
        mFileHandle = nullptr;
    }
}
