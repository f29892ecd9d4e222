// Fuzzing the ZIP reader: the input is an archive read from memory; every
// entry is walked, looked up by name, opened (its local extra field read)
// and read to its end, and the walk comes back to it by its position and,
// for the first few, by its offset.
#include <cstdint>
#include <cstring>
#include <string>

#include "cpci/package/androidunzip.h"

namespace {

struct Memory {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void* open_memory(void* opaque, const char*) {
    return opaque;
}
size_t read_memory(void*, void* stream, void* buffer, size_t size) {
    auto* m = static_cast<Memory*>(stream);
    size_t n = m->pos < m->size ? std::min(size, m->size - m->pos) : 0;
    if (n)
        std::memcpy(buffer, m->data + m->pos, n);
    m->pos += n;
    return n;
}
int seek_memory(void*, void* stream, uint64_t offset) {
    auto* m = static_cast<Memory*>(stream);
    m->pos = offset > m->size ? m->size + 1 : static_cast<size_t>(offset);
    return 0;
}
int64_t size_memory(void*, void* stream) {
    return static_cast<int64_t>(static_cast<Memory*>(stream)->size);
}
void close_memory(void*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Memory m{data, size, 0};
    unz_filefunc io = {open_memory, read_memory, seek_memory, size_memory, close_memory, &m};
    unzFile z = unzOpen2_64("fuzz", &io);
    if (!z)
        return 0;
    char comment[64];
    unzGetGlobalComment(z, comment, sizeof comment);
    int walked = 0;
    for (int rc = unzGoToFirstFile(z); rc == UNZ_OK && walked < 2000; rc = unzGoToNextFile(z), ++walked) {
        char name[300];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        name[sizeof name - 1] = 0;
        unz_position at;
        if (unzGetCurrentPosition(z, &at) != UNZ_OK)
            __builtin_trap();
        std::string kept(name);
        if (unzLocateFile(z, kept.c_str(), 0) == UNZ_PARAMERROR && kept.size() < 256)
            __builtin_trap();
        // A header that was just read can be read again.
        if (unzGoToPosition(z, &at) != UNZ_OK)
            __builtin_trap();
        if (walked < 8 && unzSetCurrentOffset(z, at.centralOffset) != UNZ_OK)
            __builtin_trap();
        if (unzOpenCurrentFile(z) != UNZ_OK)
            continue;
        uint8_t buffer[4096];
        unzGetLocalExtrafield(z, buffer, sizeof buffer);
        unzGetCurrentDataOffset(z);
        size_t total = 0;
        // Bounded: a stated size is not trusted to be small.
        while (total < (1u << 22)) {
            int n = unzReadCurrentFile(z, buffer, sizeof buffer);
            if (n <= 0)
                break;
            total += static_cast<size_t>(n);
        }
        unzCloseCurrentFile(z);
    }
    unzClose(z);
    return 0;
}
