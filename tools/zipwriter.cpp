// ZIP archives written byte by byte from the format's record layouts.
#include "tools/zipwriter.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "tools/gzipwriter.h"

namespace fixtures {

namespace {

// Builds a ZIP archive in memory, low byte first, through append helpers that fix each field's
// width. A first pass over the entries writes local headers and data and remembers each checksum,
// size and offset; a second turns these into the central directory. The end records come last
// because they hold the directory's start and size. Record positions are collected on the way for
// callers that ask, and a separate function saves bytes to disk.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put64(std::vector<uint8_t>& b, uint64_t v) {
    put32(b, static_cast<uint32_t>(v));
    put32(b, static_cast<uint32_t>(v >> 32));
}
void append(std::vector<uint8_t>& b, const void* p, size_t n) {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    b.insert(b.end(), q, q + n);
}

}  // namespace

std::vector<uint8_t> zip_write(const std::vector<ZipEntry>& entries, const ZipOptions& options, ZipLayout* layout) {
    std::vector<uint8_t> out = options.leading;
    // Offsets stored in the archive count from here, those in ZipLayout from the start of the
    // output. With 100 leading bytes the first local header is at 100 in the layout and at 0 in
    // its central record.
    const size_t base = options.leading.size();
    struct Written {
        uint32_t crc;
        uint64_t csize, usize, offset;
        int method;
        uint32_t flags;
    };
    std::vector<Written> written;
    ZipLayout l;
    const uint32_t dosTime = 0x6000, dosDate = 0x5A21;
    for (const ZipEntry& e : entries) {
        // Only method 8 changes the bytes; another number still goes into both headers as given,
        // over the plain data.
        std::vector<uint8_t> body = e.method == 8 ? deflate_raw(e.data, e.level) : e.data;
        Written w;
        // The checksum is of the uncompressed data, whatever the method.
        w.crc = static_cast<uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size())));
        w.csize = body.size();
        w.usize = e.data.size();
        w.offset = out.size() - base;
        w.method = e.method;
        w.flags = e.dataDescriptor ? 8 : 0;
        l.localOffsets.push_back(out.size());
        put32(out, 0x04034b50);
        put16(out, options.zip64 ? 45 : 20);
        put16(out, w.flags);
        put16(out, static_cast<uint32_t>(e.method));
        put16(out, dosTime);
        put16(out, dosDate);
        // With a descriptor the local CRC and sizes are zero, in ZIP64 form the sizes in the extra
        // field; the real values follow the data and appear again in the central record.
        bool hideSizes = e.dataDescriptor;
        put32(out, hideSizes ? 0 : w.crc);
        if (options.zip64) {
            // All ones in a 32-bit size sends the reader to the 64-bit value in the extra field.
            put32(out, 0xFFFFFFFF);
            put32(out, 0xFFFFFFFF);
        } else {
            put32(out, hideSizes ? 0 : static_cast<uint32_t>(w.csize));
            put32(out, hideSizes ? 0 : static_cast<uint32_t>(w.usize));
        }
        put16(out, static_cast<uint32_t>(e.name.size()));
        // The length includes the extra field's own 4-byte head: 4 + 16 = 20 here, and 4 + 24 = 28
        // in the central record, which adds the offset.
        put16(out, options.zip64 ? 20 : 0);
        append(out, e.name.data(), e.name.size());
        if (options.zip64) {
            put16(out, 1);
            put16(out, 16);
            put64(out, hideSizes ? 0 : w.usize);
            put64(out, hideSizes ? 0 : w.csize);
        }
        append(out, body.data(), body.size());
        if (e.dataDescriptor) {
            put32(out, 0x08074b50);
            put32(out, w.crc);
            if (options.zip64) {
                // The descriptor has the compressed size first, the reverse of the extra field's
                // order.
                put64(out, w.csize);
                put64(out, w.usize);
            } else {
                put32(out, static_cast<uint32_t>(w.csize));
                put32(out, static_cast<uint32_t>(w.usize));
            }
        }
        written.push_back(w);
    }
    const size_t centralStart = out.size();
    l.centralStart = centralStart;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry& e = entries[i];
        // The first pass pushed one element per entry in order, so the same index fits both lists.
        const Written& w = written[i];
        l.centralOffsets.push_back(out.size());
        put32(out, 0x02014b50);
        put16(out, 0x031E);
        put16(out, options.zip64 ? 45 : 20);
        put16(out, w.flags);
        put16(out, static_cast<uint32_t>(w.method));
        put16(out, dosTime);
        put16(out, dosDate);
        put32(out, w.crc);
        put32(out, options.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(w.csize));
        put32(out, options.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(w.usize));
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, options.zip64 ? 28 : 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        bool folder = !e.name.empty() && e.name.back() == '/';
        put32(out, folder ? 0x41ED0010 : 0x81A40000);
        put32(out, options.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(w.offset));
        append(out, e.name.data(), e.name.size());
        if (options.zip64) {
            put16(out, 1);
            put16(out, 24);
            put64(out, w.usize);
            put64(out, w.csize);
            put64(out, w.offset);
        }
    }
    const size_t centralSize = out.size() - centralStart;
    if (options.zip64) {
        size_t zip64End = out.size();
        put32(out, 0x06064b50);
        // This size leaves out the signature and itself: 2 + 2 + 4 + 4 + 4 x 8 = 44 bytes follow.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, entries.size());
        put64(out, entries.size());
        put64(out, centralSize);
        put64(out, centralStart - base);
        // The locator must sit directly before the end record, where readers look for it; it
        // points back to the ZIP64 end record.
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, zip64End - base);
        put32(out, 1);
    }
    l.endRecord = out.size();
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    uint32_t count = options.zip64 || entries.size() > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(entries.size());
    put16(out, count);
    put16(out, count);
    put32(out, options.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(centralSize));
    put32(out, options.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(centralStart - base));
    put16(out, static_cast<uint32_t>(options.comment.size()));
    append(out, options.comment.data(), options.comment.size());
    if (layout)
        *layout = l;
    return out;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing comes first in the test so that the file is closed even after a short write, and a
    // failed final flush also counts as failure.
    return std::fclose(f) == 0 && ok;
}

}  // namespace fixtures
