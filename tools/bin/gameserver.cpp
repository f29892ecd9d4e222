// The loopback game server as a program, for the run command: it serves
// clients on 127.0.0.1 at an ephemeral port (printed on the first line),
// sends the session key and the server time, answers resource requests
// from the files of a folder, records the type and size of every segment it
// receives, and exits once no client has come for the idle time.
//   gameserver [--files DIR] [--record FILE] [--idle-ms N] [--preamble N]
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/gameserver.h"

namespace {

// Every regular file of the folder, by name, version 1.
void load_files(const std::string& folder, gameserver::Script& script) {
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
        script.files[e->d_name] = gameserver::ResourceFile{1, bytes};
    }
    closedir(dir);
}

}  // namespace

int main(int argc, char** argv) {
    gameserver::Script script;
    script.idleExitMs = 60000;
    std::string record;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--files")
            load_files(argv[i + 1], script);
        else if (option == "--record")
            record = argv[i + 1];
        else if (option == "--idle-ms")
            script.idleExitMs = std::atoi(argv[i + 1]);
        else if (option == "--preamble")
            script.preambleBytes = static_cast<size_t>(std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "gameserver: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    int32_t now = static_cast<int32_t>(std::time(nullptr));
    script.afterKey.push_back(gameserver::frame('A', gameserver::Seg(72).i32(0).i32(now).data));
    gameserver::GameServer server(script);
    if (server.stopped()) {
        std::fprintf(stderr, "gameserver: cannot listen\n");
        return 1;
    }
    std::printf("gameserver: listening on 127.0.0.1:%d\n", server.port());
    std::fflush(stdout);
    size_t written = 0;
    while (!server.stopped()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (record.empty())
            continue;
        std::vector<gameserver::Received> seen = server.received();
        if (seen.size() == written)
            continue;
        if (std::FILE* f = std::fopen(record.c_str(), "a")) {
            for (; written < seen.size(); ++written)
                std::fprintf(f, "%u %c %zu\n", seen[written].type, seen[written].letter, seen[written].body.size());
            std::fclose(f);
        }
    }
    return 0;
}
