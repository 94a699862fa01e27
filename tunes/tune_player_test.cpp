/*
 * Plays small tune blocks through TunePlayer on an emulated PC and checks what the speaker,
 * screen, keyboard and clock saw. PlayedTune builds a block, wires machine, platform and player
 * together and plays the tune inside its constructor; the tests then read the finished parts. Time
 * is counted in clocks of the emulated machine, so the expected lengths are exact and do not
 * depend on the host's speed. Those lengths rest on kCalibrationEnd and on a unit of 2 * kRounds
 * clocks, so a change to what one calibration round costs shifts them all together.
 */
#include "tunes/tune_player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc_machine.h"
#include "tunes/machine_player_platform.h"
#include "tunes/silent_console_platform.h"
#include "tunes/test_block.h"

namespace brellix {
namespace {

using testing_blocks::BlockFields;
using testing_blocks::BuildBlock;

// Thrown by ScriptedPlatform::ExitProgram, which may not return: it unwinds out of PlayTune and
// carries the status to the test.
struct Exited {
  std::uint8_t status;
};

// Every speaker change with its clock, as the machine reports it.
struct SpeakerLog : SpeakerSink {
  void SpeakerChanged(const SpeakerState& state) override { states.push_back(state); }
  void ClockReached(std::uint64_t) override {}
  void Silence() override { ++silenced; }
  std::vector<SpeakerState> states;
  int silenced = 0;
};

// The console as the player uses it: screen calls written to a log, keys that arrive at given
// clocks of the machine, the end of the program as an exception.
class ScriptedPlatform : public MachinePlayerPlatform {
 public:
  struct Key {
    std::uint64_t clock;
    std::uint8_t code;
  };
  ScriptedPlatform(PcMachine& machine, std::vector<Key> keys)
      : MachinePlayerPlatform(machine), keys_(std::move(keys)) {}

  void ClearScreen() override { screen += "[clear]"; }
  void SetCursor(int row, int column) override {
    screen += "[" + std::to_string(row) + "," + std::to_string(column) + "]";
  }
  void PrintDollarText(std::span<const std::uint8_t> text) override {
    std::string line;
    // The span may run on past the '$'; the log gets only what comes before it, without the '$'
    // itself.
    for (std::uint8_t byte : text) {
      if (byte == '$') break;
      line.push_back(static_cast<char>(byte));
    }
    screen += "<" + line + ">";
  }
  std::uint8_t KeyWaiting() override {
    ++key_checks;
    return Arrived() ? 0xFF : 0;
  }
  std::uint8_t ReadKeyNoEcho() override {
    // A read with no key due fails the test; the 0 then lets the run go on instead of indexing
    // past the end of keys_.
    EXPECT_TRUE(Arrived());
    if (!Arrived()) return 0;
    const std::uint8_t code = keys_[taken_].code;
    ++taken_;
    return code;
  }
  [[noreturn]] void ExitProgram(std::uint8_t status) override {
    machine_.Silence();
    throw Exited{status};
  }
  std::size_t keys_left() const { return keys_.size() - taken_; }

  std::string screen;
  int key_checks = 0;

 private:
  // Keys are taken strictly in list order, so the list must be sorted by clock: a late key at the
  // front holds back those behind it. A clock of ~0 is a key that does not arrive in any run.
  bool Arrived() const { return taken_ < keys_.size() && keys_[taken_].clock <= machine_.clock(); }
  std::vector<Key> keys_;
  std::size_t taken_ = 0;
};

// One run of a tune program over the emulated machine, with no waiting.
struct PlayedTune {
  // The whole tune is played here, so every member is final once construction ends. The block from
  // BuildBlock must parse, as the result is dereferenced unchecked.
  explicit PlayedTune(const BlockFields& fields, std::vector<ScriptedPlatform::Key> keys = {})
      : bytes(BuildBlock(fields)),
        block(*ParseTuneBlock(bytes)),
        machine(&log),
        platform(machine, std::move(keys)),
        player(block, platform) {
    try {
      player.PlayTune();
    } catch (const Exited& exited) {
      status = exited.status;
    }
  }
  // Clocks the speaker sounded for in each tone, in order.
  std::vector<std::uint64_t> ToneClocks() const {
    std::vector<std::uint64_t> tones;
    bool on = false;
    std::uint64_t since = 0;
    for (const SpeakerState& state : log.states) {
      // Bit 0 of port 0x61 gates the timer channel and bit 1 lets it through to the speaker, so a
      // tone sounds only while both are set. A tone switched on and off at the same clock still
      // gives an entry, of 0; one that is not switched off gives none.
      const bool now = (state.port61 & 3) == 3;
      if (now && !on) since = state.clock;
      if (!now && on) tones.push_back(state.clock - since);
      on = now;
    }
    return tones;
  }

  // Members are built in this order and later ones refer to earlier ones: the block is parsed from
  // bytes, the machine reports to log, the player uses block and platform. Reordering them would
  // hand out parts that are not built yet.
  std::vector<std::uint8_t> bytes;
  TuneBlock block;
  SpeakerLog log;
  PcMachine machine;
  ScriptedPlatform platform;
  TunePlayer player;
  // Stays -1 when PlayTune returns without ExitProgram, which no key code or normal end can give.
  int status = -1;
};

// The timer divides about 1193182 Hz by 2712, giving about 440 Hz; 10 units of tone, then 5 of
// pause.
constexpr NoteRecord kA4{2712, 10, 5};

// The machine's clock starts at 0 and the first tick falls at 65536: rounds of 110 clocks end
// at 110 k, the first one past each tick is the one the hook lands in.
constexpr std::uint64_t kCalibrationEnd = 1192 * 110;  // the round in which the second tick fell
// 65536 / 110 is 595.8, so the first tick falls in round 596; 131072 / 110 is 1191.6, so the
// second falls in round 1192. Both of these rounds count, hence the + 1 and 597 rounds. Twice
// that, 1194, is the unit in clocks.
constexpr std::uint16_t kRounds = 1192 - 596 + 1;      // rounds counted from the first tick on

TEST(Calibration, CountsTheRoundsOfOneTickAndGivesAUnitNearOneMillisecond) {
  PlayedTune run({.notes = {{2712, 0, 0}}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.player.Calibrated, 0xFF);
  EXPECT_EQ(run.player.CalibrationRounds, 2 * kRounds);
  EXPECT_EQ(run.player.UnitCount, 2 * kRounds);
  const double unit_ms = 1000.0 * run.player.UnitCount / kTimerClockHz;
  EXPECT_NEAR(unit_ms, 1.0, 0.005);
  // The hook passed both ticks on, then the machine's own vector came back.
  EXPECT_EQ(run.machine.system_ticks(), 2u);
  EXPECT_EQ(run.machine.ReadTickVector(), run.machine.SystemTickVector());
  EXPECT_TRUE(run.machine.interrupts_enabled());
}

// Calibration lengthens the first tone only: it lasts 131120 + 7 * 1194 clocks, the second just 7
// * 1194. The run ends at clock 155000, which holds two whole ticks, so the tick count also shows
// that none was lost while the hook was in.
TEST(Calibration, HappensOnceInsideTheFirstToneWithTheSpeakerOn) {
  PlayedTune run({.notes = {{2712, 7, 3}, {2712, 7, 3}, {2416, 0, 0}}});
  const std::uint64_t unit = 2 * kRounds;
  ASSERT_EQ(run.ToneClocks().size(), 3u);
  EXPECT_EQ(run.ToneClocks()[0], kCalibrationEnd + 7 * unit);
  EXPECT_EQ(run.ToneClocks()[1], 7 * unit);
  EXPECT_EQ(run.ToneClocks()[2], 0u);  // length 0: on and at once off
  EXPECT_EQ(run.machine.system_ticks(), run.machine.clock() / kClocksPerTick);
  EXPECT_EQ(run.machine.clock(), kCalibrationEnd + (7 + 3 + 7 + 3) * unit);
}

TEST(Calibration, GuardsTheSixteenBitCountsOnAVeryFastMachine) {
  // A machine so fast that over 65535 calibration rounds fit between two ticks.
  struct TickEveryRound : SilentConsolePlatform {
    using SilentConsolePlatform::SilentConsolePlatform;
    void RunLoop(std::uint32_t) override {
      // The machine's clock moves only on each 70000th round, and then by a whole tick. A plain
      // 16-bit count of 70000 rounds would wrap to 4464; the expected unit is the largest 16-bit
      // value instead.
      if (++rounds % 70000 == 0) machine_.Run(kClocksPerTick);
    }
    unsigned rounds = 0;
  };
  PcMachine machine;
  TickEveryRound platform(machine);
  const std::vector<std::uint8_t> bytes = BuildBlock({.notes = {{2712, 0, 0}}});
  const TuneBlock block = *ParseTuneBlock(bytes);
  TunePlayer player(block, platform);
  player.CalibrateUnit();
  EXPECT_EQ(player.UnitCount, 0xFFFF);
}

struct LengthCase {
  std::uint16_t length;
  std::uint64_t units;
};

TEST(WaitUnits, CapsAtOneThousandAndWaitsNothingForZero) {
  for (const LengthCase& c : std::vector<LengthCase>{
           {0, 0}, {1, 1}, {999, 999}, {1000, 1000}, {1011, 1000}, {65535, 1000}}) {
    SCOPED_TRACE(c.length);
    // The one-unit first note takes the calibration, so the second tone can be measured clean. Its
    // length and pause are the same number, which puts both under the cap: 1011 gives 1000 + 1000
    // units.
    PlayedTune run({.notes = {{2712, 1, 0}, {2712, c.length, c.length}}});
    const std::uint64_t unit = 2 * kRounds;
    ASSERT_EQ(run.ToneClocks().size(), 2u);
    EXPECT_EQ(run.ToneClocks()[1], c.units * unit);
    EXPECT_EQ(run.machine.clock(), kCalibrationEnd + (1 + 2 * c.units) * unit);
  }
}

TEST(PlayTune, SetsTheToneAfreshAndSwitchesOnlyTheSpeakerBits) {
  // The repeated 1208 shows that an unchanged divisor is still loaded again, and 0x0302 has
  // unequal bytes, so loading them in the wrong order would show as 0x0203.
  BlockFields fields{.notes = {{1208, 2, 1}, {1208, 2, 1}, {0x0302, 1, 1}}};
  const std::vector<std::uint8_t> bytes = BuildBlock(fields);
  const TuneBlock block = *ParseTuneBlock(bytes);
  SpeakerLog log;
  PcMachine machine(&log);
  // Must come before playing, which is why this test does not use PlayedTune. It is also the first
  // 0xF0 in the expected port values.
  machine.Out(0x61, 0xF0);  // bits the speaker must leave as they are
  ScriptedPlatform platform(machine, {});
  TunePlayer player(block, platform);
  EXPECT_THROW(player.PlayTune(), Exited);
  std::vector<std::uint16_t> loaded;
  std::vector<int> port61;
  for (const SpeakerState& state : log.states) {
    if (state.divisor_loaded)
      loaded.push_back(state.divisor);
    else
      port61.push_back(state.port61);
  }
  EXPECT_EQ(loaded, (std::vector<std::uint16_t>{1208, 1208, 0x0302}));
  EXPECT_EQ(port61, (std::vector<int>{0xF0, 0xF3, 0xF0, 0xF3, 0xF0, 0xF3, 0xF0}));
}

struct KeyCase {
  const char* name;
  std::uint64_t clock;  // when the key arrives
  std::uint8_t code;
  int status;
  int tones;  // tones that sounded
  std::size_t keys_left;
};

// The player looks for a key after each tone, so one that arrives in a pause is found only after
// the next tone, and one in the last pause stays unread. The exit status is the key's code. An
// extended key gives 0 just as a normal end does; keys_left tells the two apart.
TEST(KeyCheck, EndsTheTuneAfterTheToneInWhichOrAfterWhichTheKeyCame) {
  const std::uint64_t unit = 2 * kRounds;
  const std::uint64_t second_tone = kCalibrationEnd + 15 * unit;  // tones 10, pauses 5
  // Two whole notes of 15 units and the third tone's 10 come before the last pause.
  const std::uint64_t last_pause = kCalibrationEnd + (2 * 15 + 10) * unit;
  for (const KeyCase& c : std::vector<KeyCase>{
           {"before the first tone ends", 0, 'q', 'q', 1, 0},
           {"during the second tone", second_tone + 3 * unit, ' ', 32, 2, 0},
           {"during the first pause", kCalibrationEnd + 12 * unit, 'x', 'x', 2, 0},
           {"extended key", second_tone + unit, 0, 0, 2, 0},
           {"during the last pause", last_pause + 2 * unit, 'z', 0, 3, 1},
           {"never", ~0ull, 'n', 0, 3, 1},
       }) {
    SCOPED_TRACE(c.name);
    PlayedTune run({.notes = {kA4, kA4, kA4}}, {{c.clock, c.code}});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.ToneClocks().size(), static_cast<std::size_t>(c.tones));
    EXPECT_EQ(run.platform.keys_left(), c.keys_left);
    EXPECT_FALSE(run.machine.sounding());
    EXPECT_EQ(run.log.silenced, 1);
  }
}

TEST(KeyCheck, NoKeyIsLookedForWithoutAbortFlag) {
  PlayedTune run({.abort_flag = 0, .notes = {kA4, kA4}}, {{0, ' '}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.platform.key_checks, 0);
  EXPECT_EQ(run.platform.keys_left(), 1u);
  EXPECT_EQ(run.ToneClocks().size(), 2u);
}

struct RepeatCase {
  std::uint8_t flag;
  std::uint8_t count;
  std::size_t passes;
};

// Any nonzero flag turns repeating on. The counter is a byte that ends at 0 after counting down,
// so a count of 0 means 256 passes; with the flag off it keeps the block's count. Each pass plays
// two tones, so the last case expects 512.
TEST(Repeats, PlayTheCountedPassesWithZeroForTwoHundredFiftySix) {
  for (const RepeatCase& c : std::vector<RepeatCase>{
           {0, 0, 1}, {0, 5, 1}, {1, 1, 1}, {1, 3, 3}, {7, 255, 255}, {1, 0, 256}}) {
    SCOPED_TRACE(testing::Message() << int{c.flag} << "/" << int{c.count});
    PlayedTune run(
        {.repeat_flag = c.flag, .repeat_count = c.count, .notes = {{2712, 0, 1}, {905, 1, 0}}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.ToneClocks().size(), 2 * c.passes);
    EXPECT_EQ(run.player.RepeatCounter, c.flag == 0 ? c.count : 0);
    EXPECT_EQ(run.machine.system_ticks(), run.machine.clock() / kClocksPerTick);
  }
}

TEST(Banner, ClearsTheScreenAndPrintsEachLineFromRowEight) {
  PlayedTune run({.banner_flag = 1, .notes = {{2712, 1, 1}}, .banner = {"one", "two"}});
  // Three letters and 77 blanks fill a line of 80 columns.
  const std::string pad(77, ' ');
  EXPECT_EQ(run.platform.screen, "[clear][8,0]<one" + pad + "><two" + pad + ">");
  EXPECT_EQ(run.player.FirstNote, kTuneBlockHeaderSize + 2 * kBannerLineSize);
  EXPECT_EQ(run.ToneClocks().size(), 1u);
}

TEST(Banner, OtherFlagValuesLeaveTheScreenAloneAndNotesFollowTheHeader) {
  for (std::uint8_t flag : {0, 2, 255}) {
    PlayedTune run({.banner_flag = flag, .notes = {{2712, 1, 1}, {2416, 2, 1}}});
    EXPECT_EQ(run.platform.screen, "");
    EXPECT_EQ(run.player.FirstNote, kTuneBlockHeaderSize);
    EXPECT_EQ(run.ToneClocks().size(), 2u);
  }
}

TEST(Banner, ALineWithAnEarlyDollarMovesTheNextLineUp) {
  BlockFields fields{.banner_flag = 1, .notes = {{2712, 1, 1}}, .banner = {"ab", "cd"}};
  std::vector<std::uint8_t> bytes = BuildBlock(fields);
  bytes[kTuneBlockHeaderSize + 2] = '$';  // the first line ends after "ab"
  const TuneBlock block = *ParseTuneBlock(bytes);
  PcMachine machine;
  ScriptedPlatform platform(machine, {});
  TunePlayer player(block, platform);
  player.DrawBanner();
  // The first line takes 3 bytes, up to the early '$'. The second starts right there and runs to
  // the '$' that first ended line one, another kBannerLineSize - 3 bytes, so FirstNote lands on
  // the stored "cd".
  EXPECT_EQ(player.FirstNote, kTuneBlockHeaderSize + 3 + kBannerLineSize - 3);
  EXPECT_EQ(platform.screen.substr(0, 16), "[clear][8,0]<ab>");
}

TEST(Records, ABlockLargerThanSixtyFourKibibytesPlaysEveryRecordInOrder) {
  // With 12000 records the block passes 65536 bytes, where a 16-bit offset would wrap. The
  // divisors 100 to 12099 all differ, so a skipped, repeated or misplaced record shows up by its
  // index.
  BlockFields fields{.abort_flag = 0};
  for (unsigned i = 0; i < 12000; ++i) {
    fields.notes.push_back({static_cast<std::uint16_t>(100 + i), 0, 0});
  }
  PlayedTune run(fields);
  ASSERT_GT(run.bytes.size(), 65536u);
  std::vector<std::uint16_t> loaded;
  for (const SpeakerState& state : run.log.states) {
    if (state.divisor_loaded) loaded.push_back(state.divisor);
  }
  ASSERT_EQ(loaded.size(), fields.notes.size());
  for (unsigned i = 0; i < loaded.size(); ++i) ASSERT_EQ(loaded[i], 100 + i) << i;
  EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace brellix
