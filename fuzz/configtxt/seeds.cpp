// Seed corpus for the "config.txt" reader: a full file, one with CR LF line
// ends and comments, one without line ends, and one with odd ports.
#include <cstdio>
#include <string>

namespace {

void save(const std::string& dir, const std::string& name, const std::string& text) {
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f)
        return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    save(dir, "full",
         "scriptFolder=s/\nresourceFolder=r/\npkgFolder=p/\nserverIP=10.0.0.1\nscriptFile=main\nserverPort=7000\n"
         "uiModel=hd\nchannel=c1\nupmp=00\nfontname=f\ntfontsize=24\nJ0IP=1.2.3.4\nJ0Port=9000\n");
    save(dir, "crlf", "# comment\r\nserverIP=127.0.0.1\r\nno equals\r\n\r\nchannel=a=b\r\n");
    save(dir, "oneline", "serverPort=65535");
    save(dir, "ports", "serverPort=\nserverPort=-1\nserverPort=99999\nserverPort=12ab\n");
    return 0;
}
