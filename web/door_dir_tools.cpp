/*
 * Works on one door directory for the web page: switches and reads paging, tabulates the history,
 * finds and reads kept chats, and collects each node's last call. Paging goes through the shared
 * switch and item code, with FilesIn putting the directory before each name and exceptions turned
 * into error sentences. HistoryPages feeds the history to a PageTableReader, then matches each
 * answered page to a file name from chats/ by node and second. ReadChatLog takes such a name,
 * checks its form, the folder and the file in that order, and only then reads. No state is kept
 * between calls.
 */
#include "web/door_dir_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <set>
#include <string_view>

#include "console/console_protocol.h"
#include "door/call_history.h"
#include "door/chat_log.h"
#include "door/history_report.h"
#include "door/item_files.h"
#include "pageswitch/page_switch.h"
#include "pageswitch/page_switch_texts.h"
#include "platform/door_dir_file.h"
#include "platform/program_end.h"
#include "platform/screen.h"

namespace brellix {
namespace {

// The switch's own report goes nowhere: the page says what happened.
class QuietScreen : public Screen {
 public:
  void Print(std::string_view) override {}
  void PrintLine(std::string_view) override {}
  void SetColor(int) override {}
  void Clear() override {}
};

// Files under `dir`: the switch and the item reader name PAGE.DAT alone, as in the door's
// current directory; the server runs anywhere.
class FilesIn : public Files {
 public:
  FilesIn(Files& files, std::string dir) : files_(files), dir_(std::move(dir)) {}
  std::unique_ptr<ByteReader> OpenRead(const std::string& path) override {
    return files_.OpenRead(In(path));
  }
  void Replace(const std::string& path, std::string_view bytes) override {
    files_.Replace(In(path), bytes);
  }
  std::unique_ptr<FileLock> LockForUpdate(const std::string& path) override {
    return files_.LockForUpdate(In(path));
  }

 private:
  std::string In(const std::string& path) const { return dir_ + "/" + path; }
  // Borrowed, not owned: the wrapped Files must outlive this object. The functions below keep
  // FilesIn as a local, so it ends before their caller's Files does.
  Files& files_;
  std::string dir_;
};

std::string Sentence(const RunTimeFailure& failure) {
  return SafeText(failure.file) + ": " + SafeText(failure.reason);
}

bool Digits(std::string_view text, std::size_t from, std::size_t count) {
  // Tested before the loop so that text[i] stays in range; a text that is too short is a plain no.
  // With a count of 0 the answer is yes, which is why callers that need a digit test for empty
  // first.
  if (text.size() < from + count) return false;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// "20261224-145203-node3.txt", or with a copy's suffix "-2" to "-99" before ".txt": the names
// the door gives its kept chats, and the only ones looked at.
bool IsChatLogName(std::string_view name) {
  // The order matters, because substr throws when it starts past the end. Eight digits prove that
  // position 8 may be asked for, and six more from position 9 prove the same for position 15.
  if (!name.ends_with(".txt") || !Digits(name, 0, 8) || name.substr(8, 1) != "-" ||
      !Digits(name, 9, 6) || name.substr(15, 5) != "-node") {
    return false;
  }
  // 24 is the 20 characters up to and including "-node" plus the 4 of ".txt". The two cannot
  // overlap, so the size is at least 24 here and the subtraction cannot wrap.
  // "20261224-145203-node3.txt" has 25 characters, which leaves "3".
  std::string_view rest = name.substr(20, name.size() - 24);
  auto number = [](std::string_view digits) {
    return !digits.empty() && digits.size() <= 3 && digits[0] != '0' &&
           Digits(digits, 0, digits.size());
  };
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return number(rest);
  // The dash and what follows may take 3 characters, so a copy number has at most two digits:
  // "12-99" gives 5 - 2 = 3 and passes, "12-100" gives 4 and does not.
  return number(rest.substr(0, dash)) && number(rest.substr(dash + 1)) && rest.size() - dash <= 3;
}

// chats/ opened as the door keeps it (a real directory a trusted account owns, that others may
// not write), or -1.
int OpenChatDirectory(const std::string& dir) {
  const std::string chats = dir + "/" + kChatDirectory;
  // O_NOFOLLOW refuses a chats/ that is itself a link. The checks below use the descriptor rather
  // than the path, so they judge the very directory that was opened.
  const int fd = open(chats.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat folder;
  if (fstat(fd, &folder) != 0 || !TrustedOwner(folder.st_uid, DirectoryOwnerOf(chats)) ||
      (folder.st_mode & S_IWOTH) != 0) {
    close(fd);
    return -1;
  }
  // The caller owns the descriptor and has to close it, or hand it to fdopendir.
  return fd;
}

// The kept chats' names in chats/ (none when it is missing or not the door's).
std::set<std::string> ChatLogNames(const std::string& dir) {
  std::set<std::string> names;
  const int fd = OpenChatDirectory(dir);
  if (fd < 0) return names;
  // On success the listing takes the descriptor over and closedir closes it; on failure it is
  // still ours, hence the close below.
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return names;
  }
  // A folder of a million files costs a bounded look, not the server's memory.
  for (int seen = 0; seen < 200000; ++seen) {
    // The entry belongs to the listing and may be overwritten by the next readdir, so the name is
    // copied into the set. Null ends the loop both at the end and on an error.
    const dirent* entry = readdir(listing);
    if (entry == nullptr) break;
    if (IsChatLogName(entry->d_name)) names.insert(entry->d_name);
  }
  closedir(listing);
  return names;
}

// The kept chat of the chat on `node` that the history records at `time`
// ("2026-12-24T10:00:35+0100"), among `names`; "" when there is none.
std::string ChatLogFor(const std::set<std::string>& names, std::string_view node,
                       std::string_view time) {
  // Every position that field() reads below is proved to be a digit here, since field() does no
  // checking. The offset after the 19th character is ignored. A node such as "01" is refused,
  // because file names carry the number without leading zeros.
  if (node.empty() || node.size() > 3 || node[0] == '0' || !Digits(node, 0, node.size()) ||
      time.size() < 19 || !Digits(time, 0, 4) || !Digits(time, 5, 2) || !Digits(time, 8, 2) ||
      !Digits(time, 11, 2) || !Digits(time, 14, 2) || !Digits(time, 17, 2)) {
    return "";
  }
  auto field = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (time[i] - '0');
    return value;
  };
  // The door's local time, as written, counted as if it were UTC: only its digits matter.
  std::tm parts{};
  // tm counts years from 1900 and months from 0: 2026 becomes 126 and December becomes 11.
  parts.tm_year = field(0, 4) - 1900;
  parts.tm_mon = field(5, 2) - 1;
  parts.tm_mday = field(8, 2);
  parts.tm_hour = field(11, 2);
  parts.tm_min = field(14, 2);
  parts.tm_sec = field(17, 2);
  // Going through a count of seconds lets the step of one second carry: 10:00:59 plus 1 is
  // 10:01:00, and 23:59:59 moves on to the next day's date.
  const std::time_t when = timegm(&parts);
  // The first hit wins: the recorded second is tried before the one after it, and that before the
  // one before it.
  for (int later : {0, 1, -1}) {
    const std::time_t second = when + later;
    std::tm named{};
    gmtime_r(&second, &named);
    char stem[32];
    if (std::strftime(stem, sizeof stem, "%Y%m%d-%H%M%S", &named) == 0) continue;
    const std::string base = std::string(stem) + "-node" + std::string(node);
    // Copy 1 is the name without a suffix, then come "-2" to "-99", so the lowest copy present is
    // given. This only looks names up in the set and never touches the disk.
    for (int copy = 1; copy < 100; ++copy) {
      const std::string name = base + (copy == 1 ? "" : "-" + std::to_string(copy)) + ".txt";
      if (names.count(name) != 0) return name;
    }
  }
  return "";
}

}  // namespace

bool SwitchPagingIn(Files& files, const std::string& dir, bool on, std::string& error) {
  FilesIn in(files, dir);
  QuietScreen screen;
  // Either exception becomes a sentence in error and a false result, so the shared switch code
  // cannot unwind into the server through them.
  try {
    SwitchPaging(screen, in, SwitchTexts(on));
    return true;
  } catch (const RunTimeFailure& failure) {
    error =
        "paging could not be switched " + std::string(on ? "on" : "off") + ": " + Sentence(failure);
  } catch (const ProgramEnd&) {
    error = "paging could not be switched";
  }
  return false;
}

std::optional<bool> PagingIn(Files& files, const std::string& dir, std::string& error) {
  FilesIn in(files, dir);
  try {
    // Only a first item of exactly "YES" counts as on; any other gives false. nullopt is kept for
    // a file that could not be read, so callers must not take it for off.
    return ReadItems(in, "page.dat", 1).at(0) == "YES";
  } catch (const RunTimeFailure& failure) {
    error = "cannot read the page state: " + Sentence(failure);
  } catch (const ProgramEnd&) {
    error = "cannot read the page state";
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> HistoryRows(const std::string& dir, std::size_t count,
                                                    std::string& error) {
  std::optional<std::vector<HistoryPage>> pages = HistoryPages(dir, count, error);
  // The error is already set by HistoryPages. Its first row is the table's heading, which is
  // passed on here like the others.
  if (!pages) return std::nullopt;
  std::vector<std::string> rows;
  for (HistoryPage& page : *pages) rows.push_back(std::move(page.row));
  return rows;
}

std::optional<std::vector<HistoryPage>> HistoryPages(const std::string& dir, std::size_t count,
                                                     std::string& error) {
  const std::string path = dir + "/" + kHistoryName;
  bool missing = false;
  std::string reason;
  PageTableReader pages(count);
  const bool read = ReadInPieces(
      path,
      [&](std::string_view piece) {
        pages.Add(piece);
        return true;
      },
      missing, reason);
  // A missing history is no failure: the reader has simply been fed nothing, and its table is
  // still turned into rows.
  if (!read && !missing) {
    error = SafeText(path) + ": " + SafeText(reason);
    return std::nullopt;
  }
  std::vector<HistoryPage> rows;
  const std::string table = pages.Table();
  const std::vector<PageTableReader::AnsweringChat> chats = pages.AnsweringChats();
  std::set<std::string> names;
  // chats/ is listed at most once, and not at all when no page was answered by a chat with a
  // recorded time.
  for (const auto& chat : chats) {
    if (!chat.time.empty()) {
      names = ChatLogNames(dir);
      break;
    }
  }
  std::string_view rest = table;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    HistoryPage page{SafeText(rest.substr(0, end)), ""};
    // After the heading, one row per page in the reader's order.
    if (!rows.empty() && rows.size() <= chats.size()) {
      // rows.size() counts the rows already stored, heading included: at the table's second line
      // it is 1, which picks chats[0]. Lines beyond the last chat entry keep an empty chat_log.
      const auto& chat = chats[rows.size() - 1];
      if (!chat.time.empty()) page.chat_log = ChatLogFor(names, chat.node, chat.time);
    }
    rows.push_back(std::move(page));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return rows;
}

std::optional<std::vector<std::string>> ReadChatLog(const std::string& dir, const std::string& name,
                                                    std::string& error) {
  const std::string path = dir + "/" + kChatDirectory + "/" + name;
  // The form allows no slash, so a name that passes cannot lead out of chats/. This has to come
  // before anything is opened.
  if (!IsChatLogName(name)) {
    error = "not a kept chat: " + SafeText(name);
    return std::nullopt;
  }
  // Held open until the comparison below, which needs the folder that passed the checks, not
  // whatever the path leads to by then.
  const int folder = OpenChatDirectory(dir);
  if (folder < 0) {
    error = SafeText(dir + "/" + kChatDirectory) +
            ": missing, or not the door's own folder (a link, another account's, or one every "
            "account may change)";
    return std::nullopt;
  }
  DoorDirRules rules;
  rules.trust = DoorDirRules::kRecord;
  DoorDirResult result;
  const int fd = OpenDoorDirFile(path, rules, result);
  if (fd < 0) {
    close(folder);
    error = result.problem == DoorDirResult::kUntrustedOwner ||
                    result.problem == DoorDirResult::kWritableByOthers
                ? SafeText(TrustRefusal(path, result))
                : SafeText(path) + ": " + SafeText(ProblemText(result));
    return std::nullopt;
  }
  // The file opened must be the one in the folder just checked: chats/ replaced meanwhile (by
  // an account that may write the door directory) is caught here.
  struct stat opened;
  struct stat listed;
  // Device and inode together identify a file. The name is looked up through the folder's
  // descriptor, and a link there is not followed, so it is compared as the link itself.
  const bool same = fstat(fd, &opened) == 0 &&
                    fstatat(folder, name.c_str(), &listed, AT_SYMLINK_NOFOLLOW) == 0 &&
                    opened.st_dev == listed.st_dev && opened.st_ino == listed.st_ino;
  close(folder);
  if (!same) {
    close(fd);
    error = SafeText(path) + ": changed while it was opened";
    return std::nullopt;
  }
  // Of a longer chat, its end: the lines the SysOp most likely looks for.
  const off_t size = result.info.st_size;
  const bool cut = size > static_cast<off_t>(kMaxChatLogBytes);
  // A file of 300 KiB is read from 44 KiB on, which leaves exactly the last 256 KiB.
  if (cut) lseek(fd, size - static_cast<off_t>(kMaxChatLogBytes), SEEK_SET);
  std::string bytes;
  char buffer[16384];
  // Bounded by the limit and not by the size seen earlier, so a chat that grows while it is read
  // cannot exceed it.
  while (bytes.size() < kMaxChatLogBytes) {
    const ssize_t got = read(fd, buffer, std::min(sizeof buffer, kMaxChatLogBytes - bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  std::string_view rest = bytes;
  std::vector<std::string> lines;
  if (cut) {
    const std::size_t end = rest.find('\n');
    // The seek may land in the middle of a line, so everything up to the first line end is
    // dropped. If there is none, only the notice below is returned.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    lines.push_back("(the chat's start is left out: the file is longer than " +
                    std::to_string(kMaxChatLogBytes / 1024) + " KiB)");
  }
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    lines.push_back(SafeText(FieldText(rest.substr(0, end))));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return lines;
}

std::optional<std::map<int, CallStart>> CallStarts(const std::string& dir, std::string& error) {
  const std::string path = dir + "/" + kHistoryName;
  std::map<int, CallStart> calls;
  std::string partial;
  auto line = [&](std::string_view record) {
    std::string_view fields[6];
    for (int i = 0; i < 6; ++i) {
      // The first five fields end at a tab and the sixth takes whatever is left. A line with fewer
      // than five tabs is no record and is skipped.
      const std::size_t tab = i < 5 ? record.find('\t') : std::string_view::npos;
      if (i < 5 && tab == std::string_view::npos) return;
      fields[i] = record.substr(0, tab);
      record = tab == std::string_view::npos ? std::string_view() : record.substr(tab + 1);
    }
    if (fields[2] != "call") return;
    int node = 0;
    for (char c : fields[1]) {
      // The limit is tested before multiplying, so node never passes 9999 and cannot overflow:
      // "12345" reaches 1234 and is dropped at the 5.
      if (c < '0' || c > '9' || node > 999) return;
      node = node * 10 + (c - '0');
    }
    // "2026-12-24T14:52:03+0100" has 24 characters with the sign at 19, so the colon goes in at
    // 22, between the offset's hours and minutes. A time of another shape is left as it is.
    std::string time(fields[0]);
    // "+0100" -> "+01:00"
    if (time.size() == 24 && (time[19] == '+' || time[19] == '-')) time.insert(22, ":");
    // A later record replaces an earlier one for the same node, so reading the file from start to
    // end leaves the last call.
    calls[node] = {SafeText(time), SafeText(FieldText(fields[3])), SafeText(FieldText(fields[4]))};
  };
  bool missing = false;
  std::string reason;
  const bool read = ReadInPieces(
      path,
      [&](std::string_view piece) {
        // A piece may end in the middle of a record, so the unfinished tail waits here for the
        // next piece.
        partial += piece;
        std::size_t start = 0;
        for (std::size_t end; (end = partial.find('\n', start)) != std::string::npos;
             start = end + 1) {
          line(std::string_view(partial).substr(start, end - start));
        }
        // Erased only after the loop, because line() gets views into partial. A final record with
        // no line end yet stays in partial and is not counted.
        partial.erase(0, start);
        if (partial.size() > 65536) partial.clear();  // no record is that long
        return true;
      },
      missing, reason);
  // With no history file the result is an empty map, not an error.
  if (!read && !missing) {
    error = SafeText(path) + ": " + SafeText(reason);
    return std::nullopt;
  }
  return calls;
}

}  // namespace brellix
