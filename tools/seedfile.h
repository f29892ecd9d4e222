// Writes one seed of a fuzz target's corpus: the bytes as the file
// dir/name. The seed generators under fuzz/ share it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fixtures {

inline bool write_seed(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f)
        return false;
    const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && whole;
}

}  // namespace fixtures
