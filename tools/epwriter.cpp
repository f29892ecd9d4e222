// Fixture writer for equipment-set files.
#include "tools/epwriter.h"

namespace fixtures {

// A frameCount of 0 or more changes the count word but not the data: with three frame bytes and
// frameCount 5 the block announces 5 and three bytes follow.
Bytes ep_entry_block(const std::vector<EpEntryDesc>& entries) {
    BeWriter w;
    w.u8(static_cast<int>(entries.size()));
    for (const EpEntryDesc& e : entries) {
        w.utf(e.bodyName);
        w.u8(e.hookId);
        w.u16(e.frameCount >= 0 ? e.frameCount : static_cast<int>(e.frames.size()));
        w.bytes(e.frames);
    }
    return w.take();
}

Bytes ep_write(const EpDesc& desc) {
    BeWriter w;
    w.utf(desc.name);
    w.u32(static_cast<uint32_t>(desc.value));
    w.u16(desc.itemCount >= 0 ? desc.itemCount : static_cast<int>(desc.items.size()));
    for (const EpItemDesc& item : desc.items) {
        w.utf(item.name);
        w.u8(item.flag);
        // The 64-bit length leaves -1 free to mean unset while 0xFFFFFFFF can still be written.
        w.u32(static_cast<uint32_t>(item.length >= 0 ? item.length : static_cast<int64_t>(item.data.size())));
        w.bytes(item.data);
    }
    return w.take();
}

}  // namespace fixtures
