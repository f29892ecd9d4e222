// Stand-alone PNG chunks (see pngtrunk.h).
#include "codec/pngtrunk.h"

#include "codec/pngdecoder.h"
#include "lib/log.h"
#include "lib/memory.h"
#include "lib/object.h"
#include "lib/reason.h"
#include "lib/streams.h"
#include "lib/string.h"

// Reads a single chunk and hands out its name and data as counted objects. pngtrunk_read takes the
// length, then letters and data as one block so that the CRC can run over both, and splits the
// block after the check. The getters add a reference for the caller and pngtrunk_free drops the
// record's own, so fields fetched earlier outlive the record.
_pngtrunk* pngtrunk_read(_InputStream* stream, Refusal* why) {
    RefusalScope scope(why);
    // The end of the chunks is no fault: no log line.
    if (!stream || InputStream_Available(stream) < 12)
        return refuse_quietly("chunk cut short"), nullptr;
    // Twelve bytes are the smallest chunk: length 4, letters 4, CRC 4 and no data. With the length
    // read, 8 of them remain, so the subtraction below does not go negative.
    const uint32_t length = static_cast<uint32_t>(InputStream_Read_Int(stream));
    // The letters, the data and the CRC must all be there before anything is made.
    if (length > static_cast<uint32_t>(InputStream_Available(stream) - 8)) {
        KAVRO_LOGE("pngtrunk: chunk of %u bytes runs past the stream", length);
        return refuse_quietly("chunk runs past the stream"), nullptr;
    }
    // The length is at most the bytes left less 8, so adding 4 for the letters stays within int.
    _bytearr* body = bytearr_create(static_cast<int>(length) + 4);
    if (!body)
        return refuse("pngtrunk", "out of memory"), nullptr;
    InputStream_Read_Fully(stream, body, 0, body->length);
    const uint32_t crc = static_cast<uint32_t>(InputStream_Read_Int(stream));
    if (crc != CRC_32(reinterpret_cast<const unsigned char*>(body->data), body->length)) {
        KAVRO_LOGE("pngtrunk: CRC mismatch in chunk %.4s", reinterpret_cast<const char*>(body->data));
        object_free(&body->head);
        return refuse_quietly("CRC mismatch"), nullptr;
    }
    uint16_t letters[4];
    for (int i = 0; i < 4; ++i)
        letters[i] = static_cast<uint8_t>(body->data[i]);
    _wstring* name = string_create2(letters, 4);
    _bytearr* data = bytearr_create(static_cast<int>(length));
    auto* chunk = static_cast<_pngtrunk*>(Memory_Calloc(1, sizeof(_pngtrunk)));
    // The three are tested together, so one failure releases whichever others were made.
    if (!name || !data || !chunk) {
        if (name)
            object_free(&name->head);
        if (data)
            object_free(&data->head);
        Memory_Free(chunk);
        object_free(&body->head);
        return refuse("pngtrunk", "out of memory"), nullptr;
    }
    for (uint32_t i = 0; i < length; ++i)
        data->data[i] = body->data[i + 4];
    object_free(&body->head);
    chunk->name = name;
    chunk->data = data;
    return chunk;
}

_wstring* pngtrunk_get_name(_pngtrunk* chunk) {
    return chunk ? reinterpret_cast<_wstring*>(object_addref(&chunk->name->head)) : nullptr;
}

_bytearr* pngtrunk_get_data(_pngtrunk* chunk) {
    return chunk ? reinterpret_cast<_bytearr*>(object_addref(&chunk->data->head)) : nullptr;
}

int pngtrunk_get_data_length(_pngtrunk* chunk) { return chunk ? chunk->data->length : 0; }

void pngtrunk_free(_pngtrunk* chunk) {
    if (!chunk)
        return;
    object_free(&chunk->name->head);
    object_free(&chunk->data->head);
    Memory_Free(chunk);
}
