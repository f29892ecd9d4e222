// The loopback game server as a program, for the run command: it serves
// clients on 127.0.0.1 at an ephemeral port (printed on the first line),
// sends the session key and the server time, answers resource requests
// from the files of a folder and resource-point requests as the sample
// world's server does, records every segment it receives ("received
// TYPE BYTES") and sends ("sent TYPE", -1 for bytes that are no whole
// frame) after a header line, and exits once no client has come for the idle time.
//   gameserver [--files DIR] [--record FILE] [--idle-ms N] [--preamble N]
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/gameserver.h"
#include "tools/sampleworld_server.h"
#include "jni/entry/services.h"

namespace {

// Every regular file of the folder, by name, version 1.
void load_files(const std::string& folder, fixtures::sampleworld::Files& files) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        std::fprintf(stderr, "gameserver: cannot open %s\n", folder.c_str());
        return;
    }
    while (dirent* e = readdir(dir)) {
        std::string path = folder + "/" + e->d_name;
        struct stat st {};
        if (e->d_name[0] == '.' || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        std::ifstream in(path, std::ios::binary);
        gameserver::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        files.server.emplace_back(e->d_name, bytes);
    }
    closedir(dir);
}

void flush_record(const std::string& record, const gameserver::GameServer& server, size_t* received,
                  size_t* sent) {
    if (record.empty())
        return;
    std::vector<gameserver::Received> seen = server.received();
    std::vector<int> out = server.sentTypes();
    if (seen.size() == *received && out.size() == *sent)
        return;
    if (std::FILE* f = std::fopen(record.c_str(), "a")) {
        for (; *sent < out.size(); ++*sent)
            std::fprintf(f, "sent %d\n", out[*sent]);
        for (; *received < seen.size(); ++*received)
            std::fprintf(f, "received %u %zu\n", seen[*received].type, seen[*received].body.size());
        std::fclose(f);
    }
}

// A whole number in [min, max], or the option's message and exit status 2.
int whole(const char* option, const char* value, int min, int max) {
    char* end = nullptr;
    long v = std::strtol(value, &end, 10);
    if (!*value || *end || v < min || v > max) {
        std::fprintf(stderr, "gameserver: %s wants a whole number from %d to %d, not '%s'\n", option, min, max, value);
        std::exit(2);
    }
    return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
    engine_register_kinds();
    engine_services_install();
    fixtures::sampleworld::Files files;
    int idleMs = 60000;
    size_t preamble = 0;
    std::string record;
    for (int i = 1; i < argc; i += 2) {
        std::string option = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "gameserver: %s needs a value\n", option.c_str());
            return 2;
        }
        if (option == "--files")
            load_files(argv[i + 1], files);
        else if (option == "--record")
            record = argv[i + 1];
        else if (option == "--idle-ms")
            idleMs = whole("--idle-ms", argv[i + 1], 1, 3600000);
        else if (option == "--preamble")
            preamble = static_cast<size_t>(whole("--preamble", argv[i + 1], 0, 65536));
        else {
            std::fprintf(stderr, "gameserver: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    gameserver::Script script = fixtures::sampleworld::server_script(files);
    script.idleExitMs = idleMs;
    script.preambleBytes = preamble;
    gameserver::GameServer server(script);
    if (server.stopped()) {
        std::fprintf(stderr, "gameserver: cannot listen\n");
        return 1;
    }
    // The record starts afresh with a line saying what its columns are.
    if (!record.empty()) {
        if (std::FILE* f = std::fopen(record.c_str(), "w")) {
            std::fputs("# direction type [body bytes]: \"received\" a segment the engine sent, \"sent\" one this server"
                       " sent it (type -1: bytes that are no whole frame)\n",
                       f);
            std::fclose(f);
        }
    }
    std::printf("gameserver: listening on 127.0.0.1:%d\n", server.port());
    std::fflush(stdout);
    size_t written = 0, sentWritten = 0;
    while (!server.stopped()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (record.empty())
            continue;
        flush_record(record, server, &written, &sentWritten);
    }
    flush_record(record, server, &written, &sentWritten);
    return 0;
}
