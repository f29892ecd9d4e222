// The game's configuration and its packaged configuration file.
#include "game/gameconfigex.h"

#include <android/log.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cpci/package/apkfile.h"
#include "cpci/host/device.h"
#include "kavro/framework/global.h"
#include "lib/string.h"

namespace {

// Starts from built-in defaults and overlays the "key=value" lines of the packaged configuration.
// load fetches the file and hands its text to apply, which puts folders, the server's address and
// the port into the object and passes script variables on to GLOBAL. The same text can be applied
// twice: the first pass decides whether the debug marker is looked for at all, and the second,
// made only when it is found, also admits the J0 keys. Strings are reference counted, so each
// helper releases what it replaces or no longer needs.
_object* as_object(void* p) { return static_cast<_object*>(p); }

void replace(_wstring*& field, const std::string& value) {
    object_free(as_object(field));
    field = string_create4(value.c_str());
}

void set_global(const char* name, const std::string& value) {
    if (!GLOBAL)
        return;
    _wstring* v = string_create4(value.c_str());
    GLOBAL->setObject(name, as_object(v));
    // Drops only this function's own reference; from here the variable lives by whatever reference
    // GLOBAL holds.
    object_free(as_object(v));
}

// The port as a whole number in 0..65535; anything else keeps the default.
bool parse_port(const std::string& text, int32_t* port) {
    // At most five characters, digits only, so strtol cannot overflow and a sign or space is
    // refused: "00080" gives 80, while "65536" gets past this test and is stopped by the next.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > 65535)
        return false;
    *port = static_cast<int32_t>(v);
    return true;
}

// The script debugger's marker: a file in the private folder, which nothing
// outside the application can write.
bool debug_marker() {
    _wstring* folder = GetAndroidPrivateFilesPath(1);
    if (!folder)
        return false;
    _wstring* path = string_concat1(folder, "debugVm.dat");
    object_free(as_object(folder));
    char* c = string_to_char(path);
    // Only the file's existence counts; its contents are not read.
    bool found = c && access(c, F_OK) == 0;
    Memory_Free(c);
    object_free(as_object(path));
    return found;
}

}  // namespace

GameConfigEx::GameConfigEx() {
    targetSearchRange = 80;
    flyingTextSetting = 2;
    reserved4 = 5000;
    apkPath = GetAndroidPrivateFilesPath(0);
}

void GameConfigEx::load() {
    _wstring* path = string_concat1(apkPath, "config.txt");
    _bytearr* bytes = getFileDataFromApk(path);
    if (!bytes) {
        __android_log_print(ANDROID_LOG_INFO, "AndroidC", "Can Not readfile from apk!");
        // Set before the retry, which is otherwise the same call as the first. It stays set even
        // if the second read fails too.
        filesThroughHost = 1;
        bytes = getFileDataFromApk(path);
    }
    object_free(as_object(path));
    if (!bytes) {
        __android_log_print(ANDROID_LOG_INFO, "AndroidC", "Config.txt Not Found!");
    } else {
        const char* text = reinterpret_cast<const char*>(bytes->data);
        apply(text, bytes->length, false);
        // The debugger can upload code and write script memory: only a
        // package built to allow it looks for the marker at all, and then
        // only in the private folder.
        if (scriptDebugAllowed && debug_marker()) {
            scriptDebug = 1;
            apply(text, bytes->length, true);
        }
        object_free(as_object(bytes));
    }
    // The work folder falls back to the package path by sharing the same string, with a reference
    // of its own so that each field can be released separately.
    if (!workFolder && apkPath)
        workFolder = reinterpret_cast<_wstring*>(object_addref(as_object(apkPath)));
}

void GameConfigEx::apply(const char* text, int length, bool debugMarker) {
    // Copied by length, so the file's bytes need no terminating zero; a negative length counts as
    // empty.
    std::string all(text, text + (length > 0 ? length : 0));
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        // A last line without a newline runs to the end of the text.
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only the first "=" splits and nothing is trimmed: "a=b=c" gives key "a" and value "b=c",
        // while "serverPort =80" has a trailing space in its key and matches nothing. When a key
        // is repeated, the later line wins.
        size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "scriptFolder")
            replace(scriptFolder, value);
        else if (key == "resourceFolder")
            replace(resourceFolder, value);
        else if (key == "pkgFolder")
            replace(packageFolder, value);
        else if (key == "serverIP")
            replace(serverAddress, value);
        else if (key == "scriptFile")
            replace(scriptFile, value);
        else if (key == "serverPort") {
            if (!parse_port(value, &serverPort))
                __android_log_print(ANDROID_LOG_WARN, "AndroidC", "config.txt: serverPort is not a port number");
        } else if (key == "uiModel")
            set_global("varUIModel", value);
        else if (key == "channel")
            set_global("varChannel", value);
        else if (key == "upmp" || key == "fontname" || key == "tfontsize")
            set_global(key.c_str(), value);
        else if (key == "scriptDebug")
            scriptDebugAllowed = value == "1" ? 1 : 0;
        else if (debugMarker && key == "J0IP")
            set_global("varJ0IP", value);
        else if (debugMarker && key == "J0Port")
            set_global("varJ0Port", value);
    }
}
