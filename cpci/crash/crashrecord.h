// The crash record "dumpFile.dat": written by the crash handler's callback
// beside the dump, it names the dump and says which script was running and
// when the process started. The script interpreter keeps the position up to
// date; the host collects both files on the next start.
#pragma once

#include <cstdint>

class CrashDumpDescriptor;

constexpr int kScriptNameSize = 50;
// The record's name after the folder.
constexpr const char* kCrashRecordSuffix = "/dumpFile.dat";
constexpr int32_t kCrashRecordVersion = 2;

// Where the script interpreter is: the module's name, the instruction
// position and the VM register (the interpreter keeps them); the function
// id stays 0.
extern char scriptName[kScriptNameSize];
extern int32_t scriptEip;
extern int32_t scriptCurVm;
extern int32_t scriptFuncID;

// Builds the record's path once, from the folder (the crash path then only
// opens it); false (and no record is written later) when it does not fit.
bool crash_record_set_folder(const char* folder);
// The path built by crash_record_set_folder ("" when none).
const char* crash_record_path();

// The handler's callback: writes the record for the dump the descriptor
// names, with open and write only, and returns succeeded unchanged.
bool DumpCallback(const CrashDumpDescriptor& descriptor, void* context, bool succeeded);
