/*
 * Runs the tunetool commands info, build and render in-process through RunTuneTool and checks exit
 * status, messages and the files left behind; a last test checks the WAV header by itself. The
 * fixture gives every test a scratch directory, and most inputs come from one small tune source,
 * so the figures expected in the reports, file sizes and sample counts all follow from it. The
 * tests expect status 0 for success, 1 for a file or tune that is refused, and 2 for wrong
 * arguments. Inputs must be written before Run is called, and the captured output read before the
 * next call, which clears it.
 */
#include "tools/tunetool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_file.h"
#include "tools/wav_file.h"
#include "tunes/dos/dos_image.h"
#include "tunes/tune_compiler.h"
#include "tunes/tune_player_mark.h"
#include "tunes/tune_program.h"

namespace brellix {
namespace {

namespace fs = std::filesystem;

// The expected figures below are worked out from this tune, so a change here means changing them
// too. A tone of 1200 plays as 1000, so one pass is (100 + 20) + (100 + 20) + 1000 = 1240 units,
// and RepeatCount 2 makes 2480.
constexpr const char* kSource =
    "RepeatFlag 1\nRepeatCount 2\n"
    "box 5 69\ntext \"MY OWN PAGE\"\ntag \"SYSOP TUNE\"\n"
    "A4:100:20 A4:100:20 E3:1200:0\n";

// GoogleTest makes a new fixture object for each test, so neither files nor captured text pass
// from one test to the next. Cases looped over inside a single test do share the directory.
class TuneToolTest : public ::testing::Test {
 protected:
  // mkdtemp writes the chosen name over the X's in place, so it needs a writable string and not a
  // path's constant text; dir_ is set only once the directory exists.
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "tunetool-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // WriteFileAtomically returns an error text, "" for success. A failed ASSERT leaves only this
  // helper: the calling test carries on, with the failure recorded.
  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(WriteFileAtomically(Path(name), bytes, false), "");
  }

  // A read that fails records a failure and gives an empty vector, so the caller can go on
  // comparing without checking first.
  std::vector<std::uint8_t> Read(const std::string& name) {
    std::string error;
    auto bytes = ReadWholeFile(Path(name), error);
    EXPECT_TRUE(bytes) << error;
    return bytes.value_or(std::vector<std::uint8_t>{});
  }

  // Both streams are emptied first, so what a test finds in them comes from this call alone. The
  // second argument stands for the tool's own path: without --player the tool looks for tuneplayer
  // in the same directory, here bin/, and the file bin/tunetool itself need not exist.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return RunTuneTool(args, Path("bin/tunetool"), out_, err_);
  }

  static std::vector<std::uint8_t> Block() { return CompileTune(kSource).block; }

  // A small file that passes for the tune player: ELF's magic, `body`, the player's note.
  static std::vector<std::uint8_t> Player(std::vector<std::uint8_t> body) {
    // The note has to start on a 4-byte boundary, hence the zero padding. Player({1, 2, 3}) has 4
    // + 3 = 7 bytes, is padded to 8, and the 24-byte note brings it to 32.
    std::vector<std::uint8_t> file = {0x7F, 'E', 'L', 'F'};
    file.insert(file.end(), body.begin(), body.end());
    while (file.size() % 4 != 0) file.push_back(0);
    // Appends a 32-bit value low byte first, whatever the byte order of the machine running the
    // test.
    const auto word = [&file](std::uint32_t value) {
      for (int shift = 0; shift < 32; shift += 8) file.push_back((value >> shift) & 0xFF);
    };
    // An ELF note: the name's length (8, counting its NUL), the descriptor's length (4), the type,
    // then the name and the descriptor. Both lengths must match the bytes that follow.
    word(8);
    word(4);
    word(kTunePlayerNoteType);
    // The length is given explicitly because a string_view made from the bare literal would stop
    // before the NUL, giving a name of 7 bytes that contradicts the 8 above.
    for (const char c : std::string_view("Brellix\0", 8)) file.push_back(c);
    word(kTunePlayerNoteType);
    return file;
  }

  fs::path dir_;
  std::ostringstream out_, err_;
};

// The same block is offered alone, behind a player and inside a larger file. The report must
// differ only in where it says the block lies.
TEST_F(TuneToolTest, InfoFindsTheBlockInAnyFileAndGivesItsFigures) {
  const std::vector<std::uint8_t> block = Block();
  // The player itself contains the start of the block's tag without its '*', so a search that
  // settled for a partial match would stop too early.
  const std::vector<std::uint8_t> player = {0x7F, 'E', 'L', 'F', 'P', 'P', 'I', 'N', 'F', 'O'};
  std::vector<std::uint8_t> dos_image(600, 0);
  // These 8 bytes follow 600 zeros, so the real block begins at 608, the offset the report must
  // give. Reporting 600 would mean the tag alone had been taken for a block.
  dos_image.insert(dos_image.end(), {'P', 'P', 'I', 'N', 'F', 'O', '*', 0});  // a false start
  dos_image.insert(dos_image.end(), block.begin(), block.end());
  struct Case {
    const char* file;
    std::vector<std::uint8_t> bytes;
    const char* where;
  } cases[] = {
      {"own.blk", block, "at offset 0"},
      {"OWN.EXE", JoinTuneProgram(player, block), "appended to a tune player"},
      {"own.dos", dos_image, "at offset 608"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Write(c.file, c.bytes);
    ASSERT_EQ(Run({"info", Path(c.file)}), 0) << err_.str();
    std::string report = out_.str();
    EXPECT_NE(report.find(c.where), std::string::npos) << report;
    // Divisors come from the PC timer's 1193180 Hz: A4 is 1193180 / 440 = 2711.8, rounded to 2712,
    // and E3 at about 164.81 Hz gives 7240. A4 occurs twice, so three records have only two
    // different divisors.
    for (const char* line : {
             "BannerFlag   1\n", "BannerLines  3\n", "AbortFlag    1\n", "RepeatFlag   1\n",
             "RepeatCount  2\n", "records      3\n",
             "pitches      2 different divisors, from 2712 (A4) to 7240 (E3)\n",
             "tones        100 x2, 1200 x1 (plays as 1000)\n", "pauses       0 x1, 20 x2\n",
             "playing time about 2.6 s: 2480 units in 2 passes",
             "  |      \u2554\u2550\u2550",  // the box's corner and edge in the PC's characters
         }) {
      EXPECT_NE(report.find(line), std::string::npos) << line << "\nin\n" << report;
    }
  }
}

// A trailer that lies about the block's length: the report gives the block's own size.
TEST_F(TuneToolTest, InfoGivesTheBlocksOwnSizeWhateverTheTrailerClaims) {
  std::vector<std::uint8_t> padded = Block();
  const std::size_t size = padded.size();
  // The size was taken before these five bytes were added, so the joined length is five more than
  // the block really has. The bytes also begin like another tag, but are too few to be one.
  padded.insert(padded.end(), {'P', 'P', 'I', 'N', 'F'});
  Write("PADDED.EXE", JoinTuneProgram(std::vector<std::uint8_t>{0x7F, 'E', 'L', 'F'}, padded));
  ASSERT_EQ(Run({"info", Path("PADDED.EXE")}), 0) << err_.str();
  EXPECT_NE(out_.str().find(": tune block of " + std::to_string(size) +
                            " bytes appended to a tune player\n"),
            std::string::npos)
      << out_.str();
}

// A FIFO nobody writes, or a link to a device, is refused unopened: the tool never waits on it.
TEST_F(TuneToolTest, InfoRefusesAFifoAndADeviceWithoutWaiting) {
  // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never reaches
  // an end. A tool that went ahead would hang here instead of failing the test.
  ASSERT_EQ(mkfifo(Path("FIFO.EXE").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", Path("ZERO.EXE").c_str()), 0);
  for (const char* name : {"FIFO.EXE", "ZERO.EXE"}) {
    SCOPED_TRACE(name);
    err_.str("");
    EXPECT_EQ(Run({"info", Path(name)}), 1);
    EXPECT_NE(err_.str().find("cannot open " + Path(name) + ": not a regular file"),
              std::string::npos)
        << err_.str();
  }
}

TEST_F(TuneToolTest, InfoRefusesFilesWithoutAWholeBlock) {
  std::vector<std::uint8_t> cut = Block();
  // One byte short is the tightest case: everything up to the last note record is intact, and only
  // that record is incomplete.
  cut.resize(cut.size() - 1);
  struct Case {
    const char* file;
    std::vector<std::uint8_t> bytes;  // empty: the file is not created
    const char* error;
  } cases[] = {
      {"cut.blk", cut, "holds no whole tune block"},
      {"plain.txt", {'h', 'i', '\n'}, "holds no whole tune block"},
      {"missing.blk", {}, "cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!c.bytes.empty()) Write(c.file, c.bytes);
    EXPECT_EQ(Run({"info", Path(c.file)}), 1);
    EXPECT_NE(err_.str().find(c.error), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find(c.file), std::string::npos) << err_.str();
  }
}

TEST_F(TuneToolTest, BuildJoinsThePlayerWithTheCompiledBlock) {
  const std::vector<std::uint8_t> player = Player({1, 2, 3});
  fs::create_directory(dir_ / "bin");
  Write("bin/tuneplayer", player);
  Write("other-player", Player({9}));
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the tool reads it.
  std::ofstream(Path("own.tune")) << kSource;
  struct Case {
    std::vector<std::string> extra;
    const char* player;
  } cases[] = {{{}, "bin/tuneplayer"}, {{"--player", Path("other-player")}, "other-player"}};
  // Both cases build the same OWN.EXE, so the second must replace the first one's output. The two
  // players have different bodies, so the comparison of the leading bytes shows which was used.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player);
    std::vector<std::string> args = {"build", Path("own.tune"), Path("OWN.EXE")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ASSERT_EQ(Run(args), 0) << err_.str();
    std::vector<std::uint8_t> program = Read("OWN.EXE");
    auto block = FindTuneBlock(program);
    ASSERT_TRUE(block);
    EXPECT_EQ(std::vector<std::uint8_t>(block->begin(), block->end()), Block());
    std::vector<std::uint8_t> expected_player = Read(c.player);
    EXPECT_TRUE(std::equal(expected_player.begin(), expected_player.end(), program.begin()));
    // The result is meant to be run directly, so the owner's execute bit is part of a successful
    // build.
    EXPECT_TRUE((fs::status(Path("OWN.EXE")).permissions() & fs::perms::owner_exec) !=
                fs::perms::none);
  }
}

TEST_F(TuneToolTest, BuildFailuresSayWhyAndLeaveTheOldProgram) {
  Write("tuneplayer", Player({1, 2, 3}));
  Write("OLD.EXE", {4, 5, 6});
  std::ofstream(Path("bad.tune")) << "length 10 10\nC4 D4\nQ4\n";
  std::ofstream(Path("good.tune")) << kSource;
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"build", Path("bad.tune"), Path("OLD.EXE"), "--player", Path("tuneplayer")},
       "bad.tune: line 3: unknown note \"Q4\""},
      {{"build", Path("good.tune"), Path("OLD.EXE"), "--player", Path("no-player")},
       "the tune player: cannot open"},
      {{"build", Path("good.tune"), Path("no-dir/OWN.EXE"), "--player", Path("tuneplayer")},
       "cannot create a file beside"},
      {{"build", Path("missing.tune"), Path("OLD.EXE"), "--player", Path("tuneplayer")},
       "cannot open"},
  };
  // The failures come from different stages: the source's text, the player, the output's directory
  // and the source file itself. OLD.EXE must keep its three bytes through them all.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(Run(c.args), 1);
    EXPECT_NE(err_.str().find(c.error), std::string::npos) << err_.str();
    EXPECT_EQ(Read("OLD.EXE"), (std::vector<std::uint8_t>{4, 5, 6}));
  }
  // The four entries are tuneplayer, OLD.EXE, bad.tune and good.tune. A temporary file left behind
  // by any of the failed builds would make a fifth.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 4)
      << "no file is left half written";
}

// A player that is not one (a text file, another program, the default player gone wrong) is
// refused with the reason, and no program is written: it could not play its tune.
TEST_F(TuneToolTest, BuildRefusesAPlayerThatIsNotATunePlayer) {
  std::ofstream(Path("good.tune")) << kSource;
  fs::create_directory(dir_ / "bin");
  // With a 4-byte body the note starts at offset 8. The byte inserted at index 5 moves it to 9, so
  // the complete note is present but off its boundary and must not count.
  std::vector<std::uint8_t> note_off_its_boundary = Player({1, 2, 3, 4});
  note_off_its_boundary.insert(note_off_its_boundary.begin() + 5, 0);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"passwd", {'r', 'o', 'o', 't', ':', 'x', ':', '0', '\n'}, "neither tuneplayer"},
      {"empty", {}, "neither tuneplayer"},
      {"other-program", {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0}, "a program, but not"},
      {"misaligned-note", note_off_its_boundary, "a program, but not"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.name, c.bytes);
    EXPECT_EQ(Run({"build", Path("good.tune"), Path("OWN.EXE"), "--player", Path(c.name)}), 1);
    EXPECT_NE(err_.str().find(Path(c.name) + ": not a tune player (" + c.reason), std::string::npos)
        << err_.str();
    EXPECT_FALSE(fs::exists(Path("OWN.EXE")));
  }
  // The default player gets the same check as one named with --player.
  Write("bin/tuneplayer", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
  EXPECT_EQ(Run({"build", Path("good.tune"), Path("OWN.EXE")}), 1);
  EXPECT_NE(err_.str().find("bin/tuneplayer: not a tune player"), std::string::npos) << err_.str();
  EXPECT_FALSE(fs::exists(Path("OWN.EXE")));
}

// Ten megabytes of tune source: too many notes is one clear line naming the source, and a huge
// file that is mostly comments builds as any other.
TEST_F(TuneToolTest, ATenMegabyteSourceIsRefusedClearlyOrBuilt) {
  Write("tuneplayer", Player({1, 2, 3}));
  std::string notes;
  while (notes.size() < 10'000'000) notes += "A4:100:20 ";
  std::ofstream(Path("notes.tune")) << notes;
  EXPECT_EQ(Run({"build", Path("notes.tune"), Path("NOTES.EXE"), "--player", Path("tuneplayer")}),
            1);
  EXPECT_NE(err_.str().find("notes.tune: line 1: the tune passes 65535 notes"), std::string::npos)
      << err_.str();
  EXPECT_FALSE(fs::exists(Path("NOTES.EXE")));

  // Every comment ends with a newline, so kSource, written after about 97,000 of them, starts on a
  // line of its own and is not swallowed by a comment.
  std::string comments;
  while (comments.size() < 10'000'000) comments += "# " + std::string(100, 'x') + "\n";
  std::ofstream(Path("comments.tune")) << comments << kSource;
  EXPECT_EQ(Run({"build", Path("comments.tune"), Path("OWN.EXE"), "--player", Path("tuneplayer")}),
            0)
      << err_.str();
  EXPECT_EQ(Run({"info", Path("OWN.EXE")}), 0) << err_.str();
}

// Files whose tune block header or trailer lies about sizes: info describes a whole block it
// can still find or says the file holds none; it never reads past the file (the sanitizer
// build checks that).
TEST_F(TuneToolTest, InfoOnFilesThatLieAboutSizesDescribesOrRefuses) {
  const std::vector<std::uint8_t> block = Block();
  const std::vector<std::uint8_t> player = {1, 2, 3, 4};
  const std::vector<std::uint8_t> program = JoinTuneProgram(player, block);
  // Overwrites bytes in a copy without changing its length, so `at` plus the patch must fit within
  // `bytes`.
  auto patched = [](std::vector<std::uint8_t> bytes, std::size_t at,
                    std::vector<std::uint8_t> with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
  };
  // The trailer is the last thing in the file. The .exe cases alter only its first four bytes and
  // leave the block whole, so info must still succeed; the .blk cases damage or cut the block
  // itself, so it must refuse.
  const std::size_t trailer = program.size() - kTuneTrailerSize;
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int status;
  } cases[] = {
      {"trailer.exe", patched(program, trailer, {0xff, 0xff, 0xff, 0xff}), 0},
      {"whole.exe", patched(program, trailer, {static_cast<std::uint8_t>(trailer), 0, 0, 0}), 0},
      {"zero.exe", patched(program, trailer, {0, 0, 0, 0}), 0},
      {"notes.blk", patched(block, 12, {0xff, 0xff}), 1},
      {"banner.blk", patched(block, 7, {1, 255}), 1},
      {"tag-only.blk", {'P', 'P', 'I', 'N', 'F', 'O', '*'}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.name, c.bytes);
    EXPECT_EQ(Run({"info", Path(c.name)}), c.status) << err_.str();
    if (c.status != 0) {
      EXPECT_NE(err_.str().find("holds no whole tune block"), std::string::npos) << err_.str();
    }
  }
}

TEST_F(TuneToolTest, RenderWritesWhatTheSpeakerPlays) {
  Write("own.blk", Block());
  int status = Run({"render", Path("own.blk"), Path("own.wav")});
  ASSERT_EQ(status, 0) << err_.str();
  std::vector<std::uint8_t> wav = Read("own.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  std::size_t samples = (wav.size() - 44) / 2;
  // Two passes of 1240 units, plus one to two ticks of calibration, at 44100 samples a second.
  EXPECT_GE(samples, 2480 * 44100 / 1000 * 99 / 100);
  // The sample count is the file less its 44-byte header, at 2 bytes a sample. With 1% of slack
  // either way the bounds are 108,274 and 115,806. Two ticks of the PC's 18.2 Hz timer last about
  // 110 ms, which the extra 120 covers.
  EXPECT_LE(samples, (2480 + 120) * 44100 / 1000 * 101 / 100);
  EXPECT_EQ(Run({"render", Path("none.blk"), Path("none.wav")}), 1);
  EXPECT_FALSE(fs::exists(Path("none.wav")));
}

TEST_F(TuneToolTest, WrongArgumentsGiveTheUsage) {
  // No command, a missing operand, an unknown command and a misspelt option: the last must be
  // refused, not ignored, or the build would quietly use another player.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"info"}, {"play", "x"}, {"build", "a", "b", "--payer", "c"}}) {
    EXPECT_EQ(Run(args), 2);
    EXPECT_NE(err_.str().find("usage: tunetool info FILE"), std::string::npos);
  }
}

// Building on a DOS tune program gives a DOS tune program of the new tune alone: its player, the
// new block, no trace of the old tune.
TEST_F(TuneToolTest, BuildOnADosTuneProgramReplacesItsTune) {
  // Any 412 bytes serve as the player here, since the program is only built and inspected, never
  // run.
  const std::vector<std::uint8_t> dos_player(kDosPlayerSize, 0x90);
  const DosImage old_program = BuildDosImage(
      dos_player,
      CompileTune("box 5 69\ntext \"OLD\"\ntag \"OLD TUNE  \"\nC4:10:10 D4:10:10\n").block);
  // An image with an error has no bytes, so going on would test an empty file.
  ASSERT_EQ(old_program.error, "");
  Write("OLD.EXE", old_program.bytes);
  std::ofstream(Path("mine.tune")) << kSource;

  EXPECT_EQ(Run({"build", Path("mine.tune"), Path("MINE.EXE"), "--player", Path("OLD.EXE")}), 0)
      << err_.str();
  const std::vector<std::uint8_t> built = Read("MINE.EXE");
  // Comparing the whole file also covers the header's size fields, which must fit the new block,
  // one note longer than the old. The block starts at 512 + 16 + 412 + 4 + 200 + 7 = 1151.
  EXPECT_EQ(built, BuildDosImage(dos_player, Block()).bytes);
  EXPECT_EQ(built.size(), kDosBlockOffset + Block().size());
  EXPECT_EQ(Run({"info", Path("MINE.EXE")}), 0);
  EXPECT_NE(out_.str().find("MY OWN PAGE"), std::string::npos) << out_.str();
  // Both the old banner text and the old tag contain "OLD", so one search covers the two.
  EXPECT_EQ(out_.str().find("OLD"), std::string::npos) << out_.str();
}

TEST_F(TuneToolTest, HelpAndVersionGoToStandardOutput) {
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(out_.str(), "tunetool (Brellix) 2.00\n");
  EXPECT_EQ(Run({"--help"}), 0);
  // rfind with position 0 matches only at the very start, so nothing may be printed ahead of the
  // usage.
  EXPECT_EQ(out_.str().rfind("usage: tunetool info FILE", 0), 0u);
  EXPECT_EQ(err_.str(), "");
}

TEST(WavFileTest, HeaderDescribesSixteenBitMono) {
  // Three samples make 6 data bytes, so the RIFF size is 36 + 6 = 42. The rate 44100 is AC44h,
  // stored 44 AC, and the byte rate is 44100 x 2 = 88200, or 15888h. The samples 1, -2 and 32767
  // cover a small value, the sign and the upper limit.
  std::vector<std::uint8_t> wav = MakeWav(std::vector<std::int16_t>{1, -2, 32767}, 44100);
  std::vector<std::uint8_t> expected = {
      'R', 'I', 'F', 'F', 42,  0,   0, 0,    'W',  'A', 'V', 'E',  'f',  'm',  't',  ' ', 16,
      0,   0,   0,   1,   0,   1,   0, 0x44, 0xAC, 0,   0,   0x88, 0x58, 0x01, 0,    2,   0,
      16,  0,   'd', 'a', 't', 'a', 6, 0,    0,    0,   1,   0,    0xFE, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(wav, expected);
}

}  // namespace
}  // namespace brellix
