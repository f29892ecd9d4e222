// Link-refusing reads and atomic writes for the writable folder.
#include "kavro/resource/resfile.h"

#include "lib/log.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "lib/memory.h"
#include "lib/object.h"
#include "lib/string.h"

namespace {

// Keeps temporary names apart between threads of one process; the process id in the name does so
// between processes.
std::atomic<unsigned> g_tempSerial{0};

// A null path or a failed conversion gives an empty string, which the functions below treat as no
// file.
std::string utf8_of(_wstring* path) {
    char* utf8 = path ? string_to_char(path) : nullptr;
    std::string s = utf8 ? utf8 : "";
    if (utf8)
        Memory_Free(utf8);
    return s;
}

// A single write may take only part of the data: if 4 of 10 bytes go out, the loop continues with
// the other 6. Interrupted calls are retried.
bool write_all(int fd, const char* bytes, int count) {
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, static_cast<size_t>(count));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<int>(n);
    }
    return true;
}

}  // namespace

int resfile_exists(_wstring* path) {
    std::string p = utf8_of(path);
    // lstat looks at the last path component itself, so a link there counts as not existing.
    struct stat st;
    return !p.empty() && ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

_bytearr* resfile_read(_wstring* path) {
    std::string p = utf8_of(path);
    if (p.empty())
        return nullptr;
    int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    _bytearr* bytes = nullptr;
    struct stat st;
    // Checked on the open descriptor, so the file tested is the one read. The size limit comes
    // before the cast to int.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kArrayMaxBytes) {
        bytes = bytearr_create(static_cast<int>(st.st_size));
        int got = 0;
        // Reads up to the size seen by fstat; bytes appended meanwhile are left out.
        while (bytes && got < bytes->length) {
            ssize_t n = ::read(fd, bytes->data + got, static_cast<size_t>(bytes->length - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<int>(n);
        }
        // A file that shrank while it was read is not handed out half-read.
        if (bytes && got != bytes->length) {
            object_free(&bytes->head);
            bytes = nullptr;
        }
    }
    ::close(fd);
    return bytes;
}

// Returns 1 once the target holds the new content, 0 otherwise. Null bytes are accepted with a
// count of 0, which writes an empty file.
int resfile_write(_wstring* path, const void* bytes, int count) {
    std::string target = utf8_of(path);
    if (target.empty() || (!bytes && count) || count < 0)
        return 0;
    // The temporary file sits beside the target because rename cannot cross file systems.
    std::string temp = target + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(g_tempSerial++);
    // O_EXCL makes an already existing temporary name an error instead of overwriting that file.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        KAVRO_LOG_TAGGED(KAVRO_LOG_ERROR, kLogTagResources, "cannot create %s", temp.c_str());
        return 0;
    }
    bool ok = write_all(fd, static_cast<const char*>(bytes), count);
    // close comes first in the test so that it runs even after a failed write; its own error also
    // counts as failure.
    ok = ::close(fd) == 0 && ok;
    // rename replaces a link at the target itself; it never writes through it.
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0)
        return 1;
    // The target still has its former content here; only the temporary file is removed.
    KAVRO_LOG_TAGGED(KAVRO_LOG_ERROR, kLogTagResources, "cannot write %s", target.c_str());
    ::unlink(temp.c_str());
    return 0;
}

// Removes a link itself, not what it points to; a missing file is ignored.
void resfile_remove(_wstring* path) {
    std::string p = utf8_of(path);
    if (!p.empty())
        ::unlink(p.c_str());
}
