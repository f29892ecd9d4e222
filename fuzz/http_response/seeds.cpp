// Writes the HTTP response fuzzer's seed corpus: whole, split, failing and
// oddly terminated responses, each behind the read-size byte.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const struct {
        const char* name;
        // The target reads this byte back as a read size of 1 + step * 97: 0 feeds one byte at a
        // time, 1 gives 98 and 255 gives 24736. Each response here is shorter than 98 bytes, so
        // only step 0 splits one across reads.
        unsigned char step;
        std::string response;
    } seeds[] = {
        {"ok", 255, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
        {"ok-bytewise", 0, "HTTP/1.1 200 OK\r\nContent-Type: a/b\r\nContent-Length: 3\r\n\r\nabc"},
        {"empty-body", 3, "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n"},
        {"longer", 1, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabcdef"},
        {"lf-only", 2, "HTTP/1.0 200 OK\nContent-Length: 2\n\nok"},
        {"not-found", 255, "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nabc"},
        {"no-length", 255, "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nabc"},
        {"bad-length", 255, "HTTP/1.1 200 OK\r\nContent-Length: -7\r\n\r\n"},
        {"huge-length", 255, "HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\n"},
        {"no-colon", 4, "HTTP/1.1 200 OK\r\nJunk\r\nContent-Length: 1\r\n\r\nz"},
    };
    for (const auto& s : seeds) {
        // The directory must already exist, because fopen creates or truncates the file but not
        // its parent.
        std::string path = std::string(argv[1]) + "/" + s.name;
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            // The step goes first since the target takes data[0] as the step and feeds the
            // response from offset 1.
            std::fputc(s.step, f);
            std::fwrite(s.response.data(), 1, s.response.size(), f);
            std::fclose(f);
        }
    }
    return 0;
}
