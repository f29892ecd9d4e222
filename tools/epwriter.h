// Fixture writer for equipment-set files (".ep"): a name and a value that
// readers skip, then items (pictures, animation sets, entry blocks), each a
// name, a flag byte, a length and the data. Written from the file layout,
// not from the reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ctnwriter.h"

namespace fixtures {

struct EpEntryDesc {
    std::string bodyName;
    int hookId = 0;                // 0-255
    std::vector<uint8_t> frames;   // body frame -> animate, 255 = nothing
    int frameCount = -1;           // >= 0: written instead of frames.size()
};

struct EpItemDesc {
    std::string name;   // ".ruk" a picture, ".ctn" an animation set, else entries
    int flag = 0;
    Bytes data;         // used as is for pictures and sets
    int64_t length = -1;  // >= 0: its low 32 bits written instead of data.size()
};

struct EpDesc {
    std::string name = "equip";
    int32_t value = 0;
    std::vector<EpItemDesc> items;
    int itemCount = -1;  // >= 0: written instead of items.size()
};

// The body of an entry block: count byte, then each entry.
Bytes ep_entry_block(const std::vector<EpEntryDesc>& entries);
Bytes ep_write(const EpDesc& desc);

}  // namespace fixtures
