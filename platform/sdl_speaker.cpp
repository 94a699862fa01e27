#include "platform/sdl_speaker.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "platform/sdl_audio.h"

namespace brellix {
namespace {

void DropLogMessage(void*, int, SDL_LogPriority, const char*) {}

// Points standard error at /dev/null for its lifetime: sound libraries print their complaints
// there, and there they would land on the SysOp's screen.
class QuietStandardError {
 public:
  QuietStandardError() {
    saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, 2);
    if (null >= 0) close(null);
  }
  ~QuietStandardError() {
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
    }
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

constexpr std::uint32_t kBufferBytes = SdlSpeaker::kBufferSamples * sizeof(std::int16_t);

}  // namespace

SdlSpeaker::SdlSpeaker() : SdlSpeaker(LoadSdlAudio()) {}

SdlSpeaker::SdlSpeaker(const SdlAudio* audio)
    : audio_(audio), wave_(kSampleRate), start_(std::chrono::steady_clock::now()) {
  if (audio_ == nullptr) return;
  audio_->LogSetOutputFunction(&DropLogMessage, nullptr);
  QuietStandardError quiet;
  if (audio_->InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  audio_initialised_ = true;
  SDL_AudioSpec want = {};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  SDL_AudioSpec have = {};
  device_ = audio_->OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ != 0) audio_->PauseAudioDevice(device_, 0);
}

SdlSpeaker::~SdlSpeaker() {
  QuietStandardError quiet;
  if (device_ != 0) {
    audio_->ClearQueuedAudio(device_);
    audio_->CloseAudioDevice(device_);
  }
  if (audio_initialised_) audio_->QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlSpeaker::SpeakerChanged(const SpeakerState& state) { wave_.Change(state); }

void SdlSpeaker::ClockReached(std::uint64_t clock) {
  wave_.RenderTo(clock, samples_);
  if (samples_.size() >= static_cast<std::size_t>(kBufferSamples)) {
    Queue();
    Pace(clock);
  }
}

void SdlSpeaker::Queue() {
  if (device_ != 0) {
    audio_->QueueAudio(device_, samples_.data(),
                       static_cast<std::uint32_t>(samples_.size() * sizeof(std::int16_t)));
  }
  samples_.clear();
}

void SdlSpeaker::Pace(std::uint64_t clock) {
  using namespace std::chrono;
  // Never ahead of real time by more than the queue would hold: some drivers (SDL's dummy, a
  // disk driver told to hurry) take samples faster than they are played.
  const auto due =
      start_ + microseconds(clock * 1'000'000 / kTimerClockHz) - milliseconds(10 * kBuffersAhead);
  if (due > steady_clock::now()) std::this_thread::sleep_until(due);
  if (device_ == 0) return;
  // A device slower than the steady clock holds the machine back by its queue.
  for (;;) {
    const std::uint32_t queued = audio_->GetQueuedAudioSize(device_);
    if (queued <= kBuffersAhead * kBufferBytes) return;
    const auto excess = (queued - kBuffersAhead * kBufferBytes) / sizeof(std::int16_t);
    std::this_thread::sleep_for(
        microseconds(std::max<std::uint64_t>(1000, excess * 1'000'000 / kSampleRate)));
  }
}

void SdlSpeaker::Silence() {
  samples_.clear();
  if (device_ != 0) audio_->ClearQueuedAudio(device_);
}

void SdlSpeaker::Drain(std::chrono::milliseconds limit) {
  if (!samples_.empty()) Queue();
  if (device_ == 0) return;
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (audio_->GetQueuedAudioSize(device_) > 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace brellix
