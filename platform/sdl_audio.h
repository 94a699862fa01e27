// The few SDL2 audio functions the speaker calls, as one table, and two ways to get it.
//
// SdlAudio holds pointers to SDL2's own functions of the same names. LinkedSdlAudio() is the
// SDL2 the program was linked against (sdl_audio_linked.cpp, in the library
// brellix_sound_linked, which links SDL2): the tune programs, which always sound, take that one.
// LoadSdlAudio() loads SDL2 the first time it is called, with dlopen of its shared library
// (kSdlLibrary), and keeps it for the life of the process; it returns nullptr when the library
// or one of the functions is missing, and tries no more after that. The door takes that one, so a
// call that never beeps never maps a sound library. OpenSdlAudio() is the loading step itself
// for a given library name. None of them prints anything or ends the program.
//
// Only the declarations of SDL's headers are used here: nothing in this header links SDL2.
#pragma once

#include <SDL2/SDL.h>

#include <optional>

namespace brellix {

// SDL2's run-time library, as Debian's libsdl2-2.0-0 installs it.
inline constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

struct SdlAudio {
  decltype(&SDL_LogSetOutputFunction) LogSetOutputFunction;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_QueueAudio) QueueAudio;
  decltype(&SDL_GetQueuedAudioSize) GetQueuedAudioSize;
  decltype(&SDL_ClearQueuedAudio) ClearQueuedAudio;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
};

const SdlAudio* LinkedSdlAudio();
const SdlAudio* LoadSdlAudio();
std::optional<SdlAudio> OpenSdlAudio(const char* library);

}  // namespace brellix
