// A writer of ETF script images for tests, fuzz seeds and benchmarks: a
// builder (EtfModule) and a small text assembler on top of it. It carries
// its own copy of the instruction set, kept apart from the engine's loader
// so that the two check each other.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct EtfFunction {
    std::string name;                 // for "@name" call operands; not written
    int argc = 0;
    std::vector<uint8_t> descriptors; // one per argument; argc zero bytes when empty
    int locals = 0;
    std::vector<uint8_t> code;
};

// Every header field and section of an image. The optional overrides write
// a count or size other than the true one, for images that must be refused.
struct EtfModule {
    int version = 3;
    int stackMode = 0;
    int moduleId = 0;
    int32_t reserved = 0;
    int staticsCount = 0;
    int stackSize = 256;
    std::u16string name = u"module";
    std::u16string secondName;
    int32_t reservedInt = 0;

    bool hasStrings = false;
    std::vector<std::u16string> strings;
    std::vector<EtfFunction> functions;
    std::vector<std::pair<std::u16string, int>> exports;
    std::vector<std::u16string> links;

    std::optional<int> stringCount, stringSize;
    std::optional<int> functionCount;
    std::optional<int64_t> codeSize;
    std::optional<int> exportCount, exportSize, linkCount, linkSize;
};

struct EtfError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The raw (inflated) image bytes.
std::vector<uint8_t> etf_write(const EtfModule& module);
// The image gzip-wrapped, as images are stored and sent.
std::vector<uint8_t> etf_gzip(const std::vector<uint8_t>& raw);
// Bytes of a string in the UTF16 form (count byte or two, UTF-16BE units).
std::vector<uint8_t> etf_utf16_form(const std::u16string& s);

// Assembles a text module; throws EtfError with the line on a mistake.
//
//   module "name" id 1 statics 4 stack 256 version 3 stackmode 0
//   string "text"                       (any string makes an ST section)
//   export "name" @function             (or a number)
//   link "library"
//   func name args 2 locals 1
//     top:                              a label
//     PUSH_LOCAL 0                      mnemonics with or without OP_
//     JUMP_IF_FALSE done                jumps take labels or numbers
//     CALL 2 @name                      call ids: @name, m:index or a number
//     PUSH_STATIC 1:3                   statics: index or module:index
//     TABLE_SWITCH 5 7 default a b -    low high default targets ("-" = none)
//     LOOKUP_SWITCH 1 default 3:a 9:b   key width, default, key:target
//     .byte 0x0F  .short 5  .int -1     raw bytes
//   end
EtfModule etf_assemble(const std::string& text);
// The assembled image in one step.
std::vector<uint8_t> etf_assemble_image(const std::string& text);
// Instruction bytes alone (the body of one function, no header).
std::vector<uint8_t> etf_assemble_code(const std::string& body);
