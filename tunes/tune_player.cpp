/*
 * Plays a checked tune block in real time by driving PlayerPlatform. PlayTune settles FirstNote,
 * through DrawBanner or as the fixed offset after the header, before PlayPass walks the records
 * from there. Delays go through WaitUnits, whose first call measures the machine's speed. For
 * that, CalibrateUnit and the two tick hooks share CalibrationRounds and Calibrated.
 */
#include "tunes/tune_player.h"

#include <algorithm>

namespace brellix {

// Both are kept by reference and must outlive the player.
TunePlayer::TunePlayer(const TuneBlock& block, PlayerPlatform& platform)
    : block_(block), platform_(platform) {}

void TunePlayer::PlayTune() {
  RepeatCounter = block_.RepeatCount;
  if (block_.BannerFlag == 1) {
    DrawBanner();
  } else {
    FirstNote = kTuneBlockHeaderSize;
  }
  for (;;) {
    PlayPass();
    if (block_.RepeatFlag == 0) platform_.ExitProgram(0);
    // The 8-bit counter is lowered before the test, so a RepeatCount of 0 wraps to 255 and gives
    // 256 passes.
    --RepeatCounter;
    if (RepeatCounter == 0) platform_.ExitProgram(0);
  }
}

void TunePlayer::DrawBanner() {
  platform_.ClearScreen();
  platform_.SetCursor(8, 0);
  const std::span<const std::uint8_t> bytes = block_.bytes;
  std::size_t line = kTuneBlockHeaderSize;
  for (unsigned i = 0; i < block_.BannerLineCount; ++i) {
    // Keeps subspan within its precondition when the line count runs past the block.
    line = std::min(line, bytes.size());
    platform_.PrintDollarText(bytes.subspan(line));
    // The next line starts after this line's "$", or 81 bytes on when it has none.
    const std::size_t window_end = std::min(line + kBannerLineSize, bytes.size());
    const auto* dollar = std::find(bytes.data() + line, bytes.data() + window_end, '$');
    line = dollar != bytes.data() + window_end ? static_cast<std::size_t>(dollar - bytes.data()) + 1
                                               : line + kBannerLineSize;
  }
  // Follows the "$" signs actually found, so a line that ends early brings the notes forward too.
  FirstNote = line;
}

// Needs six readable bytes at offset. Words are low byte first: 0x98, 0x0A gives 2712.
NoteRecord TunePlayer::RecordAt(std::size_t offset) const {
  const std::uint8_t* p = block_.bytes.data() + offset;
  return {static_cast<std::uint16_t>(p[0] | p[1] << 8),
          static_cast<std::uint16_t>(p[2] | p[3] << 8),
          static_cast<std::uint16_t>(p[4] | p[5] << 8)};
}

void TunePlayer::PlayPass() {
  // A banner line without its "$" can only move FirstNote earlier than the records' fixed
  // place, so every record read here lies inside the block that ParseTuneBlock checked.
  std::size_t offset = FirstNote;
  for (unsigned i = 0; i < block_.NoteCount; ++i, offset += kNoteRecordSize) {
    const NoteRecord record = RecordAt(offset);
    platform_.SetTone(record.Divisor);
    platform_.SpeakerOn();
    WaitUnits(record.ToneLength);
    // Silence comes before the key check, so an abort leaves the speaker off. A key pressed during
    // the pause is noticed only after the next tone.
    platform_.SpeakerOff();
    if (block_.AbortFlag != 0 && platform_.KeyWaiting() != 0) {
      platform_.ExitProgram(platform_.ReadKeyNoEcho());
    }
    WaitUnits(record.PauseLength);
  }
}

void TunePlayer::WaitUnits(std::uint16_t length) {
  if (Calibrated != 0xFF) CalibrateUnit();
  const std::uint16_t units = std::min(length, kLongestWait);
  for (std::uint16_t i = 0; i < units; ++i) UnitDelay();
}

void TunePlayer::UnitDelay() { platform_.RunLoop(UnitCount); }

// Counts the rounds R of 110 turns in one tick of about 55 ms. That is 110 * R / 55, or 2 * R
// turns a millisecond, hence the doubling: 500 rounds give a UnitCount of 1000.
void TunePlayer::CalibrateUnit() {
  UnitCount = kCalibrationLoop;
  Calibrated = 0;
  SavedTickVector = platform_.ReadTickVector();
  // No tick may arrive while the vector is being changed.
  platform_.DisableInterrupts();
  platform_.WriteTickVector({&TunePlayer::TickHookFirst, this});
  platform_.EnableInterrupts();
  do {
    UnitDelay();
    // Counting stops at the top instead of wrapping: a machine that fast gets the longest unit
    // the 16-bit count allows rather than one near zero.
    if (CalibrationRounds != 0xFFFF) ++CalibrationRounds;
  } while (Calibrated != 0xFF);
  platform_.DisableInterrupts();
  platform_.WriteTickVector(SavedTickVector);
  platform_.EnableInterrupts();
  CalibrationRounds = static_cast<std::uint16_t>(std::min(2u * CalibrationRounds, 0xFFFFu));
  UnitCount = CalibrationRounds;
}

void TunePlayer::TickHookFirst(void* player) {
  auto* self = static_cast<TunePlayer*>(player);
  // Rounds before this tick cover only part of a tick period, so counting restarts here.
  self->CalibrationRounds = 0;
  self->platform_.WriteTickVector({&TunePlayer::TickHookSecond, self});
  const TickVector saved = self->SavedTickVector;
  if (saved.handler != nullptr) saved.handler(saved.context);
}

void TunePlayer::TickHookSecond(void* player) {
  auto* self = static_cast<TunePlayer*>(player);
  // Ends the loop after the current round is counted, so CalibrationRounds is at least 1. The
  // earlier handler still gets its tick.
  self->Calibrated = 0xFF;
  const TickVector saved = self->SavedTickVector;
  if (saved.handler != nullptr) saved.handler(saved.context);
}

}  // namespace brellix
