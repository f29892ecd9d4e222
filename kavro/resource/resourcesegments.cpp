// The resource manager's side of the game-server protocol: requests for
// missing files (100 whole, 98 with an argument), their answers (101 whole,
// 99 in parts), the version sync request (2000) and its reply.

#include "kavro/resource/resfile.h"
#include "kavro/resource/resourcemanager.h"
#include "kavro/resource/resscope.h"
#include "kavro/resource/resservices.h"
#include "kavro/ua/uasegment.h"
#include "lib/hashtable.h"
#include "lib/lzw.h"
#include "lib/reason.h"
#include "lib/ref.h"
#include "lib/streams.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {

// Bytes left to read: fixed-width reads answer 0 when they run out, which is
// also a valid value, so each is preceded by this check.
int left(_UASegment* s) {
    if (!s || !s->in)
        return 0;
    // readPosition counts from the start of the underlying array, not of the segment's slice, so
    // start is added to length first: start 16, length 10, position 20 leaves 6. The 64-bit sum
    // cannot overflow, and a position past the end gives 0.
    int64_t n = static_cast<int64_t>(s->in->start) + s->in->length - s->readPosition;
    return n > 0 ? static_cast<int>(n) : 0;
}

bool read_int(_UASegment* s, int* value) {
    // With 1 to 3 bytes left nothing is consumed and *value keeps what the caller put there.
    if (left(s) < 4)
        return false;
    *value = UASegment_readInt(s);
    return true;
}

// The leading fields of an answer: the name, then `count` ints; false, with
// the field that is cut short named, when one is not whole.
bool read_fields(_UASegment* s, _wstring** name, int* const* ints, int count) {
    *name = UASegment_readString(s);
    if (!*name)
        return refuse_quietly("name cut short");
    // Listed in wire order and indexed like ints, so count may be at most 3. An answer with only a
    // version passes 1 and can reach only the first entry.
    static const char* const kCut[] = {"version cut short", "part count cut short", "part number cut short"};
    for (int i = 0; i < count; ++i)
        if (!read_int(s, ints[i]))
            return refuse_quietly(kCut[i]);
    return true;
}

// Hands the caller a reference to release, or null when the service is not set.
_wstring* ui_model() { return RES_SERVICES.uiModel ? RES_SERVICES.uiModel() : nullptr; }

void send(_UASegment* segment) {
    if (RES_SERVICES.sendRequest)
        RES_SERVICES.sendRequest(segment);
}

}  // namespace

// ---------------------------------------------------------------- requests

void ResourceManager::sendRequest(_wstring* name, bool withArgument, int argument) {
    if (!isAcceptableName(name)) {
        ResourceManager::logRefused("requestResource", name);
        return;
    }
    // A file already at hand goes to its consumer at once, before this call returns, and nothing
    // is sent. findResource gives a reference, dropped after the delivery.
    if (_bytearr* bytes = findResource(name)) {
        ResourceNotify(name, -1, bytes);
        object_free(&bytes->head);
        return;
    }
    {
        // The record is registered before the segment goes out, so an answer finds the name
        // already in the tables. All three tables share one record, so a change through one shows
        // in the others. The monitor is released before sending.
        MonitorScope guard(receivedTable);
        _fileinfo* info = ResourceManager::lookup(indexTable, name);
        if (!info && (info = fileInfo_create(name)) != nullptr)
            hashtable_insert(indexTable, &name->head, &info->head);
        if (!info)
            return;
        // An existing index record may still say 1 from an earlier copy; none was found just now,
        // so it is pending again.
        info->valid = 0;
        hashtable_insert(receivedTable, &name->head, &info->head);
        hashtable_insert(knownTable, &name->head, &info->head);
        // Drops only the reference from lookup or create; the tables keep the record alive.
        object_free(&info->head);
    }
    _UASegment* segment = UASegment_create1(withArgument ? UASEG_REQUEST_PARTS : UASEG_REQUEST_WHOLE);
    if (!segment)
        return;
    _wstring* model = ui_model();
    UASegment_writeString(segment, model);
    UASegment_writeString(segment, name);
    if (withArgument)
        UASegment_writeInt(segment, argument);
    send(segment);
    release_field(model);
    object_free(&segment->head);
}

// ---------------------------------------------------------------- answers

void ResourceManager::receiveResource(_UASegment* segment, Refusal* why) {
    // refuse_quietly takes no target, so the scope must be open before the first check for a
    // reason to reach the caller.
    RefusalScope scope(why);
    if (!segment)
        return;
    segment->handled = 1;
    _wstring* name = nullptr;
    int version = 0;
    int* const ints[] = {&version};
    bool ok = read_fields(segment, &name, ints, 1);
    _bytearr* data = ok ? UASegment_readBytes(segment) : nullptr;
    // A name or bytes field cut short leaves nothing to store.
    if (data)
        receiveWhole(name, version, data);
    else if (ok)
        refuse_quietly("bytes cut short");
    release_field(data);
    release_field(name);
}

void ResourceManager::receiveSegResource(_UASegment* segment, Refusal* why) {
    RefusalScope scope(why);
    if (!segment)
        return;
    segment->handled = 1;
    _wstring* name = nullptr;
    // The fields are read in the order version, part count, part number, and the bytes come last.
    int version = 0, count = 0, number = 0;
    int* const ints[] = {&version, &count, &number};
    bool ok = read_fields(segment, &name, ints, 3);
    _bytearr* part = ok ? UASegment_readBytes(segment) : nullptr;
    if (part)
        receivePart(name, version, count, number, part);
    else if (ok)
        refuse_quietly("bytes cut short");
    release_field(part);
    release_field(name);
}

// ---------------------------------------------------------------- the version sync

_bytearr* ResourceManager::syncVersionList(int emptyList) {
    // Held for the sizing pass, the count and the writing pass alike, so a loader thread cannot
    // change the table between the announced count and the entries.
    MonitorScope guard(receivedTable);
    // Sized up front (one byte per unit of the usual ASCII names): the
    // writer grows a little at a time.
    int64_t size = 2;
    for (uint32_t b = 0; !emptyList && knownTable && b < knownTable->bucketCount; ++b)
        for (_hashentry* e = knownTable->buckets[b]; e; e = e->next) {
            auto* name = reinterpret_cast<_wstring*>(e->key);
            // Two bytes of length prefix and four of version surround each name: "a.png" takes 6 +
            // 5 = 11, so a list holding only that name is 13 bytes with its leading count.
            size += 6 + name->length;
        }
    _OutputStream* out = OutputStream_Create2(size > kArrayMaxBytes ? kArrayMaxBytes : static_cast<int>(size));
    if (!out)
        return nullptr;
    if (emptyList) {
        OutputStream_Write_Short(out, 0);
    } else {
        // The count is 16 bits wide: the list holds no more names than it
        // can announce.
        int n = hashtable_count(knownTable);
        if (n > 0xFFFF)
            n = 0xFFFF;
        OutputStream_Write_Short(out, n);
        int written = 0;
        // Both loops test written, so the entries match the announced count exactly: with 70000
        // known names, 65535 are announced and written and the rest are left out.
        for (uint32_t b = 0; knownTable && b < knownTable->bucketCount && written < n; ++b)
            for (_hashentry* e = knownTable->buckets[b]; e && written < n; e = e->next, ++written) {
                auto* info = reinterpret_cast<_fileinfo*>(e->value);
                OutputStream_Write_UTF(out, reinterpret_cast<_wstring*>(e->key));
                OutputStream_Write_Int(out, info ? info->version : 0);
            }
    }
    _bytearr* list = OutputStream_ToByteArray(out);
    object_free(&out->head);
    return list;
}

void ResourceManager::requstSyncVersion(int emptyList, int compress) {
    _bytearr* list = syncVersionList(emptyList);
    if (!list)
        return;
    // A failed compression leaves packed null; the flag below then says 0 and the plain list is
    // sent, so flag and bytes agree.
    _bytearr* packed = compress ? lzw_compress(list) : nullptr;
    _UASegment* segment = UASegment_create1(UASEG_VERSION_SYNC);
    if (segment) {
        // The array order is the order on the wire. Each entry is a reference of its own, released
        // once written.
        _wstring* strings[4] = {
            RES_SERVICES.channelCode ? RES_SERVICES.channelCode() : nullptr,
            ui_model(),
            RES_SERVICES.clientVersion ? RES_SERVICES.clientVersion() : nullptr,
            RES_SERVICES.model ? RES_SERVICES.model() : nullptr,
        };
        for (_wstring*& s : strings) {
            UASegment_writeString(segment, s);
            release_field(s);
        }
        UASegment_writeBoolean(segment, packed ? 1 : 0);
        UASegment_writeBytes(segment, packed ? packed : list);
        send(segment);
        object_free(&segment->head);
    }
    release_field(packed);
    release_field(list);
}

// In save mode 1 the file is written at once and the record holds no bytes; otherwise the bytes
// stay in the record until a later save.
void ResourceManager::keepOrSave(_fileinfo* info, _bytearr* whole) {
    if (saveMode == 1) {
        SaveSingleFile(info->name, whole);
        return;
    }
    MonitorScope guard(receivedTable);
    // The caller still holds its own reference to whole, so releasing the old bytes first is
    // harmless even if both are the same array.
    release_field(info->data);
    info->data = reinterpret_cast<_bytearr*>(object_addref(&whole->head));
}

void ResourceManager::storeSyncPart(_fileinfo* info, int version, int count, int number, _bytearr* part) {
    _bytearr* whole = nullptr;
    {
        MonitorScope guard(receivedTable);
        // A count below 2 means the part is the entire file and its number is ignored. Either
        // branch leaves whole with one reference, freed at the end.
        if (count < 2) {
            whole = reinterpret_cast<_bytearr*>(object_addref(&part->head));
        } else if (!(whole = storePart(info, count, number, part))) {
            // More parts are still due. Version, size and valid stay as they were, so a
            // half-received file is not taken for usable.
            return;
        }
        hashtable_insert(receivedTable, &info->name->head, &info->head);
        info->version = version;
        info->size = whole->length;
        info->valid = 1;
    }
    // Called after the monitor scope closes, so a write to disk does not happen under the lock
    // taken here.
    keepOrSave(info, whole);
    object_free(&whole->head);
}

// The first byte picks the reply's form: 0 carries one file or part and a status, 1 a list of
// names with server versions, 2 ends with a save. The caller owns the returned array, whose first
// element is -1 for mode 2, an unknown mode or an empty segment.
_intarr* ResourceManager::receiveSyncVersion(_UASegment* segment, Refusal* why) {
    RefusalScope scope(why);
    _intarr* result = intarr_create(5);
    if (!result)
        return nullptr;
    if (!segment || left(segment) < 1) {
        refuse_quietly("no sync mode");
        result->data[0] = -1;
        return result;
    }
    int mode = UASegment_readByte(segment);
    lastSyncMode = static_cast<uint8_t>(mode);
    switch (mode) {
    case 0: {
        _wstring* name = nullptr;
        int version = 0, count = 0, number = 0;
        int* const ints[] = {&version, &count, &number};
        bool ok = read_fields(segment, &name, ints, 3);
        _bytearr* part = ok ? UASegment_readBytes(segment) : nullptr;
        if (ok && !part)
            refuse_quietly("bytes cut short");
        // A refused name only skips the storing. Its bytes are already read, so the status fields
        // that follow still line up.
        if (part && !isAcceptableName(name)) {
            ResourceManager::logRefused("receiveSyncVersion", name);
            refuse_quietly("name is not one plain component");
        } else if (part) {
            _fileinfo* info = nullptr;
            {
                MonitorScope guard(receivedTable);
                // Created when absent, since a sync may bring a file that was never requested. The
                // reference keeps the record alive after the monitor is released.
                info = recordFor(name, true);
            }
            if (info) {
                storeSyncPart(info, version, count, number, part);
                object_free(&info->head);
            }
        }
        release_field(part);
        release_field(name);
        // The status is 1 + 2 + 2 + 4 + 4 = 13 bytes, checked as a block so it is taken whole or
        // not at all.
        if (ok && left(segment) >= 13) {
            // Read unsigned, so a byte of 0xFF becomes 255 and cannot be confused with the -1 of
            // the other outcomes.
            result->data[0] = UASegment_readUnsignedByte(segment);
            result->data[1] = UASegment_readShort(segment);
            result->data[2] = UASegment_readShort(segment);
            result->data[3] = UASegment_readInt(segment);
            result->data[4] = UASegment_readInt(segment);
        } else if (ok) {
            refuse_quietly("status cut short");
        }
        break;
    }
    case 1: {
        int count = left(segment) >= 2 ? UASegment_readUnsignedShort(segment) : 0;
        bool changed = false;
        for (int i = 0; i < count; ++i) {
            _wstring* name = nullptr;
            int version = 0;
            int* const ints[] = {&version};
            if (!read_fields(segment, &name, ints, 1)) {
                release_field(name);
                // Once a field is short the start of the next entry is unknown, so the loop stops;
                // entries handled before it stand. A refused name below was read in full, so there
                // the loop goes on.
                break;
            }
            if (!isAcceptableName(name)) {
                ResourceManager::logRefused("receiveSyncVersion", name);
                refuse_quietly("name is not one plain component");
                release_field(name);
                continue;
            }
            bool stale = false;
            {
                MonitorScope guard(receivedTable);
                _fileinfo* info = ResourceManager::lookup(knownTable, name);
                // Any difference counts, not just a newer server version: local 5 against server 4
                // is dropped too. Names not known here are passed over.
                if (info && info->version != version) {
                    // The other tables may hold this same record, so it is marked stale as well as
                    // removed. The reference from lookup keeps it alive past the removal.
                    info->valid = 0;
                    hashtable_remove(knownTable, &name->head);
                    stale = true;
                }
                release_field(info);
            }
            if (stale) {
                // Only the copy in the writable folder is deleted, and outside the monitor.
                _wstring* path = GetAbsoluteName(1, name);
                if (path)
                    resfile_remove(path);
                release_field(path);
                changed = true;
            }
            release_field(name);
        }
        // Saved once after the loop, however many entries were dropped.
        if (changed && saveMode == 1)
            SaveResourceInfo(1, 0);
        result->data[0] = 0;
        break;
    }
    case 2:
        indexLoaded = 1;
        SaveAllFile();
        result->data[0] = -1;
        break;
    default:
        refuse_quietly("unknown sync mode");
        result->data[0] = -1;
        break;
    }
    return result;
}
