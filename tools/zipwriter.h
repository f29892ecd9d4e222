// A ZIP archive writer for the package reader's tests, fuzz seeds and APK
// fixtures: stored and DEFLATE entries, data descriptors, ZIP64 records,
// leading bytes, archive comments and folder entries. It also reports where
// it put each record, so tests can damage exactly one field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

struct ZipEntry {
    std::string name;
    std::vector<uint8_t> data;
    int method = 8;               // 0 stored, 8 DEFLATE (others are written as stored bytes)
    bool dataDescriptor = false;  // sizes and CRC-32 after the data (flag bit 3)
    int level = 6;
};

struct ZipOptions {
    std::vector<uint8_t> leading;  // bytes before the archive (a self-extracting stub)
    std::string comment;
    bool zip64 = false;  // ZIP64 extra fields and end records for every entry
};

struct ZipLayout {
    std::vector<size_t> localOffsets;    // of each local header, in the file
    std::vector<size_t> centralOffsets;  // of each central header, in the file
    size_t centralStart = 0;
    size_t endRecord = 0;
};

std::vector<uint8_t> zip_write(const std::vector<ZipEntry>& entries, const ZipOptions& options = {},
                               ZipLayout* layout = nullptr);
// Writes bytes to a file; false on failure.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace fixtures
