// The game's configuration and its packaged configuration file.
#include "game/base/gameconfigex.h"

#include "lib/log.h"
#include <unistd.h>

#include <cstring>

#include "cpci/host/device.h"
#include "framework/global.h"
#include "kavro/ua/uastack.h"
#include "lib/file.h"
#include "lib/hashtable.h"
#include "lib/string.h"

namespace {

_object* as_object(void* p) { return static_cast<_object*>(p); }

// Only these four ASCII characters count as blank; other Unicode spaces stay part of a key or
// value.
bool blank(uint16_t u) { return u == ' ' || u == '\t' || u == '\r' || u == '\n'; }

// The units [start, end) of the line without the blanks round them, as a
// new string; null when nothing is left (an empty value is no value).
_wstring* trimmed(_wstring* line, int start, int end) {
    // Blanks inside the text are kept: " a b " becomes "a b". The start < end test stops a range
    // of nothing but blanks from running past its end.
    while (start < end && blank(line->units[start]))
        ++start;
    while (end > start && blank(line->units[end - 1]))
        --end;
    if (start == end)
        return nullptr;
    return string_sub_string(line, start, end);
}

// The field takes its own reference, so the caller still releases value. The old string is
// released first: a caller passing the field's own object must hold another reference to it. A
// null value clears the field.
void replace(_wstring*& field, _wstring* value) {
    object_free(as_object(field));
    field = value ? reinterpret_cast<_wstring*>(object_addref(as_object(value))) : nullptr;
}

// A value of none removes the variable, so that reading it gives null.
void set_global(const char* name, _object* value) {
    // Without the global table the setting is dropped silently, so GLOBAL must be set up before
    // the configuration is read.
    if (!GLOBAL || !GLOBAL->variables)
        return;
    if (value) {
        GLOBAL->setObject(name, value);
        return;
    }
    _wstring* key = string_create4(name);
    hashtable_remove(GLOBAL->variables, as_object(key));
    object_free(as_object(key));
}

// The port from the value's leading digits ("80x1" is 80, "x" is 0); a
// number that is no port keeps the one there was.
void set_port(_wstring* value, int32_t* port) {
    if (!value)
        return;
    // The loop stops once v passes 65535, so a long run of digits cannot overflow: "99999999" ends
    // at 99999 and is refused below.
    int64_t v = 0;
    int i = 0;
    for (; i < value->length && value->units[i] >= '0' && value->units[i] <= '9' && v <= 65535; ++i)
        v = v * 10 + (value->units[i] - '0');
    // units[0] can be read because trimmed() never returns an empty string. The sign needs its own
    // test: "-5" has no leading digits and would otherwise be stored as port 0.
    if (value->units[0] == '-' || v > 65535) {
        KAVRO_LOG_TAGGED(KAVRO_LOG_WARN, kLogTagEngine, "config.txt: serverPort is not a port number");
        return;
    }
    *port = static_cast<int32_t>(v);
}

int hex_digit(uint16_t u) {
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The session key's mask: exactly sixteen hexadecimal digits. The value is
// never logged.
void set_key_mask(_wstring* value) {
    uint8_t mask[8];
    // The length is checked first, so the pair indexes 2 * i and 2 * i + 1 stay within the sixteen
    // units. Each pair makes one byte, high digit first: "3f" gives 63. The loop ends at the first
    // bad pair, and a partly filled mask is never passed on.
    bool ok = value && value->length == 16;
    for (int i = 0; ok && i < 8; ++i) {
        int hi = hex_digit(value->units[2 * i]), lo = hex_digit(value->units[2 * i + 1]);
        ok = hi >= 0 && lo >= 0;
        if (ok)
            mask[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    if (!ok) {
        KAVRO_LOG_TAGGED(KAVRO_LOG_WARN, kLogTagEngine, "config.txt: uaKeyMask is not 16 hexadecimal digits");
        return;
    }
    CUAStack::setKeyMask(mask);
}

// The longest frame the connection accepts: whole bytes from 1 to 1 GiB.
void set_frame_cap(_wstring* value) {
    int64_t v = 0;
    // The ten-character limit fits the largest cap, 1073741824, and keeps v far from overflow. A
    // character that is no digit still goes into v, but ok is then false and the result is
    // refused.
    bool ok = value && value->length <= 10;
    for (int i = 0; ok && i < value->length; ++i) {
        ok = value->units[i] >= '0' && value->units[i] <= '9';
        v = v * 10 + (value->units[i] - '0');
    }
    if (!ok || v < 1 || v > (int64_t{1} << 30)) {
        KAVRO_LOG_TAGGED(KAVRO_LOG_WARN, kLogTagEngine, "config.txt: uaFrameCap is not a byte count");
        return;
    }
    CUAStack::setFrameLengthCap(v);
}

// A whole number from 1 to 2^40 into *into; a log line naming key otherwise.
void set_positive_count(_wstring* value, int64_t* into, const char* key) {
    int64_t v = 0;
    // 2^40 is 1099511627776, thirteen digits, so the length limit cuts off no valid number unless
    // it has leading zeros.
    bool ok = value && value->length >= 1 && value->length <= 13;
    for (int i = 0; ok && i < value->length; ++i) {
        ok = value->units[i] >= '0' && value->units[i] <= '9';
        v = v * 10 + (value->units[i] - '0');
    }
    // On refusal *into is not written, so the earlier value stays in force.
    if (!ok || v < 1 || v > (int64_t{1} << 40)) {
        KAVRO_LOG_TAGGED(KAVRO_LOG_WARN, kLogTagEngine, "config.txt: %s is not a whole number from 1 to 2^40", key);
        return;
    }
    *into = v;
}

bool marker_in(_wstring* folder) {
    if (!folder)
        return false;
    // The two parts are joined without a separator, so the folder must already end with "/".
    _wstring* path = string_concat1(folder, kVmDebugMarker);
    char* c = string_to_char(path);
    // Only the file's existence is tested; its content is never read.
    bool found = c && access(c, F_OK) == 0;
    Memory_Free(c);
    object_free(as_object(path));
    return found;
}

}  // namespace

GameConfigEx::GameConfigEx() {
    // These replace the values of inherited fields, so they are set here and not as initialisers
    // in the class.
    targetSearchRange = 80;
    flyingTextSetting = 2;
    reserved4 = 5000;
    apkPath = GetAndroidPrivateFilesPath(0);
    privatePath = GetAndroidPrivateFilesPath(1);
    spareTable = hashtable_create(4);
}

GameConfigEx::~GameConfigEx() {
    object_free(as_object(spareTable));
    object_free(as_object(privatePath));
    // These are still set only when apply() ran without load(), since applyDebugKeys() releases
    // and clears them.
    object_free(pendingJ0IP);
    object_free(pendingJ0Port);
}

// The order matters: the file says whether debugging is allowed, the marker then switches it on,
// and only after that can the held debugger address be used or dropped.
void GameConfigEx::load() {
    _wstring* path = string_concat1(apkPath, "config.txt");
    _bytearr* bytes = file_read_data(path);
    if (!bytes) {
        KAVRO_LOG_TAGGED(KAVRO_LOG_ERROR, kLogTagEngine, "Can Not readfile from apk!");
        // The flag is set for the second try and is not reset afterwards, even when that try fails
        // too.
        filesThroughHost = 1;
        bytes = file_read_data(path);
    }
    object_free(as_object(path));
    if (!bytes) {
        KAVRO_LOG_TAGGED(KAVRO_LOG_ERROR, kLogTagEngine, "Config.txt Not Found!");
    } else {
        // The length is passed along because apply() works by count and needs no terminator.
        apply(reinterpret_cast<const char*>(bytes->data), bytes->length);
        object_free(as_object(bytes));
    }
    // The marker is honoured only where the packaged file allowed it.
    if (scriptDebugAllowed && marker_in(privatePath))
        scriptDebug = 1;
    // Runs even when no file was found, and must follow the marker check because it looks at
    // scriptDebug.
    applyDebugKeys();
    // The engine starts without a work folder and "workDir" clears it.
    if (!workFolder && apkPath)
        workFolder = reinterpret_cast<_wstring*>(object_addref(as_object(apkPath)));
}

// The debugger's address keys were read with the file; they take effect
// only when debugging is on.
void GameConfigEx::applyDebugKeys() {
    if (scriptDebug) {
        // A key that was not given leaves the variable as it was; passing null to set_global()
        // would remove it.
        if (pendingJ0IP)
            set_global("varJ0IP", pendingJ0IP);
        if (pendingJ0Port)
            set_global("varJ0Port", pendingJ0Port);
    }
    // The held references are dropped whether or not they were used, and the pointers are cleared
    // so that the destructor does not release them again.
    object_free(pendingJ0IP);
    object_free(pendingJ0Port);
    pendingJ0IP = pendingJ0Port = nullptr;
}

void GameConfigEx::apply(const char* text, int length) {
    if (!text || length <= 0)
        return;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    int start = 0;
    while (start < length) {
        int end = start;
        while (end < length && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        // CR LF counts as one line end: in "a=1\r\nb=2" the first line ends at 3 and the next
        // starts at 5. A last line without an ending puts next past length, which stops the loop.
        int next = end + 1;
        if (end + 1 < length && bytes[end] == '\r' && bytes[end + 1] == '\n')
            next = end + 2;
        int lineStart = start;
        // start moves on before any of the checks below, so a skipped line cannot be read again.
        start = next;
        if (end == lineStart || bytes[lineStart] == '#')
            continue;
        _wstring* line = string_create3(bytes, lineStart, end - lineStart, STRING_UTF8);
        if (!line)
            continue;
        // The first "=" divides the line, so a value may contain more of them: "a=b=c" gives key
        // "a" and value "b=c".
        int eq = string_find_char(line, 0, '=');
        if (eq < 0) {
            object_free(as_object(line));
            continue;
        }
        _wstring* key = trimmed(line, 0, eq);
        _wstring* value = trimmed(line, eq + 1, line->length);
        object_free(as_object(line));
        // A line such as "=x" has a value but no key to store it under.
        if (!key) {
            object_free(as_object(value));
            continue;
        }
        if (string_equals_with_char(key, "workDir")) {
            // The value is ignored. load() fills the cleared folder with the package path when
            // there is one.
            object_free(as_object(workFolder));
            workFolder = nullptr;
        } else if (string_equals_with_char(key, "scriptFolder")) {
            replace(scriptFolder, value);
        } else if (string_equals_with_char(key, "resourceFolder")) {
            replace(resourceFolder, value);
        } else if (string_equals_with_char(key, "pkgFolder")) {
            replace(packageFolder, value);
        } else if (string_equals_with_char(key, "serverIP")) {
            replace(serverAddress, value);
        } else if (string_equals_with_char(key, "serverPort")) {
            set_port(value, &serverPort);
        } else if (string_equals_with_char(key, "scriptFile")) {
            replace(scriptFile, value);
        } else if (string_equals_with_char(key, "uiModel")) {
            set_global("varUIModel", as_object(value));
        } else if (string_equals_with_char(key, "channel")) {
            set_global("varChannel", as_object(value));
        } else if (string_equals_with_char(key, "J0IP")) {
            // Kept back instead of set at once, because the marker has not been looked for yet.
            // When the key is repeated, the last line wins.
            object_free(pendingJ0IP);
            pendingJ0IP = object_addref(as_object(value));
        } else if (string_equals_with_char(key, "J0Port")) {
            object_free(pendingJ0Port);
            pendingJ0Port = object_addref(as_object(value));
        } else if (string_equals_with_char(key, "upmp")) {
            set_global("upmp", as_object(value));
        } else if (string_equals_with_char(key, "fontname")) {
            set_global("fontname", as_object(value));
        } else if (string_equals_with_char(key, "tfontsize")) {
            set_global("tfontsize", as_object(value));
        } else if (string_equals_with_char(key, "scriptDebug")) {
            // Anything but exactly "1" withdraws the permission, "true" and an empty value
            // included. scriptDebug itself is not touched here.
            scriptDebugAllowed = value && string_equals_with_char(value, "1") ? 1 : 0;
        } else if (string_equals_with_char(key, "uaKeyMask")) {
            set_key_mask(value);
        } else if (string_equals_with_char(key, "uaFrameCap")) {
            set_frame_cap(value);
        } else if (string_equals_with_char(key, "mapTileCap")) {
            set_positive_count(value, &mapTileCap, "mapTileCap");
        } else if (string_equals_with_char(key, "mapDataCap")) {
            set_positive_count(value, &mapDataCap, "mapDataCap");
        }
        // This pass gives up its own references, so whatever keeps a string must hold one of its
        // own, as replace() and the pending fields do.
        object_free(as_object(key));
        object_free(as_object(value));
    }
}

GameConfigEx* GameConfigEx::setCoinfg(_intarr* values) {
    // Starting from zeros makes a short or null array reset the remaining settings instead of
    // keeping them: with seven elements targetSearchRange goes from 80 to 0. Elements after the
    // fourteenth are ignored.
    int32_t v[14] = {};
    int n = values ? values->length : 0;
    for (int i = 0; i < 14 && i < n; ++i)
        v[i] = values->data[i];
    moneyDigitsFirstFrame = v[0];
    flyingDigitsFirstFrame = v[1];
    framesPerNumberStyle = v[2];
    flyingTextSetting = v[3];
    tuning4 = v[4];
    reserved5 = v[5];
    wayPointSetting = v[6];
    targetSearchRange = v[7];
    targetKeepDistance = v[8];
    reportDistance = v[9];
    tuning10 = v[10];
    tuning11 = v[11];
    // Stored strictly as 0 or 1: a 2 in the array switches it off.
    headStringTest = v[12] == 1 ? 1 : 0;
    headStringDistance = v[13];
    return this;
}
