// Fuzzes the equipment-set reader: a file it accepts must give entries whose
// maps answer boxes and hook points for any body frame without reading
// outside their tables.
#include <cstdint>
#include <cstring>

#include "kavro/sprite/equipments.h"
#include "lib/string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16))
        return 0;
    _bytearr* bytes = bytearr_create(static_cast<int>(size));
    if (size)
        std::memcpy(bytes->data, data, size);
    _wstring* name = string_create4("fuzz.ep");
    _object* made = equipmentset_load_new(name, bytes);
    if (made) {
        auto* set = reinterpret_cast<_equipmentset*>(made);
        _intarr* box = intarr_create(4);
        for (int i = 0; i < set->animateMaps->length && i < 16; ++i) {
            auto* map = reinterpret_cast<_equipmentanimatemap*>(set->animateMaps->data[i]);
            for (int frame = -1; frame < 260; frame += 7) {
                int x, y, angle;
                equipmentanimatemap_get_box(map, frame, box);
                equipmentanimatemap_findParticleHookPoint(map, frame, name, &x, &y, &angle);
            }
        }
        object_free(&box->head);
        object_free(made);
    }
    object_free(&name->head);
    object_free(&bytes->head);
    return 0;
}
