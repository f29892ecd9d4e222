// Seeds for the chunk reader: the chunks of small pictures libpng wrote
// (the signature left off) and one chunk on its own.
#include <string>

#include "tools/pngfixture.h"
#include "tools/zipwriter.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string dir = argv[1];
    int n = 0;
    for (int type : {3, 4, 6}) {
        fixtures::PngDesc d;
        d.width = 4;
        d.height = 4;
        d.colourType = type;
        if (type == 3)
            d.palette = fixtures::sample_palette(4);
        d.samples = fixtures::sample_samples(4, 4, type, 8, 1, 4);
        fixtures::Bytes png = fixtures::png_write(d);
        if (png.size() > 8)
            fixtures::write_file(dir + "/picture" + std::to_string(n++), fixtures::Bytes(png.begin() + 8, png.end()));
    }
    fixtures::write_file(dir + "/text", fixtures::png_chunk("tEXt", {'k', 0, 'v'}));
    return 0;
}
