// Writes the arrival target's seed corpus: gzip images of programs with all
// seven entries, links, exports and the test system calls, made by the test
// assembler.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/etfasm.h"

namespace {

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::string program(const std::string& extra, const std::string& body) {
    std::string t = "module \"seed\" statics 2 stack 64\n" + extra;
    for (int e = 0; e < 7; ++e)
        t += "func e" + std::to_string(e) + " args 0 locals 0\n" + body + "\nend\n";
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    const std::vector<std::string> texts = {
        program("", "RETURN"),
        program("link \"lib\"\nlink \"other\"\n", "PUSH_BYTE 3\nSYSCALL 0x0000 1 0\nRETURN"),
        program("export \"GameCommand\" @e1\n", "SYSCALL 0x0101 0 0\nSYSCALL 0x0003 0 1\nRETURN"),
        program("link \"../up\"\n", "SYSCALL 0x0002 0 0\nRETURN"),
    };
    int n = 0;
    for (const std::string& t : texts)
        if (!write(dir + "/seed" + std::to_string(n++), etf_gzip(etf_assemble_image(t))))
            return 1;
    return 0;
}
