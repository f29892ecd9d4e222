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
