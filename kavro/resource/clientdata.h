// Readers and writers of the resource manager's two file formats: the local
// index "client.data" (int count, then per record UTF name, int version, int
// size) and a downloaded bundle (UTF header, u16 count, then per file UTF
// name, int version, int size and that many bytes). Both readers stop at the
// first record that cannot be read whole; what came before stays usable.
#pragma once

#include <cstdint>

struct _wstring;
struct _bytearr;
struct _hashtable;
struct Refusal;

// Called per record read; the callee takes its own references.
typedef void (*ClientDataRecordFunc)(void* context, _wstring* name, int version, int size);
typedef void (*BundleFileFunc)(void* context, _wstring* name, int version, _bytearr* bytes);

// Records delivered; -1 when not even the count can be read (also null).
// Fewer than the count means the file was cut short or damaged. Both
// readers name the rule that stopped them in *why when given (null when
// every record was read).
int clientdata_read(_bytearr* file, ClientDataRecordFunc each, void* context, Refusal* why = nullptr);
// The index file of a table name -> _fileinfo: valid records with their
// version, the others with version 0. Null for an empty table.
_bytearr* clientdata_write(_hashtable* records);

// Files delivered; -1 when the header or the count cannot be read.
int bundle_read(_bytearr* bundle, BundleFileFunc each, void* context, Refusal* why = nullptr);
