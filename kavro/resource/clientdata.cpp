// The local index and bundle formats; see clientdata.h.
#include "kavro/resource/clientdata.h"

#include "lib/log.h"

#include "kavro/resource/resourcemanager.h"
#include "lib/hashtable.h"
#include "lib/object.h"
#include "lib/reason.h"
#include "lib/streams.h"
#include "lib/string.h"
#include "lib/vector.h"

namespace {


// The stream answers -1 at its end, which is also a valid int: every
// fixed-width read is preceded by a check of what remains.
bool read_int(_InputStream* in, int* value) {
    if (InputStream_Available(in) < 4)
        return false;
    *value = InputStream_Read_Int(in);
    return true;
}

}  // namespace

int clientdata_read(_bytearr* file, ClientDataRecordFunc each, void* context, Refusal* why) {
    // The log lines below are this reader's own; the scope only keeps the rule.
    RefusalScope scope(why);
    _InputStream* in = file ? InputStream_Create_FromByteArray(file) : nullptr;
    if (!in) {
        refuse_quietly(file ? "no memory" : "no index");
        return -1;
    }
    int count = 0;
    if (!read_int(in, &count)) {
        refuse_quietly("no record count");
        object_free(&in->head);
        return -1;
    }
    if (count < 0)
        refuse_quietly("negative record count");
    int read = 0;
    // The loop is bounded by the bytes: each record takes at least ten.
    while (read < count) {
        _wstring* name = InputStream_Read_UTF(in);
        int version = 0, size = 0;
        if (!name || !read_int(in, &version) || !read_int(in, &size)) {
            refuse_quietly(name ? "record version or size cut short" : "record name cut short");
            if (name)
                object_free(&name->head);
            KAVRO_LOG_TAGGED(KAVRO_LOG_WARN, kLogTagResources, "client.data: record %d of %d cannot be read", read, count);
            break;
        }
        if (each)
            each(context, name, version, size);
        object_free(&name->head);
        ++read;
    }
    object_free(&in->head);
    return read;
}

_bytearr* clientdata_write(_hashtable* records) {
    int n = hashtable_count(records);
    if (n <= 0)
        return nullptr;
    // The writer grows a little at a time, so it gets the size up front:
    // each record takes ten bytes and its name's (one per unit for the
    // usual ASCII names; longer ones grow the stream as usual).
    int64_t size = 4;
    for (uint32_t b = 0; b < records->bucketCount; ++b)
        for (_hashentry* e = records->buckets[b]; e; e = e->next) {
            auto* info = reinterpret_cast<_fileinfo*>(e->value);
            _wstring* name = info && info->name ? info->name : reinterpret_cast<_wstring*>(e->key);
            size += 10 + name->length;
        }
    if (size > kArrayMaxBytes)
        size = kArrayMaxBytes;
    _OutputStream* out = OutputStream_Create2(size < 1024 ? 1024 : static_cast<int>(size));
    if (!out)
        return nullptr;
    OutputStream_Write_Int(out, n);
    // Chains are walked in place: lookups by position would make this
    // quadratic in the record count.
    for (uint32_t b = 0; b < records->bucketCount; ++b) {
        for (_hashentry* e = records->buckets[b]; e; e = e->next) {
            auto* info = reinterpret_cast<_fileinfo*>(e->value);
            auto* key = reinterpret_cast<_wstring*>(e->key);
            OutputStream_Write_UTF(out, info && info->name ? info->name : key);
            OutputStream_Write_Int(out, info && info->valid == 1 ? info->version : 0);
            OutputStream_Write_Int(out, info ? info->size : 0);
        }
    }
    _bytearr* bytes = OutputStream_ToByteArray(out);
    object_free(&out->head);
    return bytes;
}

int bundle_read(_bytearr* bundle, BundleFileFunc each, void* context, Refusal* why) {
    RefusalScope scope(why);
    _InputStream* in = bundle ? InputStream_Create_FromByteArray(bundle) : nullptr;
    if (!in) {
        refuse_quietly(bundle ? "no memory" : "no bundle");
        return -1;
    }
    _wstring* header = InputStream_Read_UTF(in);
    if (!header || InputStream_Available(in) < 2) {
        refuse_quietly(header ? "no file count" : "no bundle header");
        if (header)
            object_free(&header->head);
        object_free(&in->head);
        return -1;
    }
    object_free(&header->head);
    int count = InputStream_Read_UnsignedShort(in);
    int read = 0;
    while (read < count) {
        _wstring* name = InputStream_Read_UTF(in);
        int version = 0, size = 0;
        const char* bad = nullptr;
        if (!name)
            bad = "file name cut short";
        else if (!read_int(in, &version) || !read_int(in, &size))
            bad = "file version or size cut short";
        // The size is checked against what remains before anything is made.
        else if (size < 0 || size > InputStream_Available(in))
            bad = "file size beyond the data";
        _bytearr* bytes = bad ? nullptr : bytearr_create(size);
        if (!bad && !bytes)
            bad = "no memory";
        if (bytes && InputStream_Read_Fully(in, bytes, 0, size) != size) {
            object_free(&bytes->head);
            bytes = nullptr;
            bad = "file size beyond the data";
        }
        if (!bytes) {
            refuse_quietly(bad);
            if (name)
                object_free(&name->head);
            KAVRO_LOG_TAGGED(KAVRO_LOG_WARN, kLogTagResources, "bundle: file %d of %d cannot be read", read, count);
            break;
        }
        if (each)
            each(context, name, version, bytes);
        object_free(&bytes->head);
        object_free(&name->head);
        ++read;
    }
    object_free(&in->head);
    return read;
}
