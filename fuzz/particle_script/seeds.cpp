// Writes the seed corpus of the particle script fuzz target into the folder
// given as the first argument: scripts with objects, inheritance, "*"
// patterns, variables and imports (pieces after a \x01 byte are the
// importable scripts "0", "1", ...).
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    const char* seeds[] = {
        "particle_system p {\n  quota 100\n  emitter Point {\n    angle 10\n    rate 20\n  }\n"
        "  affector LinearForce {\n    force_vector 0 -1 0\n  }\n}\n",
        "set $rate 5\nabstract particle_system base {\n  emitter Box {\n    rate $rate\n  }\n}\n"
        "particle_system p : base {\n  emitter Box {\n    width 3\n  }\n}\n",
        "material b {\n technique a {\n  p 1\n }\n technique c {\n }\n}\nmaterial d : b {\n technique * {\n  w 1\n }\n}\n",
        "import * from 0\nimport t from 1\nmaterial d : fromzero t {\n}\n\x01material fromzero {\n p 1\n}\n"
        "\x01import * from 0\nmaterial t {\n q \"quoted \\\" value\"\n}\n",
        "// comment\n/* block */ emitter Ring { inner_width 0.5 } // tail\n",
        "set $a \"$b $b\"\nset $b \"x y\"\nm {\n p $a $undefined\n}\n",
    };
    for (size_t i = 0; i < sizeof(seeds) / sizeof(seeds[0]); ++i) {
        std::string path = std::string(argv[1]) + "/seed" + std::to_string(i);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 1;
        std::string s = seeds[i];
        std::fwrite(s.data(), 1, s.size(), f);
        std::fclose(f);
    }
    return 0;
}
