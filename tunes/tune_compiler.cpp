/*
 * Compiles tune text into the bytes of a tune block. Each line is split into words, and its first
 * word selects a setting, a block command or a run of notes. Notes become records in the innermost
 * open block on a stack; closing a block stores them as a phrase or copies them into the block
 * around it. Once the source ends, the banner is drawn and everything is written out in block
 * order. An error at any stage is thrown with its line number and becomes the result's error text
 * in CompileTune. The note-name helpers at the end also stand on their own.
 */
#include "tunes/tune_compiler.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "tunes/tune_block.h"

namespace brellix {
namespace {

constexpr int kLineWidth = 80;
constexpr int kTagLength = 10;
// NoteCount in the block header is 16 bits wide, so one more note could not be counted.
constexpr std::size_t kMaxNotes = 65535;

// Box-drawing characters of the PC character set (double lines).
constexpr std::uint8_t kTopLeft = 0xC9, kTopRight = 0xBB, kBottomLeft = 0xC8, kBottomRight = 0xBC,
                       kHorizontal = 0xCD, kVertical = 0xBA;

struct CompileError {
  int line;
  std::string message;
};

[[noreturn]] void Fail(int line, std::string message) {
  throw CompileError{line, std::move(message)};
}

// The message as plain ASCII: a byte of the source quoted in it that is not printable is written
// as the format writes it, \xHH, so printing the message cannot act on the SysOp's terminal.
std::string PrintableText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Space to "~" pass unchanged; a byte such as 0xC9 comes out as the four characters \xC9.
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return out;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for a negative char, hence the step through unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One word of a source line; quoted words keep their decoded bytes in `text`.
struct Word {
  std::string text;
  bool quoted = false;
};

// Splits a line into words. A "#" that begins a word starts a comment ("D#5" is a word).
std::vector<Word> SplitLine(std::string_view line, int number) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Word word{"", true};
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char q = line[i++];
        if (q == '"') {
          closed = true;
          break;
        }
        // Raw high bytes are refused because one character may be several bytes in the source's
        // encoding, while a banner column is exactly one byte.
        if (static_cast<unsigned char>(q) >= 0x80) {
          Fail(number,
               "quoted text holds a character outside plain ASCII; write a PC character "
               "as \\xHH");
        }
        if (q != '\\') {
          word.text += q;
          continue;
        }
        // A backslash as the last character leaves closed false, so the line is reported as having
        // no closing quote.
        if (i >= line.size()) break;
        char e = line[i++];
        if (e == '"' || e == '\\') {
          word.text += e;
        } else if (e == 'x' && i + 2 <= line.size() &&
                   std::isxdigit(static_cast<unsigned char>(line[i])) &&
                   std::isxdigit(static_cast<unsigned char>(line[i + 1]))) {
          // The two digits become a single byte, so \xC9 counts as one character in the later
          // length checks.
          word.text += static_cast<char>(std::stoi(std::string(line.substr(i, 2)), nullptr, 16));
          i += 2;
        } else {
          Fail(number, "unknown escape \"\\" + std::string(1, e) +
                           "\" in quoted text (use \\\", \\\\ or \\xHH)");
        }
      }
      if (!closed) Fail(number, "quoted text has no closing \"");
      // The closing quote ends the word by itself; text that follows it without a space starts a
      // new word.
      words.push_back(std::move(word));
    } else {
      std::size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') {
        ++end;
      }
      // A "#" or a quote in the middle of an unquoted word is ordinary text here, because only a
      // word's first character is tested for them.
      words.push_back({std::string(line.substr(i, end - i)), false});
      i = end;
    }
  }
  return words;
}

std::optional<long> ParseNumber(std::string_view text) {
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "12x", "+5", an empty text and a value too big for long
  // all give nullopt. "-5" does parse, and is left to the caller's range check.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Callers rely on this range check when they narrow the result: a setting held to 0 to 255 fits
// its 8-bit cell, and a length held to 65535 fits a 16-bit word.
long Number(std::string_view text, long low, long high, int line, std::string_view what) {
  auto value = ParseNumber(text);
  if (!value || *value < low || *value > high) {
    Fail(line, std::string(what) + " must be a number from " + std::to_string(low) + " to " +
                   std::to_string(high) + ", not \"" + std::string(text) + "\"");
  }
  return *value;
}

// How a bare note or a note with "*N" gets its lengths.
struct Lengths {
  // kNone makes a note without its own lengths an error. kGridTone keeps the tone fixed and lets
  // the pause fill the step; kGridGap keeps the pause fixed and lets the tone fill it.
  enum class Mode { kNone, kFixed, kGridTone, kGridGap } mode = Mode::kNone;
  long tone = 0;   // kFixed, kGridTone
  long pause = 0;  // kFixed
  long step = 0;   // grid modes
  long gap = 0;    // kGridGap
};

// An open phrase or repeat, collecting the records made inside it.
struct Block {
  enum class Kind { kTop, kPhrase, kRepeat } kind = Kind::kTop;
  int opened_at = 0;
  std::string name;  // kPhrase
  long times = 1;    // kRepeat
  std::vector<NoteRecord> records;
};

class Compiler {
 public:
  std::vector<std::uint8_t> Compile(std::string_view source) {
    // This outermost block collects the tune itself. Close refuses to remove it, so blocks_.back()
    // is valid for as long as lines are being read.
    blocks_.push_back(std::make_unique<Block>());
    int number = 0;
    std::size_t start = 0;
    while (start < source.size() || (start == 0 && source.empty())) {
      std::size_t end = source.find('\n', start);
      if (end == std::string_view::npos) end = source.size();
      ++number;
      Line(source.substr(start, end - start), number);
      start = end + 1;
    }
    if (blocks_.size() > 1) {
      // With several blocks left open, the innermost one is reported, at the line that opened it.
      const Block& open = *blocks_.back();
      Fail(open.opened_at, std::string(open.kind == Block::Kind::kPhrase ? "phrase" : "repeat") +
                               " opened here has no \"end\"");
    }
    const auto& records = blocks_.front()->records;
    if (records.empty()) Fail(number, "the tune has no notes");
    return Build(records, number);
  }

 private:
  void Line(std::string_view line, int number) {
    std::vector<Word> words = SplitLine(line, number);
    if (words.empty()) return;
    if (words[0].quoted) Fail(number, "a line may not begin with quoted text");
    // Command words match in any case, and only in first place: in "C4 end" the second word is
    // read as a note and fails.
    std::string key = Lower(words[0].text);
    auto args = std::span<const Word>(words).subspan(1);
    auto want = [&](std::size_t count, std::string_view usage) {
      if (args.size() != count) Fail(number, "usage: " + std::string(usage));
    };
    auto setting = [&](std::uint8_t& cell, std::string_view name) {
      want(1, std::string(name) + " N");
      cell = static_cast<std::uint8_t>(Number(args[0].text, 0, 255, number, name));
    };
    if (key == "bannerflag") {
      setting(banner_flag_, "BannerFlag");
      // The line number also records that the flag was given, which stops Build from choosing a
      // value itself.
      banner_flag_line_ = number;
    } else if (key == "abortflag") {
      setting(abort_flag_, "AbortFlag");
    } else if (key == "repeatflag") {
      setting(repeat_flag_, "RepeatFlag");
    } else if (key == "repeatcount") {
      setting(repeat_count_, "RepeatCount");
    } else if (key == "box") {
      want(2, "box LEFT WIDTH");
      box_left_ = Number(args[0].text, 0, kLineWidth, number, "the box's left margin");
      // The least width, 14, is what the bottom edge needs: two corners and the 10-character tag
      // between "<" and ">".
      box_width_ = Number(args[1].text, kTagLength + 4, kLineWidth, number, "the box's width");
      if (box_left_ + box_width_ > kLineWidth) {
        Fail(number, "the box does not fit the 80 columns: margin " + std::to_string(box_left_) +
                         " + width " + std::to_string(box_width_) + " is more than 80");
      }
      box_line_ = number;
    } else if (key == "text") {
      want(1, "text \"BANNER TEXT\"");
      if (!args[0].quoted) Fail(number, "banner text must be in double quotes");
      // The top and bottom edges add two lines, and 253 + 2 = 255 is the most that the 8-bit
      // BannerLineCount can hold.
      if (texts_.size() == 253) Fail(number, "a banner holds at most 253 text lines");
      CheckBannerText(args[0].text, number);
      texts_.push_back({args[0].text, number});
    } else if (key == "tag") {
      want(1, "tag \"TEN CHARS.\"");
      if (!args[0].quoted) Fail(number, "the tag must be in double quotes");
      CheckBannerText(args[0].text, number);
      if (args[0].text.size() != kTagLength) {
        Fail(number,
             "the tag must be exactly 10 characters, not " + std::to_string(args[0].text.size()));
      }
      tag_ = args[0].text;
    } else if (key == "length") {
      want(2, "length TONE PAUSE");
      // "length" and "grid" overwrite the same setting, so the latest one rules. It applies to the
      // notes after it, and one set inside a phrase or repeat stays in force after "end".
      lengths_ = {Lengths::Mode::kFixed, Number(args[0].text, 0, 65535, number, "TONE"),
                  Number(args[1].text, 0, 65535, number, "PAUSE")};
    } else if (key == "grid") {
      Grid(args, number);
    } else if (key == "phrase") {
      want(1, "phrase NAME");
      // A phrase can open only at the top level, but a repeat may open inside a phrase or another
      // repeat.
      if (blocks_.size() > 1) Fail(number, "a phrase cannot be defined inside another block");
      if (phrases_.count(args[0].text)) {
        Fail(number, "phrase \"" + args[0].text + "\" is already defined");
      }
      // The name enters phrases_ only when the phrase closes, so a phrase that tries to play
      // itself fails with "no phrase named". Names keep their case, unlike command words.
      Open({Block::Kind::kPhrase, number, args[0].text, 1, {}});
    } else if (key == "repeat") {
      want(1, "repeat N");
      Open({Block::Kind::kRepeat, number, "", Number(args[0].text, 1, 65535, number, "N"), {}});
    } else if (key == "end") {
      want(0, "end");
      Close(number);
    } else if (key == "play") {
      if (args.empty() || args.size() > 2) Fail(number, "usage: play NAME [TIMES]");
      auto found = phrases_.find(args[0].text);
      if (found == phrases_.end()) Fail(number, "no phrase named \"" + args[0].text + "\"");
      long times = args.size() == 2 ? Number(args[1].text, 1, 65535, number, "TIMES") : 1;
      // A phrase holds finished records, so a "length" or "grid" set since its definition does not
      // change how it plays. An empty phrase adds nothing, whatever TIMES is.
      for (long i = 0; i < times && !found->second.empty(); ++i) Append(found->second, number);
    } else {
      for (const Word& word : words) Note(word, number);
    }
  }

  void Grid(std::span<const Word> args, int number) {
    if (args.size() != 3 || (Lower(args[1].text) != "tone" && Lower(args[1].text) != "gap")) {
      Fail(number, "usage: grid STEP tone TONE, or grid STEP gap GAP");
    }
    long step = Number(args[0].text, 1, 65535, number, "STEP");
    if (Lower(args[1].text) == "tone") {
      // TONE, like GAP below, may not exceed STEP. Since a note lasts at least one step, the
      // subtraction in GridLengths can then never go below zero.
      long tone = Number(args[2].text, 0, step, number, "TONE");
      lengths_ = {Lengths::Mode::kGridTone, tone, 0, step, 0};
    } else {
      long gap = Number(args[2].text, 0, step, number, "GAP");
      lengths_ = {Lengths::Mode::kGridGap, 0, 0, step, gap};
    }
  }

  void CheckBannerText(const std::string& text, int number) {
    for (char c : text) {
      auto byte = static_cast<unsigned char>(c);
      // Bytes from 128 up are let through, so PC characters written as \xHH can appear in the
      // banner.
      if (c == '$') Fail(number, "banner text may not hold \"$\" (it ends a banner line)");
      if (byte < 32 || byte == 127) {
        Fail(number, "banner text may not hold control characters");
      }
    }
  }

  void Open(Block block) { blocks_.push_back(std::make_unique<Block>(std::move(block))); }

  void Close(int number) {
    if (blocks_.size() == 1) Fail(number, "\"end\" without a phrase or repeat to close");
    // The block leaves the stack before its records are copied, so that Append adds to the block
    // around it. It also means the source and target vectors are never the same one.
    std::unique_ptr<Block> done = std::move(blocks_.back());
    blocks_.pop_back();
    if (done->kind == Block::Kind::kPhrase) {
      phrases_[done->name] = std::move(done->records);
    } else {
      // A "repeat 3" holding two records adds six to the enclosing block. Nested repeats multiply,
      // because each inner one is expanded as it closes.
      for (long i = 0; i < done->times && !done->records.empty(); ++i) {
        Append(done->records, number);
      }
    }
  }

  void Append(const std::vector<NoteRecord>& records, int number) {
    auto& target = blocks_.back()->records;
    // The limit holds for every block, so a phrase or repeat that grows past 65535 records fails
    // even if it is never played. Checking before the insert also stops a huge repeat early.
    if (target.size() + records.size() > kMaxNotes) {
      Fail(number, "the tune passes 65535 notes here");
    }
    target.insert(target.end(), records.begin(), records.end());
  }

  void Note(const Word& word, int number) {
    if (word.quoted) Fail(number, "unexpected quoted text among notes");
    const std::string& text = word.text;
    if (text == "|") return;  // a bar line, for the reader only
    // Split "PITCH", "PITCH*N" or "PITCH:TONE:PAUSE".
    std::string_view pitch = text;
    std::optional<long> steps;
    std::optional<std::pair<long, long>> explicit_lengths;
    // "*" is looked for first, so a word cannot mix the two forms: "C4*2:3" fails because "2:3" is
    // not a number.
    if (auto star = pitch.find('*'); star != std::string_view::npos) {
      steps = Number(pitch.substr(star + 1), 1, 65535, number, "the step count after \"*\"");
      pitch = pitch.substr(0, star);
    } else if (auto colon = pitch.find(':'); colon != std::string_view::npos) {
      std::string_view rest = pitch.substr(colon + 1);
      pitch = pitch.substr(0, colon);
      // "r:20" carries its own units and so works without a grid, while "r" and "r*2" further down
      // count grid steps.
      if (Lower(pitch) == "r") {
        AddRest(Number(rest, 0, 65535, number, "the rest length"), text, number);
        return;
      }
      auto second = rest.find(':');
      if (second == std::string_view::npos) {
        Fail(number, "\"" + text + "\": write a note's lengths as NOTE:TONE:PAUSE");
      }
      explicit_lengths = {Number(rest.substr(0, second), 0, 65535, number, "TONE"),
                          Number(rest.substr(second + 1), 0, 65535, number, "PAUSE")};
    }
    if (Lower(pitch) == "r") {
      if (!IsGrid()) Fail(number, "a rest in steps needs a grid; write r:UNITS");
      AddRest(lengths_.step * steps.value_or(1), text, number);
      return;
    }
    NoteRecord record;
    record.Divisor = Divisor(pitch, text, number);
    if (explicit_lengths) {
      record.ToneLength = static_cast<std::uint16_t>(explicit_lengths->first);
      record.PauseLength = static_cast<std::uint16_t>(explicit_lengths->second);
    } else {
      auto [tone, pause] = GridLengths(steps, text, number);
      record.ToneLength = tone;
      record.PauseLength = pause;
    }
    Append({record}, number);
  }

  bool IsGrid() const {
    return lengths_.mode == Lengths::Mode::kGridTone || lengths_.mode == Lengths::Mode::kGridGap;
  }

  std::uint16_t Divisor(std::string_view pitch, const std::string& word, int number) {
    // A leading digit marks a raw timer divisor, so "2712:21:1" gives the same record as
    // "A4:21:1".
    if (!pitch.empty() && std::isdigit(static_cast<unsigned char>(pitch[0]))) {
      return static_cast<std::uint16_t>(Number(pitch, 1, 65535, number, "a divisor"));
    }
    auto note = ParseNoteName(pitch);
    if (!note) Fail(number, "unknown note \"" + word + "\"");
    auto divisor = DivisorForNote(*note);
    if (!divisor) Fail(number, "note \"" + word + "\" is out of the timer's range");
    return *divisor;
  }

  std::pair<std::uint16_t, std::uint16_t> GridLengths(std::optional<long> steps,
                                                      const std::string& word, int number) {
    long n = steps.value_or(1);
    long tone = 0, pause = 0;
    switch (lengths_.mode) {
      case Lengths::Mode::kNone:
        Fail(number,
             "\"" + word + "\" has no length: write NOTE:TONE:PAUSE or set \"length\" or \"grid\"");
      case Lengths::Mode::kFixed:
        // Fixed lengths have no step to multiply, so even "*1" is refused here.
        if (steps) Fail(number, "\"" + word + "\": a step count needs a grid");
        tone = lengths_.tone;
        pause = lengths_.pause;
        break;
      case Lengths::Mode::kGridTone:
        tone = lengths_.tone;
        // With "grid 24 tone 20", "C4*2" gets tone 20 and pause 2 * 24 - 20 = 28. With "grid 24
        // gap 4" the same word gets tone 44 and pause 4.
        pause = n * lengths_.step - lengths_.tone;
        break;
      case Lengths::Mode::kGridGap:
        tone = n * lengths_.step - lengths_.gap;
        pause = lengths_.gap;
        break;
    }
    // Checked while the values are still long, since the casts below would silently wrap a larger
    // one.
    if (tone > 65535 || pause > 65535) Fail(number, "\"" + word + "\" is longer than 65535 units");
    return {static_cast<std::uint16_t>(tone), static_cast<std::uint16_t>(pause)};
  }

  void AddRest(long units, const std::string& word, int number) {
    auto& records = blocks_.back()->records;
    // A rest has no record of its own; it extends the pause of the note before it. That note must
    // be in the same block, because a phrase or repeat is built apart from whatever comes before
    // it.
    if (records.empty()) {
      Fail(number, "rest \"" + word + "\" has no note before it in this block to lengthen");
    }
    long pause = records.back().PauseLength + units;
    if (pause > 65535) Fail(number, "rest \"" + word + "\" makes a pause longer than 65535 units");
    // After "C4:21:1", "r:20" leaves a pause of 21. When the last records came from a repeat or a
    // played phrase, only the final copy is lengthened, and the stored phrase is untouched.
    records.back().PauseLength = static_cast<std::uint16_t>(pause);
  }

  std::vector<std::uint8_t> BannerLines(int last_line) {
    bool any = box_line_ != 0 || !texts_.empty() || !tag_.empty();
    // Any flag value other than 1 stores no banner, even when a box, texts and a tag are given.
    // This matches ParseTuneBlock, which expects lines only for flag 1.
    if (banner_flag_ != 1) return {};
    // Build turns the flag on by itself only when there is a box, so a flag of 1 with nothing to
    // draw must have come from a BannerFlag line, and banner_flag_line_ is set.
    if (!any) Fail(banner_flag_line_, "BannerFlag is 1 but no banner is given (box, text, tag)");
    if (box_line_ == 0)
      Fail(texts_.empty() ? last_line : texts_[0].second, "the banner has no box");
    if (tag_.empty()) Fail(box_line_, "the banner has no tag");
    const int inner = static_cast<int>(box_width_) - 2;
    const std::string left(box_left_, ' ');
    // Margin, box and this remainder make up the 80 columns: margin 10 and width 60 leave 10 here
    // and an inner width of 58.
    const std::string right(kLineWidth - box_left_ - box_width_, ' ');
    std::vector<std::uint8_t> out;
    auto emit = [&](std::uint8_t first, const std::string& middle, std::uint8_t last) {
      out.insert(out.end(), left.begin(), left.end());
      out.push_back(first);
      out.insert(out.end(), middle.begin(), middle.end());
      out.push_back(last);
      out.insert(out.end(), right.begin(), right.end());
      out.push_back('$');
    };
    auto centred = [&](const std::string& text, char fill) {
      // An odd space left over goes to the right: a 3-character text in an inner width of 58 gets
      // 27 before it and 28 after.
      int before = (inner - static_cast<int>(text.size())) / 2;
      int after = inner - static_cast<int>(text.size()) - before;
      return std::string(before, fill) + text + std::string(after, fill);
    };
    const char edge = static_cast<char>(kHorizontal);
    emit(kTopLeft, std::string(inner, edge), kTopRight);
    for (const auto& [text, line] : texts_) {
      // Checked before centring, where a text that is too long would give a negative fill count.
      // It waits until now because the box may be set after the texts.
      if (static_cast<int>(text.size()) > inner) {
        Fail(line, "banner text is " + std::to_string(text.size()) +
                       " characters; the box holds at most " + std::to_string(inner));
      }
      emit(kVertical, centred(text, ' '), kVertical);
    }
    // The tag always fits: it takes 12 characters with its brackets, and the least box width of 14
    // leaves exactly 12 inside.
    emit(kBottomLeft, centred("<" + tag_ + ">", edge), kBottomRight);
    return out;
  }

  std::vector<std::uint8_t> Build(const std::vector<NoteRecord>& records, int last_line) {
    // Without a BannerFlag line, the presence of a box decides the flag. This must come before
    // BannerLines, which reads it.
    if (banner_flag_line_ == 0) banner_flag_ = box_line_ != 0 ? 1 : 0;
    std::vector<std::uint8_t> banner = BannerLines(last_line);
    std::vector<std::uint8_t> out;
    out.reserve(kTuneBlockHeaderSize + banner.size() + records.size() * kNoteRecordSize);
    for (char c : kTuneBlockTag) out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(banner_flag_);
    // The count covers the top edge, the texts and the bottom edge, so three texts give 5. It must
    // match the lines actually drawn, because the parser uses it to find where the notes start.
    out.push_back(banner.empty() ? 0 : static_cast<std::uint8_t>(texts_.size() + 2));
    out.push_back(abort_flag_);
    out.push_back(repeat_flag_);
    out.push_back(repeat_count_);
    // Low byte first, as ParseTuneBlock and TuneBlock::Note read it: 2712, or 0x0A98, is written
    // as 0x98, 0x0A.
    auto word = [&](std::uint16_t value) {
      out.push_back(value & 0xFF);
      out.push_back(value >> 8);
    };
    word(static_cast<std::uint16_t>(records.size()));
    out.insert(out.end(), banner.begin(), banner.end());
    for (const NoteRecord& r : records) {
      word(r.Divisor);
      word(r.ToneLength);
      word(r.PauseLength);
    }
    return out;
  }

  std::uint8_t banner_flag_ = 0, abort_flag_ = 1, repeat_flag_ = 0, repeat_count_ = 0;
  int banner_flag_line_ = 0;  // 0: not given, follows from whether a box is
  long box_left_ = 0, box_width_ = 0;
  int box_line_ = 0;
  // Each text keeps its source line, so that an error found only after the whole source is read
  // can still point at it.
  std::vector<std::pair<std::string, int>> texts_;
  std::string tag_;
  Lengths lengths_;
  // The front is the tune itself and the back is the innermost open block, where new notes and
  // rests go.
  std::vector<std::unique_ptr<Block>> blocks_;
  std::map<std::string, std::vector<NoteRecord>> phrases_;
};

}  // namespace

TuneCompileResult CompileTune(std::string_view source) {
  try {
    // Each call uses a new Compiler, because its settings, phrases and block stack are never
    // reset.
    return {Compiler().Compile(source), ""};
  } catch (const CompileError& e) {
    // Only CompileError is turned into a result; another exception, such as a failed allocation,
    // passes on to the caller.
    return {{}, "line " + std::to_string(e.line) + ": " + PrintableText(e.message)};
  }
}

std::optional<std::uint16_t> DivisorForNote(int n) {
  double frequency = 440.0 * std::pow(2.0, (n - 69) / 12.0);
  double divisor = std::round(1193180.0 / frequency);
  // The range test comes before the cast, since converting a double that does not fit 16 bits is
  // undefined. A4 gives 1193180 / 440 = 2711.8, rounded to 2712; C0, near 16.35 Hz, would need
  // about 72978 and gives nullopt.
  if (divisor < 1 || divisor > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(divisor);
}

std::optional<int> ParseNoteName(std::string_view name) {
  // Semitones above C, listed by letter from A. An octave begins at C, so A and B have the highest
  // offsets.
  static constexpr int kOffsets[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.size() < 2 || name.size() > 3) return std::nullopt;
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  if (letter < 'A' || letter > 'G') return std::nullopt;
  int pitch = kOffsets[letter - 'A'];
  std::string_view rest = name.substr(1);
  if (rest.size() == 2) {
    if (rest[0] == '#') {
      ++pitch;
    } else if (rest[0] == 'b') {
      // The result may cross the octave: "Cb4" has pitch -1 and becomes 59, the same number as
      // "B3". The flat sign must be a lower-case "b", though the letter may be in either case.
      --pitch;
    } else {
      return std::nullopt;
    }
    rest = rest.substr(1);
  }
  if (rest[0] < '0' || rest[0] > '9') return std::nullopt;
  // "Bb3" gives 12 * (3 + 1) + 10 = 58. Exactly one character is left in rest here, so the octave
  // is a single digit.
  return 12 * (rest[0] - '0' + 1) + pitch;
}

std::string NoteName(int n) {
  static constexpr const char* kNames[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                           "F#", "G",  "G#", "A",  "A#", "B"};
  // 58 gives name 10 and octave 58 / 12 - 1 = 3, so "A#3": a note read as "Bb3" comes back under
  // its sharp name.
  return std::string(kNames[((n % 12) + 12) % 12]) + std::to_string(n / 12 - 1);
}

}  // namespace brellix
