// Seed images shared by the two script-image fuzz targets' seed writers.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/etfasm.h"

inline const char* const kSeedTexts[] = {
    "module \"v0\" version 0 statics 1 stack 32\nfunc f args 0 locals 1\nPUSH_BYTE 3\nSTORE_LOCAL 0\n"
    "INC_STATIC 0\nPUSH_LOCAL 0\nRETURN_VALUE\nend\n",
    "module \"loop\" statics 2 stack 64\nstring \"s\"\nexport \"main\" @main\nlink \"lib\"\n"
    "func main args 0 locals 2\ntop:\nPUSH_LOCAL 0\nLT_BYTE 100\nJUMP_IF_FALSE done\nINC_LOCAL 0\n"
    "PUSH_LOCALS2 0 1\nADD\nSTORE_LOCAL 1\nJUMP top\ndone:\nPUSH_LOCAL 1\nRETURN_VALUE\nend\n",
    "module \"switch\" stack 64\nfunc main args 1 locals 0\nPUSH_LOCAL 0\nTABLE_SWITCH 0 2 d a b c\n"
    "a:\nPUSH_BYTE 1\nRETURN_VALUE\nb:\nPUSH_BYTE 2\nRETURN_VALUE\nc:\nPUSH_LOCAL 0\nLOOKUP_SWITCH 1 d 1:e 9:d\n"
    "e:\nRETURN\nd:\nPUSH_BYTE -1\nRETURN_VALUE\nend\n",
    "module \"calls\" stack 256\nfunc main args 1 locals 0\nPUSH_LOCAL 0\nCALL 1 @fib\nRETURN_VALUE\nend\n"
    "func fib args 1 locals 0\nPUSH_LOCAL 0\nLT_BYTE 2\nJUMP_IF_FALSE r\nPUSH_LOCAL 0\nRETURN_VALUE\nr:\n"
    "PUSH_LOCAL_MINUS 0 1\nCALL 1 @fib\nPUSH_LOCAL_MINUS 0 2\nCALL 1 @fib\nADD\nRETURN_VALUE\nend\n"
    "func ind args 0 locals 0\nPUSH_BYTE 5\nPUSH_FUNCTION @fib\nCALL_INDIRECT 1\nRETURN_VALUE\nend\n",
    "module \"arrays\" statics 1 stack 64\nfunc main args 0 locals 2\nPUSH_BYTE 4\nNEW_ARRAY 3\nSTORE_LOCAL 0\n"
    "PUSH_BYTE 7\nPUSH_LOCAL 0\nPUSH_BYTE 1\nSTORE_INT_ELEM\nPUSH_LOCAL_INT_ELEM 0 1\nNEW_INT_ARRAY 2\n"
    "STORE_LOCAL 1\nPUSH_LOCAL 1\nLOAD_ELEM_CONST 0\nADD\nPUSH_BYTE 2\nNEW_ARRAY 4\nPUSH_BYTE 0\nLOAD_ELEM\n"
    "PUSH_LOCAL 0\nFREE\nADD\nRETURN_VALUE\nend\n",
    "module \"sys\" statics 1 stack 64\nfunc a args 0 locals 1\nPUSH_BYTE 1\nSYSCALL 0x0041 1 1\n"
    "SYSCALL_TO_LOCAL 0x0002 0 1 0\nPUSH_INT 0x80000000\nLOAD_INDIRECT\nPUSH_BYTE 0\nSTORE_INDIRECT\nRETURN\nend\n"
    "func b args 1 locals 0\nPUSH_LOCAL 0\nSYSCALL 0x0014 1 1\nRETURN_VALUE\nend\n"
    "func c args 0 locals 0\nend\nfunc d args 0 locals 0\nPUSH_BYTE 1\nSYSCALL 0x0302 1 1\nRETURN_VALUE\nend\n",
    // Deep nesting: a chain of object arrays, each holding the one before,
    // kept only by the newest slot, then freed whole; and a chain held in a
    // static whose links are read back through element handles.
    "module \"chain\" statics 1 stack 32\nfunc main args 0 locals 3\nPUSH_BYTE 0\nSTORE_LOCAL 0\n"
    "PUSH_BYTE 0\nSTORE_LOCAL 2\ntop:\nPUSH_BYTE 1\nNEW_ARRAY 4\nSTORE_LOCAL 1\nPUSH_LOCAL 0\nPUSH_LOCAL 1\n"
    "PUSH_BYTE 0\nSTORE_ELEM\nPUSH_LOCAL 0\nFREE\nPUSH_LOCAL 1\nSTORE_LOCAL 0\nINC_LOCAL 2\nPUSH_LOCAL 2\n"
    "PUSH_SHORT 5000\nLT\nJUMP_IF_TRUE top\nPUSH_LOCAL 0\nFREE\nPUSH_BYTE 1\nRETURN_VALUE\nend\n"
    "func held args 0 locals 2\nPUSH_BYTE 1\nNEW_ARRAY 4\nSTORE_STATIC 0\nPUSH_BYTE 0\nSTORE_LOCAL 1\n"
    "top:\nPUSH_BYTE 1\nNEW_ARRAY 4\nSTORE_LOCAL 0\nPUSH_STATIC 0\nPUSH_LOCAL 0\nPUSH_BYTE 0\nSTORE_ELEM\n"
    "PUSH_LOCAL 0\nFREE\nPUSH_STATIC 0\nPUSH_BYTE 0\nLOAD_ELEM\nPUSH_BYTE 0\nLOAD_ELEM\nSTORE_LOCAL 0\n"
    "INC_LOCAL 1\nPUSH_LOCAL 1\nPUSH_SHORT 300\nLT\nJUMP_IF_TRUE top\nPUSH_STATIC 0\nFREE\nPUSH_BYTE 2\n"
    "RETURN_VALUE\nend\n",
    // Shared arrays: one int array stored in every element of two holders,
    // its own slot freed, then read through a holder's element handle.
    "module \"shared\" statics 2 stack 32\nfunc main args 0 locals 3\nPUSH_BYTE 1\nNEW_ARRAY 3\nSTORE_LOCAL 0\n"
    "PUSH_BYTE 9\nPUSH_LOCAL 0\nPUSH_BYTE 0\nSTORE_INT_ELEM\nPUSH_SHORT 200\nNEW_ARRAY 4\nSTORE_STATIC 0\n"
    "PUSH_SHORT 200\nNEW_ARRAY 4\nSTORE_STATIC 1\nPUSH_BYTE 0\nSTORE_LOCAL 1\ntop:\nPUSH_LOCAL 0\n"
    "PUSH_STATIC 0\nPUSH_LOCAL 1\nSTORE_ELEM\nPUSH_LOCAL 0\nPUSH_STATIC 1\nPUSH_LOCAL 1\nSTORE_ELEM\n"
    "INC_LOCAL 1\nPUSH_LOCAL 1\nPUSH_SHORT 200\nLT\nJUMP_IF_TRUE top\nPUSH_LOCAL 0\nFREE\n"
    "PUSH_STATIC 1\nPUSH_BYTE 7\nLOAD_ELEM\nPUSH_BYTE 0\nLOAD_INT_ELEM\nPUSH_STATIC 0\nFREE\nPUSH_STATIC 1\nFREE\n"
    "RETURN_VALUE\nend\n",
    // Self-reference and cycles: an array holding itself, two holding each
    // other, a cycle still held by a static, all dropped again and again.
    "module \"cycles\" statics 1 stack 32\nfunc main args 0 locals 3\nPUSH_BYTE 0\nSTORE_LOCAL 2\n"
    "top:\nPUSH_BYTE 1\nNEW_ARRAY 4\nSTORE_LOCAL 0\nPUSH_LOCAL 0\nPUSH_LOCAL 0\nPUSH_BYTE 0\nSTORE_ELEM\n"
    "PUSH_LOCAL 0\nFREE\nPUSH_BYTE 2\nNEW_ARRAY 4\nSTORE_LOCAL 0\nPUSH_BYTE 1\nNEW_ARRAY 4\nSTORE_LOCAL 1\n"
    "PUSH_LOCAL 1\nPUSH_LOCAL 0\nPUSH_BYTE 0\nSTORE_ELEM\nPUSH_LOCAL 0\nPUSH_LOCAL 1\nPUSH_BYTE 0\n"
    "STORE_ELEM\nPUSH_LOCAL 0\nSTORE_STATIC 0\nPUSH_LOCAL 1\nFREE\nPUSH_STATIC 0\nFREE\nINC_LOCAL 2\n"
    "PUSH_LOCAL 2\nPUSH_SHORT 1000\nLT\nJUMP_IF_TRUE top\nPUSH_BYTE 3\nRETURN_VALUE\nend\n",
};

inline bool write_seed_images(const std::string& folder) {
    int n = 0;
    for (const char* text : kSeedTexts) {
        std::vector<uint8_t> image = etf_assemble_image(text);
        std::string path = folder + "/seed" + std::to_string(n++);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return false;
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    }
    return true;
}
