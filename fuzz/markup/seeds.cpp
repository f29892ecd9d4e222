// Writes the markup fuzzer's seed corpus: texts with every markup form, texts
// that end inside markup, and refused inline images, each behind the width
// and flag bytes the target reads first.
#include <cstdio>
#include <string>

namespace {

void save(const std::string& dir, const char* name, int width, int flags, const std::u16string& text) {
    std::string bytes;
    bytes += static_cast<char>(width & 0xFF);
    bytes += static_cast<char>((width >> 8) & 0xFF);
    bytes += static_cast<char>(flags);
    for (char16_t u : text) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    if (std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    save(dir, "runs", 80, 3, u"Hi <cFF0000>{x}red</c> and <c00FF00>{d}gr|een</c>\nnext\r");
    save(dir, "images", 60, 2, u"{#a,1} x {#a,1,b,3} y {#b,5} z");
    save(dir, "numbers", 40, 0, u"gold <i>250</i> and <i>-3</i> <i>x</i>");
    save(dir, "words", 50, 1, u"hello world, a verylongwordindeed. end-of it!");
    save(dir, "refused", 0, 2, u"{#a,,1}{#a,1,b,2}{#none,0}{#a,9}{#a,1");
    save(dir, "trailing_colour", 0, 0, u"ab<c");
    save(dir, "trailing_close", 0, 0, u"ab</");
    save(dir, "empty", 0, 0, u"");
    return 0;
}
