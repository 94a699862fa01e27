/*
 * Builds the table at run time, looking each function up by name in a library opened with dlopen.
 * The outcome of the first LoadSdlAudio call, table or failure, serves all later calls.
 */
#include <dlfcn.h>

#include "platform/sdl_audio.h"

namespace brellix {
namespace {

// The cast takes its type from the slot, so the compiler cannot notice a name paired with the
// wrong slot.
template <typename Function>
bool Find(void* library, const char* name, Function& slot) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) return false;
  slot = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

std::optional<SdlAudio> OpenSdlAudio(const char* library) {
  // RTLD_LOCAL: SDL's symbols serve this table only. The library stays loaded once found, since
  // SDL keeps threads and handlers of its own that would outlive an unload.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  SdlAudio audio = {};
  const bool complete = Find(handle, "SDL_LogSetOutputFunction", audio.LogSetOutputFunction) &&
                        Find(handle, "SDL_InitSubSystem", audio.InitSubSystem) &&
                        Find(handle, "SDL_QuitSubSystem", audio.QuitSubSystem) &&
                        Find(handle, "SDL_OpenAudioDevice", audio.OpenAudioDevice) &&
                        Find(handle, "SDL_PauseAudioDevice", audio.PauseAudioDevice) &&
                        Find(handle, "SDL_QueueAudio", audio.QueueAudio) &&
                        Find(handle, "SDL_GetQueuedAudioSize", audio.GetQueuedAudioSize) &&
                        Find(handle, "SDL_ClearQueuedAudio", audio.ClearQueuedAudio) &&
                        Find(handle, "SDL_CloseAudioDevice", audio.CloseAudioDevice);
  // SdlSpeaker tests only the table pointer before calling through a slot, so a partly filled
  // table must not get out. No SDL function has been called yet, so the library can still be
  // closed.
  if (!complete) {
    dlclose(handle);
    return std::nullopt;
  }
  return audio;
}

const SdlAudio* LoadSdlAudio() {
  static const std::optional<SdlAudio> audio = OpenSdlAudio(kSdlLibrary);
  return audio ? &*audio : nullptr;
}

}  // namespace brellix
