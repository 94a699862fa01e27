// The emulated PC speaker made audible: the speaker's wave rendered into SDL2's audio queue.
//
// SdlSpeaker is the machine's SpeakerSink. As the machine's clock moves on it renders the wave
// (platform/speaker_wave.h) and queues it in buffers of about 10 ms. It holds the machine back so
// that it runs no more than ~20 ms ahead of real time (the steady clock since construction), and
// further while more than about two buffers wait in the queue when the device plays slower than
// that. Silence() drops the queue at once. Waits are sleeps, never spins.
//
// SDL2 is reached through an SdlAudio table (platform/sdl_audio.h): the one given, or, by
// default, the one LoadSdlAudio() loads at the first speaker made. SDL chooses its driver from
// its own environment (SDL_AUDIODRIVER and friends); this class never picks one. When there is no
// SDL2 (a null table) or no device can be opened the tune keeps real time all the same,
// silently: no error, and no library message reaches the terminal (standard error is pointed at
// /dev/null around SDL's audio set-up and shut-down, and SDL's log is switched off). The device
// is opened by the constructor and closed by the destructor.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/pc_machine.h"
#include "platform/speaker_wave.h"

namespace brellix {

struct SdlAudio;

class SdlSpeaker : public SpeakerSink {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kBufferSamples = kSampleRate / 100;  // 10 ms
  static constexpr int kBuffersAhead = 2;

  SdlSpeaker();  // SDL2 loaded when first needed
  explicit SdlSpeaker(const SdlAudio* audio);
  ~SdlSpeaker() override;
  SdlSpeaker(const SdlSpeaker&) = delete;
  SdlSpeaker& operator=(const SdlSpeaker&) = delete;

  void SpeakerChanged(const SpeakerState& state) override;
  void ClockReached(std::uint64_t clock) override;
  void Silence() override;

  // Waits (at most `limit`) until everything queued has gone to the device.
  void Drain(std::chrono::milliseconds limit = std::chrono::milliseconds(1000));

  bool has_device() const { return device_ != 0; }

 private:
  void Queue();
  void Pace(std::uint64_t clock);

  const SdlAudio* audio_;
  std::uint32_t device_ = 0;  // SDL_AudioDeviceID
  bool audio_initialised_ = false;
  SpeakerWave wave_;
  std::vector<std::int16_t> samples_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace brellix
