// Fuzz target: the DOOR32.SYS reader, over any file and over files a BBS might write.
//
// Any bytes: ParseDoor32 gives a call or a reason, never both; ReadDoor32 over the same file
// gives the same call or fails naming the file with the same reason. A call's texts hold no
// LF and no control byte but TAB and CR inside, and no blank at either end; the drop items made of
// it are at least as many as asked for, item 1 "COM1:", item 10 the name, item 11 empty and
// item 21 "GR" exactly for an ANSI caller.
// Written calls: the input describes a call and how a BBS lays out its file (LF or CR LF line
// ends, blanks around values, lines after the eleventh, a Ctrl-Z and anything after it); reading
// the file gives back exactly that call.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "door/door32_file.h"
#include "fuzz/fuzz_check.h"
#include "platform/program_end.h"
#include "testing/fake_platform.h"

namespace brellix {
namespace {

const std::string kPath = "DOOR32.SYS";

// A lone CR inside a line is a text byte like TAB (lines end only at LF), so a value may hold
// either, but never at its ends.
void CheckText(const std::string& text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte >= 32 || byte == '\t' || byte == '\r', "no line end or control byte");
  }
  if (!text.empty()) {
    for (char end : {text.front(), text.back()}) {
      FUZZ_CHECK(end != ' ' && end != '\t' && end != '\r', "no blank at either end of a value");
    }
  }
}

void CheckCall(const Door32Call& call) {
  CheckText(call.baud);
  CheckText(call.name);
  for (std::size_t count : {std::size_t{0}, std::size_t{22}, std::size_t{40}}) {
    const auto items = DropItemsFor(call, count);
    FUZZ_CHECK(items.size() >= count && items.size() >= 21, "the items the door reads");
    FUZZ_CHECK(items[0] == "COM1:" && items[1] == call.baud && items[9] == call.name &&
                   items[10].empty() && items[20] == (call.ansi ? "GR" : ""),
               "the drop items carry the call");
  }
}

bool SameCall(const Door32Call& a, const Door32Call& b) {
  return a.comm_type == b.comm_type && a.handle == b.handle && a.baud == b.baud &&
         a.name == b.name && a.ansi == b.ansi && a.node == b.node;
}

void AnyFile(const std::string& bytes) {
  const auto parsed = ParseDoor32(bytes);
  testing::FakeFiles files;
  files.Put(kPath, bytes);
  if (const auto* reason = std::get_if<std::string>(&parsed)) {
    FUZZ_CHECK(!reason->empty(), "a refusal gives its reason");
    try {
      ReadDoor32(files, kPath);
      FUZZ_CHECK(false, "a refused file fails the read");
    } catch (const RunTimeFailure& failure) {
      FUZZ_CHECK(failure.file == kPath && failure.reason == *reason, "the same reason");
    }
    return;
  }
  const Door32Call& call = std::get<Door32Call>(parsed);
  CheckCall(call);
  FUZZ_CHECK(SameCall(ReadDoor32(files, kPath), call), "the read gives the parsed call");
}

// A value as a BBS may write it: printable bytes, no line end, blanks only inside.
std::string Value(FuzzedDataProvider& in) {
  std::string value;
  for (char c : in.ConsumeRandomLengthString(24)) {
    if (static_cast<unsigned char>(c) >= 32 && c != 26) value += c;
  }
  while (!value.empty() && value.front() == ' ') value.erase(0, 1);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

void WrittenCall(FuzzedDataProvider& in) {
  Door32Call call;
  call.comm_type = in.ConsumeIntegralInRange(0, 2);
  call.handle = in.ConsumeIntegral<int>();
  call.baud = Value(in);
  const std::string real_name = Value(in);
  const std::string alias = Value(in);
  call.name = real_name.empty() ? alias : real_name;
  const int emulation = in.ConsumeIntegralInRange(0, 5);
  call.ansi = emulation >= 1 && emulation <= 4;
  call.node = in.ConsumeIntegralInRange(0, 255);

  const std::string lines[] = {std::to_string(call.comm_type),
                               std::to_string(call.handle),
                               call.baud,
                               Value(in),  // the BBS's name
                               std::to_string(in.ConsumeIntegral<std::uint16_t>()),
                               real_name,
                               alias,
                               std::to_string(in.ConsumeIntegral<std::uint8_t>()),
                               std::to_string(in.ConsumeIntegral<std::uint16_t>()),
                               std::to_string(emulation),
                               std::to_string(call.node)};
  std::string file;
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    file += std::string(in.ConsumeIntegralInRange(0, 2), in.ConsumeBool() ? ' ' : '\t');
    file += lines[i];
    file += std::string(in.ConsumeIntegralInRange(0, 2), in.ConsumeBool() ? ' ' : '\t');
    if (i + 1 < std::size(lines) || in.ConsumeBool()) file += in.ConsumeBool() ? "\r\n" : "\n";
  }
  if (!file.ends_with('\n')) {
    // The last line ends the file or a Ctrl-Z does.
    if (in.ConsumeBool()) file += '\x1a' + in.ConsumeRemainingBytesAsString();
  } else if (in.ConsumeBool()) {
    file += '\x1a' + in.ConsumeRemainingBytesAsString();
  } else {
    file += "extra line\r\n";
  }

  const auto parsed = ParseDoor32(file);
  const auto* read = std::get_if<Door32Call>(&parsed);
  FUZZ_CHECK(read != nullptr, "a file written by the rules is read");
  FUZZ_CHECK(SameCall(*read, call), "the call read back is the call written");
}

}  // namespace
}  // namespace brellix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    brellix::WrittenCall(in);
  } else {
    brellix::AnyFile(in.ConsumeRemainingBytesAsString());
  }
  return 0;
}
