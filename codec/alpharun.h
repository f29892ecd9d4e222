// Alpha run tables: per row of a decoded picture, a short byte string saying
// which stretches are fully transparent, fully opaque or partly transparent.
// The picture decoders build them while converting pixels; create_alpha turns
// them back into a plane of alpha bytes.
#pragma once

#include <cstdint>

#include "lib/object.h"

struct _OutputStream;

// Segment types of a row: a type byte, a 16-bit big-endian length, and for
// ALPHA_RUN_MIXED in the alpha-carrying form one alpha byte per pixel.
constexpr int ALPHA_RUN_CLEAR = 0;
constexpr int ALPHA_RUN_MIXED = 1;
constexpr int ALPHA_RUN_OPAQUE = 255;

// Lengths are read back with a signed high byte: no row is wider than this.
constexpr int kAlphaRowMaxWidth = 32767;

// Encodes one row into out (the caller clears it between rows; it may be
// null) and returns the encoded bytes as a new headerless array. Modes:
//   1  alpha-carrying form. With indices, each pixel is source[index] (one
//      index byte when indexSize is 1, else two, high byte first); without
//      indices but with a target, each pixel is source[i]. The alpha is the
//      pixel's top byte and the 16-bit target receives the pixel packed into
//      16 bits. Without indices and target, source is read as alpha bytes.
//      When plain is given every alpha byte is also written to it.
//   2, 3 span form (mixed segments carry no bytes). With indices the pixels
//      are looked up as in mode 1 and the 32-bit target receives them;
//      without indices the alpha is the top byte of each source word and a
//      target receives a copy of the row.
// Null for another mode, a null source, a negative width or one above
// kAlphaRowMaxWidth. The caller guarantees that every index lies inside
// source.
_s_bytearr* scan_line_data(int mode, _OutputStream* out, _OutputStream* plain, int width, int* source,
                           unsigned char* indices, int indexSize, void* target);

// Row tables of a whole picture: an allocator block of height row pointers,
// each row encoded in the alpha-carrying form from width alpha bytes
// (analyse_alpha) or in the span form from width 32-bit pixels
// (analyse_alpha32). Null for a null source or an impossible size.
_s_bytearr** analyse_alpha(unsigned char* alpha, int width, int height);
_s_bytearr** analyse_alpha32(int* pixels, int width, int height);

// A zero-filled width x height plane of alpha bytes, row i decoded from
// rows[i] in the alpha-carrying form; null for null rows. Segments never
// write past their row, and a row shorter than its header stops there.
unsigned char* create_alpha(_s_bytearr** rows, int width, int height);

// Releases a row table made by analyse_alpha or analyse_alpha32 (height
// rows, each may be null); null is ignored.
void alpha_rows_free(_s_bytearr** rows, int height);

// The span-form table of one row of 32-bit pixels, without a stream: the
// decoders' fast path, byte for byte what scan_line_data mode 3 returns.
_s_bytearr* alpha_row_encode_span(const uint32_t* pixels, int width);
