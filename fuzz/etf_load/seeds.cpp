// Writes the loader's seed corpus: assembled images of every version and
// shape into the folder given as the first argument.
#include <cstdio>
#include <string>

#include "fuzz/etf_run/seed_images.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return write_seed_images(argv[1]) ? 0 : 1;
}
