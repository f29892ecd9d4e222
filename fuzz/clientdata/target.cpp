// Fuzzes the local index reader: every record it hands out has a name, and
// what it read writes back and reads again as the same number of records.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kavro/resource/clientdata.h"
#include "kavro/resource/resourcemanager.h"
#include "lib/hashtable.h"
#include "lib/string.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

void collect(void* context, _wstring* name, int version, int size) {
    check(name != nullptr);
    _fileinfo* info = fileInfo_create(name);
    info->version = version;
    info->size = size;
    info->valid = 1;
    hashtable_insert(static_cast<_hashtable*>(context), &name->head, &info->head);
    object_free(&info->head);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    _bytearr* bytes = bytearr_create(static_cast<int>(size));
    if (size)
        std::memcpy(bytes->data, data, size);
    _hashtable* records = hashtable_create(5);
    int read = clientdata_read(bytes, collect, records);
    object_free(&bytes->head);
    check(read >= -1);
    _bytearr* again = clientdata_write(records);
    if (again) {
        check(clientdata_read(again, nullptr, nullptr) == hashtable_count(records));
        object_free(&again->head);
    }
    object_free(&records->head);
    return 0;
}
