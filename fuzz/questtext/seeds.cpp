// Seed corpus for the quest text translation: each kind of reference and
// markup the translation knows, whole and cut short.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const char* seeds[] = {
        "Hello ${v2} <n=7,Bob</n>!", "<m=x,gem</m>", "<l=go</l>", "<n=a>b,c</n>", "abc${v1",
        "${ v1 }|", "${v-5}${v99999}${vx}", "${GetItemCount(4)}", "${_gold}/${_none}", "<n=unclosed",
        "\xC3\xA9${v3}\xE6\x97\xA5",
    };
    int n = 0;
    for (const char* s : seeds) {
        std::FILE* f = std::fopen((std::string(argv[1]) + "/seed" + std::to_string(n++)).c_str(), "wb");
        if (!f)
            return 1;
        std::fputs(s, f);
        std::fclose(f);
    }
    return 0;
}
