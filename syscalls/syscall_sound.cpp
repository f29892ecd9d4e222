// The sound calls (0x3600-0x3631, with the text measure 0x3622) and the engine's two calls inside the
// game's range (0x5163, 0x5164): sound switches and sound objects played
// through host players, the time-zone offset, and UTF-8 conversion.
#include "cpci/host/device.h"
#include "cpci/host/sound.h"
#include "framework/global.h"
#include "syscalls/extapi_draw.h"
#include "syscalls/syscall_calls.h"
#include "syscalls/syscalls.h"
#include "vm/uivm.h"
#include "lib/string.h"

namespace {

_soundmanager* sound_manager() { return GLOBAL ? GLOBAL->soundManager : nullptr; }

// A wrong kind of handle is no sound: the call does nothing.
_soundengine* sound(_uivm* vm, int32_t handle) { return sc_need_as<_soundengine>(vm, handle, TAG_SOUNDENGINE); }

}  // namespace

int syscall_sound(_uivm* vm, int number, int32_t* a) {
    switch (number & 0xFFFF) {
    case 0x3600:
        if ((a[0] == 0 || a[0] == 1) && sound_manager())
            soundmanager_setSoundSwitch(sound_manager(), a[0], a[1] == 1 ? 1 : 0);
        return 0;
    case 0x3601:
        return (a[0] == 0 || a[0] == 1) && sound_manager() && soundmanager_getSoundSwitch(sound_manager(), a[0]) ? 1 : 0;
    case 0x3604: {
        _object* file = nullptr;
        if (!sc_may(vm, a[0], TAG_WSTRING, &file))
            return 0;
        return sc_return(vm, soundengine_create(reinterpret_cast<_wstring*>(file)));
    }
    case 0x3605: {
        _soundengine* s = sound(vm, a[0]);
        _object* file = nullptr;
        if (!s || !sc_may(vm, a[1], TAG_WSTRING, &file))
            return 0;
        return soundengine_play(s, reinterpret_cast<_wstring*>(file), a[2], a[3], a[4], (a[5] & 0xFF) == 1 ? 1 : 0);
    }
    case 0x3606:
        if (_soundengine* s = sound(vm, a[0]))
            soundengine_set_volume(s, a[1], a[2], a[3], a[4]);
        return 0;
    case 0x3607:
        return soundengine_pause(sound(vm, a[0]));
    case 0x3608:
        return soundengine_resume(sound(vm, a[0]));
    case 0x3609:
        return soundengine_stop(sound(vm, a[0]));
    case 0x3610:
    case 0x3613:
        if (_soundengine* s = sound(vm, a[0]))
            soundengine_close(s);
        return 0;
    case 0x3611:
        return soundengine_isLoop(sound(vm, a[0])) ? 1 : 0;
    case 0x3612:
        return soundengine_isPlaying(sound(vm, a[0])) ? 1 : 0;
    case 0x3617:
        if (sound_manager())
            soundmanager_stopAll(sound_manager());
        return 0;
    case 0x3622: {
        // The graphic and the font name may be null (the frame canvas, the
        // current font); a graphic of another kind measures nothing.
        _wstring* text = sc_string(vm, a[0]);
        if (!text)
            return 0;
        _object* g = nullptr;
        _object* font = nullptr;
        if (a[1] && !(g = sc_need_family(vm, a[1], SyscallTagFamily::Graphic)))
            return 0;
        if (!sc_may(vm, a[2], TAG_WSTRING, &font))
            return 0;
        return sc_return(vm, extapi_StringSizeWithFont(text, reinterpret_cast<_graphic*>(g),
                                                       reinterpret_cast<_wstring*>(font), a[3]));
    }
    case 0x3631:
        return getSystemTimeZoneSecondsFromGMT();
    case 0x5163: {
        _object* text = nullptr;
        if (!sc_may(vm, a[0], TAG_WSTRING, &text))
            return 0;
        if (!text)
            return sc_return(vm, bytearr_create(0));
        return sc_return(vm, string_to_bytes(reinterpret_cast<_wstring*>(text), STRING_UTF8));
    }
    case 0x5164: {
        auto* bytes = sc_need_as<_bytearr>(vm, a[0], TAG_BYTEARR);
        if (!bytes)
            return 0;
        return sc_return(vm, string_create3(bytes->data, 0, bytes->length, STRING_UTF8));
    }
    default:
        return 0;
    }
}
