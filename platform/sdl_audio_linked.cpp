/*
 * Builds the table from function addresses settled by linking, so it has no failure path: the
 * result is never null, and every call returns the same static table.
 */
#include "platform/sdl_audio.h"

namespace brellix {

const SdlAudio* LinkedSdlAudio() {
  static const SdlAudio audio = {
      .LogSetOutputFunction = &SDL_LogSetOutputFunction,
      .InitSubSystem = &SDL_InitSubSystem,
      .QuitSubSystem = &SDL_QuitSubSystem,
      .OpenAudioDevice = &SDL_OpenAudioDevice,
      .PauseAudioDevice = &SDL_PauseAudioDevice,
      .QueueAudio = &SDL_QueueAudio,
      .GetQueuedAudioSize = &SDL_GetQueuedAudioSize,
      .ClearQueuedAudio = &SDL_ClearQueuedAudio,
      .CloseAudioDevice = &SDL_CloseAudioDevice,
  };
  return &audio;
}

}  // namespace brellix
