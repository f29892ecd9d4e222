// The stream family (0x0600-0x0618) over the runtime's big-endian readers
// and writers, and the segment family (0x0800-0x0831): building, sending,
// reading, marking and queueing protocol segments.
#include "kavro/ua/uasegment.h"
#include "vm/syscall.h"
#include "syscalls/extapi.h"
#include "syscalls/syscall_libs.h"
#include "syscalls/syscalls.h"
#include "vm/uivm.h"
#include "vm/vm_internal.h"
#include "lib/streams.h"

namespace {

// Decodes and encodes stream data and protocol segments for scripts. syscall_stream and
// syscall_segment are the entry points: each answers the creating calls itself, because no stream
// or segment exists yet, and passes the rest to a helper that works on the object behind a[0].
// That object's type is checked before use, and a failed check answers 0 with nothing read or
// written. Objects go back as handles through sc_return, numbers as the plain int result. A stream
// or segment keeps its own progress between calls, so scripts must read fields in the order they
// were written.
int reader_calls(_uivm* vm, int number, int32_t* a) {
    auto* in = sc_need_as<_InputStream>(vm, a[0], TAG_INPUTSTREAM);
    if (!in)
        return 0;
    switch (number) {
    case 0x0600: return InputStream_Read_UnsignedByte(in);
    case 0x0601: return InputStream_Read_UnsignedShort(in);
    case 0x0604: return InputStream_Read_Int(in);
    // The cast carries the sign of the 16-bit value into the int: 0xFFFE reaches the script as -2,
    // while 0x0601 is the unsigned read.
    case 0x0605: return static_cast<int16_t>(InputStream_Read_Short(in));
    case 0x0606: return InputStream_Read_Byte(in);
    case 0x0607: return InputStream_Read_Boolean(in) & 0xFF;
    case 0x0608: return sc_return(vm, InputStream_Read_UTF(in));
    // The script's array sets the amount: as many bytes as it is long are asked for, and they land
    // in that same array. The answer is 0 in either case, so it tells the script nothing about the
    // read.
    case 0x0616: {
        auto* bytes = sc_need_as<_bytearr>(vm, a[1], TAG_BYTEARR);
        if (bytes)
            InputStream_Read_Fully(in, bytes, 0, bytes->length);
        return 0;
    }
    case 0x0618: return InputStream_Get_RemainData(in);
    default: return 0;
    }
}

// Expects an output stream in a[0]. syscall_stream also sends the numbers it doesn't know here;
// they pass the same stream check and then end in the default with 0.
int writer_calls(_uivm* vm, int number, int32_t* a) {
    auto* out = sc_need_as<_OutputStream>(vm, a[0], TAG_OUTPUTSTREAM);
    if (!out)
        return 0;
    switch (number) {
    case 0x0609: OutputStream_Write_Int(out, a[1]); return 0;
    // Only the low 16 bits are handed on, so -2 is passed as 0xFFFE.
    case 0x0610: OutputStream_Write_Short(out, a[1] & 0xFFFF); return 0;
    case 0x0611: {
        _wstring* s = sc_string(vm, a[1]);
        if (s)
            OutputStream_Write_UTF(out, s);
        return 0;
    }
    case 0x0612: OutputStream_Write_Byte(out, a[1] & 0xFF); return 0;
    // The low byte alone decides: 0x100 has a zero low byte and is written as false, 0x101 as
    // true.
    case 0x0613: OutputStream_Write_Boolean(out, (a[1] & 0xFF) != 0 ? 1 : 0); return 0;
    case 0x0614: return out->position;
    case 0x0615: return sc_return(vm, OutputStream_ToByteArray(out));
    case 0x0617: {
        auto* bytes = sc_need_as<_bytearr>(vm, a[1], TAG_BYTEARR);
        if (bytes)
            OutputStream_Write_ByteArray(out, bytes, 0, bytes->length);
        return 0;
    }
    default: return 0;
    }
}

// The array-writing calls: the array must be present and of its type.
template <typename T>
void write_array(_uivm* vm, _UASegment* seg, int32_t handle, uint16_t tag, void (*write)(_UASegment*, T*)) {
    if (T* values = sc_need_as<T>(vm, handle, tag))
        write(seg, values);
}

// Needs a checked, non-null segment, which syscall_segment guarantees before calling.
int segment_calls(_uivm* vm, int number, int32_t* a, _UASegment* seg) {
    switch (number) {
    case 0x0802: UASegment_reset(seg); return 0;
    case 0x0803: return UASegment_readInt(seg);
    case 0x0804: return static_cast<int16_t>(UASegment_readShort(seg));
    // Sign-extended, so a byte 0xFF reads as -1 here and as 255 through 0x0829.
    case 0x0805: return static_cast<int8_t>(UASegment_readByte(seg));
    case 0x0806: return UASegment_readBoolean(seg) ? 1 : 0;
    case 0x0807: return sc_return(vm, UASegment_readString(seg));
    case 0x0808: UASegment_writeInt(seg, a[1]); return 0;
    case 0x0809: UASegment_writeShort(seg, a[1] & 0xFFFF); return 0;
    case 0x0810: {
        if (_wstring* s = sc_string(vm, a[1]))
            UASegment_writeString(seg, s);
        return 0;
    }
    case 0x0811: UASegment_writeByte(seg, a[1] & 0xFF); return 0;
    case 0x0812: UASegment_writeBoolean(seg, a[1] & 0xFF); return 0;
    case 0x0813: return sc_return(vm, UASegment_readInts(seg));
    case 0x0814: return sc_return(vm, UASegment_readShorts(seg));
    case 0x0815: return sc_return(vm, UASegment_readBytes(seg));
    case 0x0816: return sc_return(vm, UASegment_readBooleans(seg));
    case 0x0817: return sc_return(vm, UASegment_readStrings(seg));
    // In these five lines the tag is what gets checked at run time and the template type is what
    // the pointer becomes. The two must name the same array type, or the writer would read the
    // elements with the wrong layout.
    case 0x0818: write_array<_intarr>(vm, seg, a[1], TAG_INTARR, UASegment_writeInts); return 0;
    case 0x0819: write_array<_shortarr>(vm, seg, a[1], TAG_SHORTARR, UASegment_writeShorts); return 0;
    case 0x0820: write_array<_objectarr>(vm, seg, a[1], TAG_OBJECTARR, UASegment_writeStrings); return 0;
    case 0x0821: write_array<_booleanarr>(vm, seg, a[1], TAG_BOOLEANARR, UASegment_writeBooleans); return 0;
    case 0x0822: write_array<_bytearr>(vm, seg, a[1], TAG_BYTEARR, UASegment_writeBytes); return 0;
    // The flush comes before the hand-over so that what was written is in the segment when it
    // leaves. 0x0826 keeps the same order, with its own flush, for queueing.
    case 0x0823:
        UASegment_flush_out(seg);
        return extapi_SendRequest(seg);
    // Only the value 1 sets the mark; every other value clears it.
    case 0x0825: seg->handled = a[1] == 1 ? 1 : 0; return 0;
    case 0x0826:
        UASegment_flush(seg);
        extapi_AddSegment(seg);
        return 0;
    case 0x0827: return seg->requestId;
    // Stored as a byte, so 256 would be kept as 0.
    case 0x0828: seg->received = static_cast<uint8_t>(a[1]); return 0;
    case 0x0829: return UASegment_readUnsignedByte(seg) & 0xFF;
    case 0x0830: return UASegment_readUnsignedShort(seg);
    case 0x0831: return sc_return(vm, UASegment_readBytes2(seg, a[1]));
    default: return 0;
    }
}

}  // namespace

int syscall_stream(_uivm* vm, int number, int32_t* a) {
    switch (number) {
    // Takes a byte array, not a stream, in a[0], so it must be answered before the helpers check
    // a[0] for a stream.
    case 0x0602: {
        auto* bytes = sc_need_as<_bytearr>(vm, a[0], TAG_BYTEARR);
        return bytes ? sc_return(vm, InputStream_Create_FromByteArray(bytes)) : 0;
    }
    case 0x0603: return sc_return(vm, OutputStream_Create());
    case 0x0600: case 0x0601: case 0x0604: case 0x0605: case 0x0606: case 0x0607: case 0x0608:
    case 0x0616: case 0x0618:
        return reader_calls(vm, number, a);
    default: return writer_calls(vm, number, a);
    }
}

int syscall_segment(_uivm* vm, int number, int32_t* a) {
    switch (number) {
    // The first argument is cut to 16 bits, and the second counts as set only when it is exactly
    // 1.
    case 0x0800: return sc_return(vm, UASegment_create2(a[0] & 0xFFFF, a[1] == 1 ? 1 : 0));
    // Looks the object up by itself to tell three cases apart: -1 for no object, 0 for an object
    // that isn't a segment, otherwise the segment's type.
    case 0x0801: {
        _object* o = uivm_followPointer(vm, a[0]);
        if (!o)
            return -1;
        return o->tag == TAG_UASEGMENT ? reinterpret_cast<_UASegment*>(o)->type : 0;
    }
    case 0x0824: return sc_return(vm, extapi_GetNextSegment());
    // The other numbers need a segment in a[0], so one check here serves them all.
    default: {
        auto* seg = sc_need_as<_UASegment>(vm, a[0], TAG_UASEGMENT);
        return seg ? segment_calls(vm, number, a, seg) : 0;
    }
    }
}
