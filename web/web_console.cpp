#include "web/web_console.h"

#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "console/ansi_interpreter.h"
#include "console/console_protocol.h"
#include "console/door_sockets.h"
#include "console/screen_model.h"
#include "door/menu_words.h"
#include "platform/posix_files.h"
#include "web/answer_plan.h"
#include "web/boost_headers.h"
#include "web/connection_slots.h"
#include "web/door_dir_tools.h"
#include "web/door_watch.h"
#include "web/gzip_coding.h"
#include "web/json_text.h"
#include "web/login_throttle.h"
#include "web/notes_feed.h"
#include "web/origin_check.h"
#include "web/page_message.h"
#include "web/password_file.h"
#include "web/screen_diff.h"
#include "web/session_store.h"
#include "web/static_files.h"

namespace brellix {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::awaitable;
using asio::use_awaitable;
using asio::local::stream_protocol;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using ErrorCode = boost::system::error_code;

constexpr std::string_view kCookieName = "brellix_session";
constexpr std::string_view kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "media-src 'self'; connect-src 'self'; form-action 'self'; base-uri 'none'; "
    "frame-ancestors 'none'";
// A connection must bring its first request whole (TLS handshake included) within
// kFirstRequestWait; one no live session has been seen on waits as long for each next request,
// a logged-in page's keep-alive kIdleWait (and is closed sooner when slots run short).
constexpr auto kFirstRequestWait = std::chrono::seconds(5);
constexpr auto kIdleWait = std::chrono::seconds(60);
constexpr auto kAnswerWait = std::chrono::seconds(5);
constexpr auto kSessionCheck = std::chrono::seconds(15);
constexpr auto kPagingCheck = std::chrono::seconds(2);
constexpr std::size_t kHistoryPages = 50;
constexpr std::size_t kMaxQueued = 512;  // messages a page has not taken yet
constexpr std::size_t kMaxBody = 4096;
// A WebSocket message up to this size is read and answered (one over kMaxPageMessage with an
// error message); only a larger one closes the connection.
constexpr std::size_t kMaxFrame = 65536;
// Password checks waiting for the hashing thread; more are answered 503 unchecked (an address
// that logged in lately may still queue).
constexpr int kMaxPendingChecks = 4;
// Keys for a door not yet taken; past this the page is told the door is not taking them.
constexpr std::size_t kMaxKeysWaiting = 65536;
constexpr std::string_view kLoginMessageSlot = R"(<p id="login-message" role="alert"></p>)";
// Why a page's sessions ended when the password file changed: the WebSocket's close reason and
// the login form's message.
constexpr std::string_view kPasswordChanged = "The password was changed; log in again";

auto Redirect(ErrorCode& error) { return asio::redirect_error(use_awaitable, error); }

std::string_view View(beast::string_view text) { return {text.data(), text.size()}; }
beast::string_view Beast(std::string_view text) { return {text.data(), text.size()}; }

// Walks the pairs between semicolons and gives the first whose name matches in full, or "" when
// none does. In "a=1; brellix_session=ab" the second pair loses its leading space and yields "ab";
// a name that merely begins alike fails the test for '='.
std::string CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
  }
  return "";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `name` in a form-encoded body ("" when absent).
std::string FormValue(std::string_view body, std::string_view name) {
  while (!body.empty()) {
    const std::size_t end = body.find('&');
    std::string_view pair = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    // The '=' must follow the name at once, so "password2=x" does not pass for "password".
    if (pair.size() < name.size() + 1 || !pair.starts_with(name) || pair[name.size()] != '=') {
      continue;
    }
    std::string value;
    for (std::size_t i = name.size() + 1; i < pair.size(); ++i) {
      if (pair[i] == '+') {
        value += ' ';
      } else if (pair[i] == '%' && i + 2 < pair.size() + 0 && HexDigit(pair[i + 1]) >= 0 &&
                 HexDigit(pair[i + 2]) >= 0) {
        // "%2B" gives 2 * 16 + 11 = 43, a plus sign. An escape that is cut short or not
        // hexadecimal falls to the branch below and stays as it was sent.
        value += static_cast<char>(HexDigit(pair[i + 1]) * 16 + HexDigit(pair[i + 2]));
        i += 2;
      } else {
        value += pair[i];
      }
    }
    return value;
  }
  return "";
}

std::string StateWord(DoorState state) { return std::string(DoorStateWord(state)); }

// Whether an If-None-Match header names `tag` (or is "*"): entity tags compared as for a GET,
// a weak one ("W/...") matching its strong form.
bool IfNoneMatch(std::string_view header, std::string_view tag) {
  while (!header.empty()) {
    const std::size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == "*" || item == tag) return true;
  }
  return false;
}

// "2026-12-30T03:04:05Z": the time a log line begins with (UTC).
std::string LogTime() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  return std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) ? text : "";
}

class Client {
 public:
  virtual ~Client() = default;
  virtual void Send(std::string message) = 0;
  // Sends "expired" (with `why`, when given, as its "why" and the close's reason) and closes
  // once everything queued has gone.
  virtual void Expire(std::string_view why) = 0;
  virtual const std::string& token() const = 0;
  // The kept chat of each row of the history this page was last sent ("" for none), so that a
  // row the page asks for is mapped to its file here, never named by the page.
  virtual void KeepChatLogs(std::vector<std::string> names) = 0;
};

class Server {
 public:
  Server(asio::io_context& io, WebConsoleConfig config, std::ostream& log)
      : io_(io),
        config_(std::move(config)),
        log_(log),
        acceptor_(io),
        sessions_([] { return std::chrono::steady_clock::now(); }),
        watch_(
            io, config_.dir,
            [this](const std::vector<NodeView>&) {
              Broadcast(NodesMessage());
              RefreshCalls();
            },
            [this](const PageNotice& page) { Broadcast(PageMessageFor(page)); },
            [this](const std::string& problem) { Log() << problem << std::endl; }),
        check_(io),
        notes_(config_.dir),
        notes_check_(io) {}

  ~Server() {
    hashing_.join();
    files_.join();
  }

  // A log line: the time, the program's name, then what the caller writes.
  std::ostream& Log() { return log_ << LogTime() << " brellix-web: "; }

  bool Open() {
    if (!config_.tls_cert.empty()) {
      tls_.emplace(asio::ssl::context::tls_server);
      ErrorCode error;
      tls_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                        asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
      tls_->use_certificate_chain_file(config_.tls_cert, error);
      if (error) return Fail(config_.tls_cert, "cannot load the certificate: " + error.message());
      struct stat key {};
      if (stat(config_.tls_key.c_str(), &key) == 0 && (key.st_mode & 077) != 0) {
        return Fail(config_.tls_key,
                    "the private key is open to other accounts: make it mode 0600 (chmod 600)");
      }
      tls_->use_private_key_file(config_.tls_key, asio::ssl::context::pem, error);
      if (error) return Fail(config_.tls_key, "cannot load the private key: " + error.message());
    }
    ErrorCode error;
    const asio::ip::address address = asio::ip::make_address(config_.address, error);
    if (error) return Fail(config_.address, "not an IP address");
    const tcp::endpoint endpoint(address, config_.port);
    acceptor_.open(endpoint.protocol(), error);
    if (!error) acceptor_.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
      return Fail(config_.address + ":" + std::to_string(config_.port),
                  "cannot listen: " + error.message());
    }
    const tcp::endpoint local = acceptor_.local_endpoint();
    listening_ = CanonicalAddress(local.address().to_string());
    std::string host = local.address().to_string();
    if (local.address().is_v6()) host = "[" + host + "]";
    Log() << "serving " << SafeText(config_.dir) << " at " << (tls_ ? "https://" : "http://")
          << host << ":" << local.port() << "/" << std::endl;
    for (const auto& [answer, wav] : config_.sounds)
      sound_paths_["/sounds/" + answer + ".wav"] = answer;
    // Each sound's tag (a hash of its bytes), and its gzip form made once, kept where it is
    // much smaller, with a tag of its own.
    for (const auto& [answer, wav] : config_.sounds) {
      unsigned char hash[16];
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(wav.data()),
                         wav.size(), nullptr, 0);
      std::string hex;
      for (unsigned char byte : hash) {
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 15];
      }
      SoundForms& forms = sound_forms_[answer];
      forms.tag = "\"" + hex + "\"";
      std::optional<std::string> gzip =
          GzipBytes(std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()));
      if (gzip && gzip->size() < wav.size() - wav.size() / 10) {
        forms.gzip = std::move(*gzip);
        forms.gzip_tag = "\"" + hex + "-gzip\"";
      }
    }
    return true;
  }

  void Start() {
    watch_.Start();
    WatchPaging();
    asio::co_spawn(io_, Accept(), asio::detached);
    CheckSessions();
    CheckNotes();
  }

  // The callers' notes as the page shows them; every page is told again when they change.
  std::string NotesMessage() { return notes_.Message(); }
  void NotesShown() {
    if (!notes_.MarkRead()) Log() << "cannot keep which notes were shown" << std::endl;
    Broadcast(notes_.Message());
  }

  bool tls() const { return tls_.has_value(); }
  asio::io_context& io() { return io_; }
  SessionStore& sessions() { return sessions_; }
  const DoorWatch& watch() const { return watch_; }
  const WebConsoleConfig& config() const { return config_; }
  std::ostream& log() { return log_; }

  // The client's address: the proxy's X-Forwarded-For (its last entry, the address the proxy
  // itself saw) when the connection comes from the --trust-proxy address, else the peer's.
  std::string ClientAddress(const std::string& peer, const Request& request) const {
    if (config_.trust_proxy.empty() || peer != config_.trust_proxy) return peer;
    std::string_view forwarded = View(request["X-Forwarded-For"]);
    const std::size_t comma = forwarded.rfind(',');
    if (comma != std::string_view::npos) forwarded.remove_prefix(comma + 1);
    while (!forwarded.empty() && forwarded.front() == ' ') forwarded.remove_prefix(1);
    while (!forwarded.empty() && forwarded.back() == ' ') forwarded.remove_suffix(1);
    const std::string client = CanonicalAddress(forwarded);
    return client.empty() ? peer : client;
  }

  bool IsTrustedProxy(const std::string& peer) const {
    return !config_.trust_proxy.empty() && peer == config_.trust_proxy;
  }

  ConnectionSlots& slots() { return slots_; }

  // {"t":"paging","on":...} as PAGE.DAT last said, or "" before it was read.
  std::string PagingMessage() const {
    if (!paging_on_) return "";
    return std::string(R"({"t":"paging","on":)") + (*paging_on_ ? "true" : "false") + "}";
  }

  // Paging on or off as BELLUP and BELLDOWN do it, on the file thread (the lock may take a
  // second); every page hears the new state, the one that asked also a failure.
  void SwitchPaging(bool on, std::weak_ptr<Client> asking) {
    asio::post(files_, [this, on, asking = std::move(asking)] {
      PosixFiles files(PosixFiles::kAlwaysRewrite);
      std::string error;
      const bool done = SwitchPagingIn(files, config_.dir, on, error);
      asio::post(io_, [this, on, done, error, asking] {
        if (done) {
          Log() << "paging switched " << (on ? "on" : "off") << " from the web page" << std::endl;
        } else {
          Log() << error << std::endl;
          if (auto client = asking.lock()) {
            client->Send(R"({"t":"error","why":)" + JsonString(error) + "}");
          }
        }
        ReadPaging();
      });
    });
  }

  // The page table, as brellix-console --history shows it, to the page that asked; "logs" says
  // which rows have a kept chat the page may ask for by its row.
  void SendHistory(std::weak_ptr<Client> asking) {
    asio::post(files_, [this, asking = std::move(asking)] {
      std::string error;
      std::optional<std::vector<HistoryPage>> pages =
          HistoryPages(config_.dir, kHistoryPages, error);
      std::string message;
      std::vector<std::string> names;
      if (pages) {
        std::string rows;
        std::string logs;
        for (HistoryPage& page : *pages) {
          rows += (rows.empty() ? "" : ",") + JsonString(page.row);
          logs += std::string(logs.empty() ? "" : ",") + (page.chat_log.empty() ? "false" : "true");
          names.push_back(std::move(page.chat_log));
        }
        message = R"({"t":"history","rows":[)" + rows + R"(],"logs":[)" + logs + "]}";
      } else {
        message = R"({"t":"error","why":)" + JsonString("No page history: " + error) + "}";
      }
      asio::post(io_, [asking, message = std::move(message), names = std::move(names)]() mutable {
        if (auto client = asking.lock()) {
          client->KeepChatLogs(std::move(names));
          client->Send(message);
        }
      });
    });
  }

  // The kept chat `name` (one HistoryPages gave) to the page that asked for history row `row`.
  void SendChatLog(std::weak_ptr<Client> asking, std::string name, int row) {
    asio::post(files_, [this, asking = std::move(asking), name = std::move(name), row] {
      std::string error;
      std::optional<std::vector<std::string>> lines = ReadChatLog(config_.dir, name, error);
      std::string message;
      if (lines) {
        std::string list;
        for (const std::string& line : *lines) list += (list.empty() ? "" : ",") + JsonString(line);
        message = R"({"t":"chat-log","row":)" + std::to_string(row) +
                  ",\"name\":" + JsonString(name) + R"(,"lines":[)" + list + "]}";
      } else {
        message =
            R"({"t":"error","why":)" + JsonString("The kept chat cannot be read: " + error) + "}";
      }
      // The log is the server thread's: the failure is written there.
      asio::post(io_, [this, asking, message = std::move(message), failed = !lines, error] {
        if (failed) Log() << "cannot show a kept chat: " << error << std::endl;
        if (auto client = asking.lock()) client->Send(message);
      });
    });
  }

  // Reads the password file again (SIGHUP, and before each checked login): a running console
  // takes a new --set-password at once. A file gone wrong keeps the hash it had, and says so.
  void ReloadPassword(bool tell) {
    std::string error;
    std::optional<std::string> hash = ReadPasswordFile(config_.dir, error);
    if (!hash) {
      Log() << "keeps the password it had: " << SafeText(error) << std::endl;
      return;
    }
    if (*hash != config_.password_hash) {
      config_.password_hash = *hash;
      // Every session was made with the old password: each ends, its pages told why.
      sessions_.EndAllForNewPassword();
      for (const auto& known : clients_) {
        if (auto client = known.lock()) client->Expire(kPasswordChanged);
      }
      Log() << "the password file changed: the new password counts, every session ended"
            << std::endl;
    } else if (tell) {
      Log() << "the password file is unchanged" << std::endl;
    }
  }

  void Register(const std::shared_ptr<Client>& client) {
    std::erase_if(clients_, [](const std::weak_ptr<Client>& known) { return known.expired(); });
    clients_.push_back(client);
  }

  // Send only queues and never suspends, so clients_ does not change during the loop.
  void Broadcast(const std::string& message) {
    for (const auto& known : clients_) {
      if (auto client = known.lock()) client->Send(message);
    }
  }

  // The node's state as the doors last said, or nullopt when no door is listed on it.
  std::optional<DoorState> NodeState(int node) const {
    for (const NodeView& view : watch_.nodes()) {
      if (view.node == node) return view.state;
    }
    return std::nullopt;
  }

  std::string NodesMessage() const {
    const auto now = std::chrono::steady_clock::now();
    std::string nodes;
    for (const NodeView& view : watch_.nodes()) {
      if (!nodes.empty()) nodes += ',';
      nodes += "{\"node\":" + std::to_string(view.node) + ",\"caller\":" + JsonString(view.caller) +
               ",\"state\":\"" + StateWord(view.state) + "\"";
      if (!view.answer.empty()) {
        const auto ago =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - view.paged_at).count();
        nodes += ",\"answer\":" + JsonString(view.answer) +
                 ",\"choice\":" + JsonString(std::string(MenuWords(view.answer))) +
                 ",\"paged_ms\":" + std::to_string(ago);
      }
      // Where the caller is and since when, from the history's record of this call.
      auto call = calls_.find(view.node);
      if (call != calls_.end() && !view.caller.empty() &&
          call->second.caller.starts_with(view.caller)) {
        nodes += ",\"location\":" + JsonString(call->second.location) +
                 ",\"on_since\":" + JsonString(call->second.time);
      }
      nodes += "}";
    }
    std::string problems;
    for (const std::string& problem : watch_.problems()) {
      problems += (problems.empty() ? "" : ",") + JsonString(problem);
    }
    return "{\"t\":\"nodes\",\"nodes\":[" + nodes + "],\"problems\":[" + problems + "]}";
  }

  // `late`: a page made before this page's connection (it rings all the same; a page that
  // rang for it already may let it be).
  std::string PageMessageFor(const PageNotice& page, bool late = false) const {
    const bool has_sound = config_.sounds.count(page.answer) != 0;
    return "{\"t\":\"page\",\"node\":" + std::to_string(page.node) +
           ",\"caller\":" + JsonString(page.caller) + ",\"answer\":" + JsonString(page.answer) +
           ",\"choice\":" + JsonString(std::string(MenuWords(page.answer))) +
           ",\"sound\":" + (has_sound ? JsonString("/sounds/" + page.answer + ".wav") : "null") +
           (late ? ",\"late\":true" : "") + "}";
  }

  // The pages nobody has answered yet, for a page that has just connected.
  std::vector<std::string> WaitingPages() const {
    std::vector<std::string> pages;
    for (const NodeView& view : watch_.nodes()) {
      if (view.state != DoorState::kPaging || view.answer.empty()) continue;
      pages.push_back(PageMessageFor(PageNotice{view.node, view.caller, view.answer, 0}, true));
    }
    return pages;
  }

  // The session a request's cookie names, when it is live (the request counts as activity).
  std::string SessionOf(const Request& request) {
    std::string token = CookieValue(View(request[http::field::cookie]), kCookieName);
    return !token.empty() && sessions_.Touch(token) ? token : "";
  }

  bool FromOwnOrigin(const Request& request) const {
    return IsOwnOrigin(View(request[http::field::origin]), config_.origin,
                       View(request[http::field::host]), tls());
  }

  // The login form posted by the browser itself without its script: Chromium sends "Origin:
  // null" under the page's no-referrer policy, and Sec-Fetch-Site, which no page's script can
  // set, says the post came from the console's own page.
  static bool FromOwnForm(const Request& request) {
    const std::string_view origin = View(request[http::field::origin]);
    return (origin.empty() || origin == "null") &&
           View(request["Sec-Fetch-Site"]) == "same-origin" &&
           View(request["Sec-Fetch-Mode"]) == "navigate";
  }

  // Without --origin, a Host no other site's name can be made to point at (origin_check.h).
  bool FromOwnHost(const Request& request) const {
    return !config_.origin.empty() || IsOwnHost(View(request[http::field::host]), listening_);
  }

  // The login form, with a message in its message line when there is one.
  Response LoginPage(const Request& request, http::status status, std::string_view message) const {
    std::string body(FindStaticFile("/login")->body);
    if (!message.empty()) {
      const std::size_t slot = body.find(kLoginMessageSlot);
      if (slot != std::string::npos) {
        body.replace(slot, kLoginMessageSlot.size(),
                     R"(<p id="login-message" role="alert">)" + std::string(message) + "</p>");
      }
    }
    return Reply(request, status, std::move(body), "text/html; charset=utf-8", !message.empty());
  }

  // Builds the plain HTTP answers, refusals included, so that all carry the same headers. With
  // is_private the browser keeps no copy; without it, it may keep one but has to ask again before
  // use.
  Response Reply(const Request& request, http::status status, std::string body,
                 std::string_view type, bool is_private) const {
    Response response{status, request.version()};
    response.set(http::field::content_type, Beast(type));
    response.set("Content-Security-Policy", Beast(kPolicy));
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    response.set("Cross-Origin-Opener-Policy", "same-origin");
    response.set(http::field::cache_control, is_private ? "no-store" : "no-cache");
    if (tls()) response.set(http::field::strict_transport_security, "max-age=31536000");
    response.keep_alive(request.keep_alive());
    response.body() = std::move(body);
    // Must follow the body, since it works out Content-Length from it.
    response.prepare_payload();
    return response;
  }

  Response Refuse(const Request& request, http::status status, std::string_view why) const {
    return Reply(request, status, std::string(why) + "\n", "text/plain; charset=utf-8", true);
  }

  // An ending cookie has Max-Age=0, which makes the browser drop the one it holds; name and path
  // must match for that. Secure goes with TLS only, as browsers hold such cookies back from plain
  // HTTP.
  std::string SessionCookie(const std::string& token, bool ending) const {
    std::string cookie =
        std::string(kCookieName) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict";
    if (ending) cookie += "; Max-Age=0";
    if (tls()) cookie += "; Secure";
    return cookie;
  }

  // Why a WebSocket upgrade is refused, or nullopt when it may go ahead.
  std::optional<Response> RefuseUpgrade(const Request& request, std::string& token) {
    std::string_view target = View(request.target());
    if (target != "/ws") return Refuse(request, http::status::not_found, "Not found");
    if (!FromOwnHost(request) || !FromOwnOrigin(request)) {
      return Refuse(request, http::status::forbidden, "Not from the console's own page");
    }
    token = SessionOf(request);
    if (token.empty()) return Refuse(request, http::status::unauthorized, "Log in first");
    return std::nullopt;
  }

  awaitable<Response> Handle(const Request& request, const std::string& address) {
    std::string_view target = View(request.target());
    target = target.substr(0, target.find('?'));
    if (!FromOwnHost(request)) {
      co_return Refuse(request, http::status::forbidden,
                       "Not a name of this console: start brellix-web with --origin to use one");
    }
    if (request.method() == http::verb::post) {
      if (target != "/login" && target != "/logout") {
        co_return Refuse(request, http::status::not_found, "Not found");
      }
      if (target == "/login" && FromOwnForm(request)) co_return co_await Login(request, address);
      if (!FromOwnOrigin(request)) {
        co_return Refuse(request, http::status::forbidden, "Not from the console's own page");
      }
      if (target == "/login") co_return co_await Login(request, address);
      std::string token = CookieValue(View(request[http::field::cookie]), kCookieName);
      if (!token.empty()) sessions_.End(token);
      Response response =
          Reply(request, http::status::ok, "Logged out\n", "text/plain; charset=utf-8", true);
      response.set(http::field::set_cookie, SessionCookie("", true));
      co_return response;
    }
    if (request.method() != http::verb::get) {
      co_return Refuse(request, http::status::method_not_allowed, "Not allowed");
    }
    const StaticFile* file = FindStaticFile(target);
    auto sound = sound_paths_.find(std::string(target));
    if (file == nullptr && sound == sound_paths_.end()) {
      co_return Refuse(request, http::status::not_found, "Not found");
    }
    if ((file == nullptr || !file->is_public) && SessionOf(request).empty()) {
      if (target == "/") {
        Response response =
            Reply(request, http::status::see_other, "", "text/plain; charset=utf-8", true);
        response.set(http::field::location, "/login");
        co_return response;
      }
      co_return Refuse(request, http::status::unauthorized, "Log in first");
    }
    if (const std::string cookie = CookieValue(View(request[http::field::cookie]), kCookieName);
        target == "/login" && !cookie.empty() && SessionOf(request).empty()) {
      co_return LoginPage(request, http::status::ok,
                          sessions_.EndedForNewPassword(cookie)
                              ? std::string(kPasswordChanged) + "."
                              : "Your session has ended (the console restarted, or it was idle or "
                                "old): log in again.");
    }
    if (file != nullptr) {
      co_return Reply(request, http::status::ok, std::string(file->body), file->content_type,
                      !file->is_public);
    }
    // A sound is the same for the whole run: its tag (a hash of its bytes) lets the browser keep
    // it and ask again with If-None-Match, answered 304 without the bytes. A browser that takes
    // gzip gets the compressed form, a representation with a tag of its own; ranges are not
    // offered (a Range header is answered with the whole sound).
    const auto& wav = config_.sounds.at(sound->second);
    const SoundForms& forms = sound_forms_.at(sound->second);
    const bool gzip =
        !forms.gzip.empty() && AcceptsGzip(View(request[http::field::accept_encoding]));
    const std::string& tag = gzip ? forms.gzip_tag : forms.tag;
    const bool unchanged = IfNoneMatch(View(request[http::field::if_none_match]), tag);
    Response response = unchanged
                            ? Reply(request, http::status::not_modified, "", "audio/wav", true)
                        : gzip ? Reply(request, http::status::ok, forms.gzip, "audio/wav", true)
                               : Reply(request, http::status::ok,
                                       std::string(wav.begin(), wav.end()), "audio/wav", true);
    response.set(http::field::etag, tag);
    response.set(http::field::cache_control, "private, no-cache");
    response.set(http::field::vary, "Accept-Encoding");
    response.set(http::field::accept_ranges, "none");
    if (gzip) response.set(http::field::content_encoding, "gzip");
    co_return response;
  }

 private:
  bool Fail(const std::string& what, const std::string& why) {
    Log() << SafeText(what) << ": " << why << std::endl;
    return false;
  }

  // A form the browser posted itself is answered with pages (the console, or the form again
  // with why); the script's post with a status and a line of text.
  awaitable<Response> Login(const Request& request, const std::string& address) {
    const bool form = FromOwnForm(request);
    auto refuse = [&](http::status status, std::string_view why) {
      return form ? LoginPage(request, status, why) : Refuse(request, status, why);
    };
    const auto now = std::chrono::steady_clock::now();
    if (!throttle_.MayTry(address, now)) {
      const bool flood = throttle_.Flooded(now);
      Log() << "login from " << address << " refused: "
            << (flood ? "too many wrong passwords from everywhere" : "too many wrong passwords")
            << std::endl;
      co_return refuse(http::status::too_many_requests,
                       flood ? "Too many wrong passwords lately: wait a minute"
                             : "Too many wrong passwords: wait a minute");
    }
    if (pending_checks_ >= kMaxPendingChecks && !throttle_.Remembered(address, now)) {
      co_return refuse(http::status::service_unavailable,
                       "The console is busy checking passwords: try again in a moment");
    }
    ReloadPassword(false);
    ++pending_checks_;
    const bool right = co_await CheckPassword(FormValue(request.body(), "password"));
    --pending_checks_;
    if (!right) {
      throttle_.Failed(address, std::chrono::steady_clock::now());
      Log() << "wrong password from " << address << std::endl;
      co_return refuse(http::status::unauthorized, "Wrong password");
    }
    throttle_.Succeeded(address, std::chrono::steady_clock::now());
    Log() << "SysOp logged in from " << address << std::endl;
    Response response =
        form ? Reply(request, http::status::see_other, "", "text/plain; charset=utf-8", true)
             : Reply(request, http::status::ok, "Logged in\n", "text/plain; charset=utf-8", true);
    if (form) response.set(http::field::location, "/");
    response.set(http::field::set_cookie, SessionCookie(sessions_.Create(), false));
    co_return response;
  }

  // Argon2id takes a tenth of a second: the password is checked on a thread of its own, so that
  // every other page and door goes on meanwhile, and the answer comes back to the server's
  // thread. The copy of the password is wiped there. The hash goes as a copy: a reload on the
  // server's thread may replace it meanwhile.
  awaitable<bool> CheckPassword(std::string password) {
    auto initiation = [this](auto handler, std::string password) {
      asio::post(hashing_, [this, hash = config_.password_hash, handler = std::move(handler),
                            password = std::move(password)]() mutable {
        const bool right = VerifyPassword(hash, password);
        sodium_memzero(password.data(), password.size());
        asio::post(io_, [handler = std::move(handler), right]() mutable { handler(right); });
      });
    };
    co_return co_await asio::async_initiate<decltype(use_awaitable), void(bool)>(
        initiation, use_awaitable, std::move(password));
  }

  awaitable<void> Accept();
  awaitable<void> Connection(tcp::socket socket, ConnectionSlots::Id id, std::string address);

  // The history's call records read again (on the file thread) when a node or its caller
  // changed, so the list can say where each caller is and since when.
  void RefreshCalls() {
    std::string callers;
    for (const NodeView& view : watch_.nodes()) {
      callers += std::to_string(view.node) + "\t" + view.caller + "\n";
    }
    if (callers == callers_seen_) return;
    callers_seen_ = callers;
    asio::post(files_, [this] {
      std::string error;
      std::optional<std::map<int, CallStart>> calls = CallStarts(config_.dir, error);
      asio::post(io_, [this, calls = std::move(calls)]() mutable {
        if (!calls || *calls == calls_) return;
        calls_ = std::move(*calls);
        Broadcast(NodesMessage());
      });
    });
  }

  // PAGE.DAT read on the file thread now and every few seconds (a switch run at the BBS shows
  // too); a change goes to every page.
  void ReadPaging() {
    asio::post(files_, [this] {
      PosixFiles files;
      std::string error;
      const std::optional<bool> on = PagingIn(files, config_.dir, error);
      asio::post(io_, [this, on] {
        if (!on || on == paging_on_) return;
        paging_on_ = on;
        Broadcast(PagingMessage());
      });
    });
  }

  void WatchPaging() {
    ReadPaging();
    paging_check_.expires_after(kPagingCheck);
    paging_check_.async_wait([this](ErrorCode error) {
      if (!error) WatchPaging();
    });
  }

  // An open page keeps its session alive (within its 12 hours); one whose session has ended
  // is told so and closed.
  void CheckSessions() {
    check_.expires_after(kSessionCheck);
    check_.async_wait([this](ErrorCode error) {
      if (error) return;
      for (const auto& known : clients_) {
        auto client = known.lock();
        if (!client) continue;
        if (!sessions_.Touch(client->token())) client->Expire("");
      }
      CheckSessions();
    });
  }

  // A look at the notes file each second: a new note reaches every open page.
  void CheckNotes() {
    notes_check_.expires_after(std::chrono::seconds(1));
    notes_check_.async_wait([this](ErrorCode error) {
      if (error) return;
      if (notes_.Changed()) Broadcast(notes_.Message());
      CheckNotes();
    });
  }

  asio::io_context& io_;
  WebConsoleConfig config_;
  std::ostream& log_;
  std::optional<asio::ssl::context> tls_;
  tcp::acceptor acceptor_;
  SessionStore sessions_;
  LoginThrottle throttle_;
  DoorWatch watch_;
  asio::steady_timer check_;
  NotesFeed notes_;
  asio::steady_timer notes_check_;
  asio::thread_pool hashing_{1};
  asio::thread_pool files_{1};  // PAGE.DAT and the history, off the server's thread
  asio::steady_timer paging_check_{io_};
  std::optional<bool> paging_on_;
  std::map<int, CallStart> calls_;  // by node: the history's record of its call
  std::string callers_seen_;        // the nodes and callers calls_ was last read for
  std::vector<std::weak_ptr<Client>> clients_;
  struct SoundForms {
    std::string tag;       // the WAV's ETag
    std::string gzip;      // its gzip form ("" when that is not much smaller)
    std::string gzip_tag;  // the gzip form's ETag
  };
  std::map<std::string, SoundForms> sound_forms_;   // "4" -> its forms
  std::map<std::string, std::string> sound_paths_;  // "/sounds/4.wav" -> "4"
  std::string listening_;                           // the address listened on
  int pending_checks_ = 0;
  ConnectionSlots slots_;
  // How to close each connection the slots may hand back to make room.
  std::map<ConnectionSlots::Id, std::function<void()>> closers_;

 public:
  void SetCloser(ConnectionSlots::Id id, std::function<void()> closer) {
    if (closer) {
      closers_[id] = std::move(closer);
    } else {
      closers_.erase(id);
    }
  }
};

// One page's WebSocket and the node console it holds.
template <class Stream>
class PageClient : public Client, public std::enable_shared_from_this<PageClient<Stream>> {
 public:
  PageClient(Server& server, Stream stream, std::string token)
      : server_(server), ws_(std::move(stream)), token_(std::move(token)), wake_(server.io()) {}

  awaitable<void> Run(Request request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMaxFrame);
    ErrorCode error;
    co_await ws_.async_accept(request, Redirect(error));
    if (error) co_return;
    auto self = this->shared_from_this();
    server_.Register(self);
    Send(server_.NodesMessage());
    if (std::string paging = server_.PagingMessage(); !paging.empty()) Send(std::move(paging));
    for (std::string& page : server_.WaitingPages()) Send(std::move(page));
    Send(server_.NotesMessage());
    asio::co_spawn(server_.io(), Writer(self), asio::detached);
    co_await Reader();
    closed_ = true;
    wake_.cancel();
    Leave(false);
  }

  // Only queues: one WebSocket write may run at a time, and Writer does them all in order. Once
  // closed_ or closing_ is set, messages are dropped.
  void Send(std::string message) override {
    if (closed_ || closing_) return;
    if (queue_.size() >= kMaxQueued) {  // the page has stopped reading
      closed_ = true;
      // Closing the socket makes the pending read and write fail, which brings Reader, and with it
      // Run, to an end.
      beast::get_lowest_layer(ws_).close();
      return;
    }
    queue_.push_back(std::move(message));
    wake_.cancel();
  }

  void Expire(std::string_view why) override {
    if (closed_ || closing_) return;
    Send(why.empty() ? std::string(R"({"t":"expired"})")
                     : R"({"t":"expired","why":)" + JsonString(std::string(why)) + "}");
    close_reason_ = std::string(why);
    closing_ = true;
    wake_.cancel();
  }

  const std::string& token() const override { return token_; }
  void KeepChatLogs(std::vector<std::string> names) override { chat_logs_ = std::move(names); }

 private:
  awaitable<void> Writer([[maybe_unused]] std::shared_ptr<PageClient> self) {
    while (!closed_) {
      if (queue_.empty()) {
        ErrorCode error;
        if (closing_) {
          co_await ws_.async_close(
              websocket::close_reason(websocket::close_code::normal, Beast(close_reason_)),
              Redirect(error));
          break;
        }
        wake_.expires_at(asio::steady_timer::time_point::max());
        co_await wake_.async_wait(Redirect(error));
        continue;
      }
      std::string message = std::move(queue_.front());
      queue_.pop_front();
      ws_.text(true);
      ErrorCode error;
      co_await ws_.async_write(asio::buffer(message), Redirect(error));
      if (error) break;
    }
    closed_ = true;
  }

  awaitable<void> Reader() {
    for (;;) {
      beast::flat_buffer buffer;
      ErrorCode error;
      co_await ws_.async_read(buffer, Redirect(error));
      if (error) co_return;
      if (closing_) continue;
      if (!server_.sessions().Touch(token_)) {
        Expire("");
        continue;
      }
      if (!ws_.got_text()) continue;
      const std::string text = beast::buffers_to_string(buffer.data());
      if (text.size() > kMaxPageMessage) {
        Send(
            R"({"t":"error","why":"That line is too long for the console: nothing of it was sent"})");
        continue;
      }
      std::optional<PageMessage> message = ParsePageMessage(text);
      if (!message) {
        Send(R"({"t":"error","why":"the console did not understand the page"})");
        continue;
      }
      if (message->verb == PageVerb::kNotesRead) {
        server_.NotesShown();
      } else if (message->verb == PageVerb::kPagingOn || message->verb == PageVerb::kPagingOff) {
        server_.SwitchPaging(message->verb == PageVerb::kPagingOn, this->weak_from_this());
      } else if (message->verb == PageVerb::kHistory) {
        server_.SendHistory(this->weak_from_this());
      } else if (message->verb == PageVerb::kChatLog) {
        const auto row = static_cast<std::size_t>(message->node);
        if (row < chat_logs_.size() && !chat_logs_[row].empty()) {
          server_.SendChatLog(this->weak_from_this(), chat_logs_[row], message->node);
        } else {
          Send(R"({"t":"error","why":"No chat was kept for that row of the history"})");
        }
      } else if (message->verb == PageVerb::kEnd) {
        asio::co_spawn(server_.io(), EndCall(this->shared_from_this(), message->node),
                       asio::detached);
      } else if (message->verb == PageVerb::kOpen) {
        Open(message->node);
      } else if (message->verb == PageVerb::kLeave) {
        Leave(true);
      } else if (door_ && attached_ && message->verb == PageVerb::kAnswer) {
        Answer();
      } else if (door_ && attached_) {
        TypeKeys(KeysOf(*message));
      }
    }
  }

  // One tap answers whatever the door is doing (answer_plan.h); the page is told each step
  // until the chat starts.
  void Answer() {
    if (screen_ == nullptr || server_.NodeState(node_) == DoorState::kInChat) return;
    const AnswerPlan plan = PlanAnswer(*screen_);
    answer_pending_ = plan.answer_at_prompt;
    TypeKeys(plan.keys_now);
    Send(NodeEvent("answering", node_, ",\"what\":" + JsonString(plan.what)));
  }

  // Keys go to the door in the order given, one write at a time.
  void TypeKeys(std::string_view keys) {
    if (keys.empty() || !door_) return;
    if (keys_waiting_.size() + keys.size() > kMaxKeysWaiting) {
      Send(R"({"t":"error","why":"The door is not taking keys: those were not typed"})");
      return;
    }
    keys_waiting_ += keys;
    if (typing_) return;
    typing_ = true;
    asio::co_spawn(server_.io(), WriteKeys(this->shared_from_this(), door_, generation_),
                   asio::detached);
  }

  awaitable<void> WriteKeys([[maybe_unused]] std::shared_ptr<PageClient> self,
                            std::shared_ptr<stream_protocol::socket> door, unsigned generation) {
    while (generation == generation_ && !keys_waiting_.empty()) {
      std::string keys = std::move(keys_waiting_);
      keys_waiting_.clear();
      ErrorCode error;
      co_await asio::async_write(*door, asio::buffer(keys), Redirect(error));
      if (error) break;
    }
    if (generation == generation_) {
      typing_ = false;
      keys_waiting_.clear();
    }
  }

  // The call on `node` ended as at a hang-up: the door's END request ("ENDED" back).
  awaitable<void> EndCall([[maybe_unused]] std::shared_ptr<PageClient> self, int node) {
    // Only a trusted listener is asked (door_sockets.h), as for the console itself.
    auto door = std::make_shared<stream_protocol::socket>(server_.io());
    ErrorCode error;
    DoorConnection connection = server_.watch().sockets().Connect(node);
    if (connection.result == DoorConnection::Result::kConnected) {
      door->assign(stream_protocol(), connection.fd, error);
      if (error) close(connection.fd);
    } else {
      error = asio::error::not_connected;
    }
    std::string received;
    std::size_t length = 0;
    if (!error) {
      const std::string request = RequestLine(RequestKind::kEnd);
      co_await asio::async_write(*door, asio::buffer(request), Redirect(error));
    }
    if (!error) {
      asio::steady_timer timer(server_.io());
      timer.expires_after(kAnswerWait);
      timer.async_wait([door](ErrorCode expired) {
        if (!expired) door->close(expired);
      });
      length = co_await asio::async_read_until(*door, asio::dynamic_buffer(received, 512), '\n',
                                               Redirect(error));
      timer.cancel();
    }
    if (!error && received.substr(0, length) == kEndedLine) {
      server_.Log() << "the call on node " << node << " ended by the SysOp from the web page"
                    << std::endl;
      Send(NodeEvent("call-ended", node));
    } else {
      Send(R"({"t":"error","why":)" +
           JsonString("Node " + std::to_string(node) + " did not end its call") + "}");
    }
  }

  void Open(int node) {
    Leave(false);
    node_ = node;
    door_ = std::make_shared<stream_protocol::socket>(server_.io());
    asio::co_spawn(server_.io(), Bridge(this->shared_from_this(), door_, node, generation_),
                   asio::detached);
  }

  void Leave(bool tell) {
    ++generation_;
    attached_ = false;
    screen_ = nullptr;
    answer_pending_ = false;
    typing_ = false;
    keys_waiting_.clear();
    if (door_) {
      ErrorCode ignored;
      door_->close(ignored);
      door_.reset();
      if (tell) Send(R"({"t":"left"})");
    }
  }

  // more has to be finished JSON that begins with a comma; without it, "ended" and 3 give
  // {"t":"ended","node":3}.
  std::string NodeEvent(std::string_view kind, int node, std::string more = "") {
    return "{\"t\":\"" + std::string(kind) + "\",\"node\":" + std::to_string(node) + more + "}";
  }

  // The node's console: attach, then the door's screen onto a model of our own, and what
  // changed to the page.
  awaitable<void> Bridge([[maybe_unused]] std::shared_ptr<PageClient> self,
                         std::shared_ptr<stream_protocol::socket> door, int node,
                         unsigned generation) {
    auto current = [&] { return generation == generation_; };
    // Only a trusted listener is reached (door_sockets.h), without waiting.
    ErrorCode error;
    DoorConnection connection = server_.watch().sockets().Connect(node);
    if (connection.result == DoorConnection::Result::kConnected) {
      door->assign(stream_protocol(), connection.fd, error);
      if (error) close(connection.fd);
    }
    if (connection.result != DoorConnection::Result::kConnected || error) {
      const std::string why = !connection.why.empty()
                                  ? connection.why
                                  : "no door answers on node " + std::to_string(node);
      Send(NodeEvent("refused", node, ",\"why\":" + JsonString(why)));
      door_.reset();
      co_return;
    }
    const std::string request = RequestLine(RequestKind::kAttach);
    co_await asio::async_write(*door, asio::buffer(request), Redirect(error));
    std::string received;
    asio::steady_timer timer(server_.io());
    timer.expires_after(kAnswerWait);
    timer.async_wait([door](ErrorCode expired) {
      if (!expired) door->close(expired);
    });
    std::size_t length = 0;
    if (!error) {
      length = co_await asio::async_read_until(*door, asio::dynamic_buffer(received, 512), '\n',
                                               Redirect(error));
    }
    timer.cancel();
    if (!current()) co_return;
    const std::string line = error ? "" : received.substr(0, length);
    if (std::optional<Holder> holder = ParseBusyLine(line)) {
      // The door names the account and process holding its console; when that is this very
      // server, the holder is another of the SysOp's browser pages.
      const bool web = holder->pid == getpid();
      Send(NodeEvent("busy", node,
                     ",\"holder\":" + JsonString(SafeText(holder->user)) + ",\"by\":\"" +
                         (web ? "web" : "console") + "\",\"pid\":" + std::to_string(holder->pid)));
      door_.reset();
      co_return;
    }
    if (line != kAttachedLine) {
      Send(NodeEvent("refused", node,
                     ",\"why\":" + JsonString("node " + std::to_string(node) +
                                              " did not answer as a door does")));
      door_.reset();
      co_return;
    }
    ScreenModel model;
    AnsiInterpreter interpreter(model);
    ScreenDiff diff;
    interpreter.Feed(std::string_view(received).substr(length));
    attached_ = true;
    screen_ = &model;
    Send(NodeEvent("attached", node));
    Send(diff.Full(model));
    std::vector<char> buffer(16384);
    for (;;) {
      const std::size_t got = co_await door->async_read_some(asio::buffer(buffer), Redirect(error));
      if (!current()) co_return;
      if (error) break;
      interpreter.Feed(std::string_view(buffer.data(), got));
      std::string change = diff.Changes(model);
      if (!change.empty()) Send(std::move(change));
      if (answer_pending_ && AtAnswerPrompt(model)) {
        answer_pending_ = false;
        TypeKeys(kAnswerKeys);
        Send(NodeEvent("answering", node,
                       ",\"what\":" + JsonString("A and Enter typed at the menu: chat starts")));
      }
    }
    screen_ = nullptr;
    answer_pending_ = false;
    attached_ = false;
    door_.reset();
    Send(NodeEvent("ended", node));
  }

  Server& server_;
  websocket::stream<Stream> ws_;
  std::string token_;
  asio::steady_timer wake_;
  std::deque<std::string> queue_;
  bool closed_ = false;
  bool closing_ = false;
  std::string close_reason_;            // what the close frame says, when it says why
  std::vector<std::string> chat_logs_;  // by row of the history last sent: its kept chat
  std::shared_ptr<stream_protocol::socket> door_;
  bool attached_ = false;
  unsigned generation_ = 0;
  int node_ = 0;
  const ScreenModel* screen_ = nullptr;  // the open node's screen, while attached
  bool answer_pending_ = false;          // A and Enter to go once the door is at its prompt
  std::string keys_waiting_;
  bool typing_ = false;
};

template <class Stream>
constexpr bool kIsTls = !std::is_same_v<Stream, beast::tcp_stream>;

template <class Stream>
awaitable<void> ServeHttp(Server& server, Stream& stream, const std::string& peer,
                          ConnectionSlots::Id id, std::chrono::steady_clock::time_point first) {
  ConnectionSlots& slots = server.slots();
  beast::flat_buffer buffer;
  for (bool is_first = true;; is_first = false) {
    slots.Waiting(id);
    beast::get_lowest_layer(stream).expires_at(
        is_first            ? first
        : slots.trusted(id) ? std::chrono::steady_clock::now() + kIdleWait
                            : std::chrono::steady_clock::now() + kFirstRequestWait);
    http::request_parser<http::string_body> parser;
    parser.header_limit(8192);
    parser.body_limit(kMaxBody);
    ErrorCode error;
    co_await http::async_read(stream, buffer, parser, Redirect(error));
    if (error) break;
    slots.Busy(id);
    beast::get_lowest_layer(stream).expires_after(kIdleWait);
    Request request = parser.release();
    if (!server.SessionOf(request).empty()) slots.Trust(id);
    if (websocket::is_upgrade(request)) {
      std::string token;
      if (std::optional<Response> refusal = server.RefuseUpgrade(request, token)) {
        refusal->keep_alive(false);
        co_await http::async_write(stream, *refusal, Redirect(error));
        break;
      }
      slots.WebSocket(id);
      server.SetCloser(id, nullptr);
      beast::get_lowest_layer(stream).expires_never();
      auto client = std::make_shared<PageClient<Stream>>(server, std::move(stream), token);
      co_await client->Run(std::move(request));
      co_return;
    }
    Response response = co_await server.Handle(request, server.ClientAddress(peer, request));
    co_await http::async_write(stream, response, Redirect(error));
    if (error || !response.keep_alive()) break;
  }
  server.SetCloser(id, nullptr);
  slots.Busy(id);
  ErrorCode ignored;
  if constexpr (kIsTls<Stream>) {
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(5));
    co_await stream.async_shutdown(Redirect(ignored));
  } else {
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }
}

awaitable<void> Server::Accept() {
  for (;;) {
    ErrorCode error;
    tcp::socket socket = co_await acceptor_.async_accept(Redirect(error));
    if (error == asio::error::operation_aborted) co_return;
    if (error) continue;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    if (error) continue;
    const std::string address = CanonicalAddress(peer.address().to_string());
    ConnectionSlots::Admission admission = slots_.Open(address, IsTrustedProxy(address));
    for (ConnectionSlots::Id id : admission.to_close) {
      auto closer = closers_.find(id);
      if (closer == closers_.end()) continue;
      std::function<void()> close = std::move(closer->second);
      closers_.erase(closer);
      close();
    }
    if (!admission.taken) {
      socket.close(error);
      continue;
    }
    asio::co_spawn(io_, Connection(std::move(socket), admission.id, address), asio::detached);
  }
}

awaitable<void> Server::Connection(tcp::socket socket, ConnectionSlots::Id id,
                                   std::string address) {
  struct Slot {
    Server& server;
    ConnectionSlots::Id id;
    ~Slot() {
      server.SetCloser(id, nullptr);
      server.slots().Close(id);
    }
  } slot{*this, id};
  const auto first = std::chrono::steady_clock::now() + kFirstRequestWait;
  ErrorCode error;
  socket.set_option(tcp::no_delay(true), error);
  if (tls_) {
    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *tls_);
    SetCloser(id, [&stream] { beast::get_lowest_layer(stream).close(); });
    beast::get_lowest_layer(stream).expires_at(first);
    co_await stream.async_handshake(asio::ssl::stream_base::server, Redirect(error));
    if (error) co_return;
    co_await ServeHttp(*this, stream, address, id, first);
  } else {
    beast::tcp_stream stream(std::move(socket));
    SetCloser(id, [&stream] { stream.close(); });
    co_await ServeHttp(*this, stream, address, id, first);
  }
}

}  // namespace

namespace {

// The server's io_context. At the end, the work still pending (the coroutines of connections
// open at the stop, which reach back into the server as they are destroyed) is destroyed while
// the server still stands: an io_context would destroy it only after the server has gone.
class ServerIoContext : public asio::io_context {
 public:
  using asio::io_context::io_context;
  void DestroyPendingWork() { shutdown(); }
};

}  // namespace

int RunWebConsole(WebConsoleConfig config, std::ostream& log) {
  if (sodium_init() < 0) {
    log << LogTime() << " brellix-web: libsodium cannot start" << std::endl;
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);
  ServerIoContext io(1);
  Server server(io, std::move(config), log);
  if (!server.Open()) return 1;
  asio::signal_set stops(io, SIGINT, SIGTERM);
  stops.async_wait([&](ErrorCode error, int) {
    if (!error) io.stop();
  });
  // SIGHUP: read the password file again, and go on.
  asio::signal_set reloads(io, SIGHUP);
  std::function<void()> await_reload = [&] {
    reloads.async_wait([&](ErrorCode error, int) {
      if (error) return;
      server.ReloadPassword(true);
      await_reload();
    });
  };
  await_reload();
  server.Start();
  io.run();
  io.DestroyPendingWork();
  log << LogTime() << " brellix-web: stopped" << std::endl;
  return 0;
}

}  // namespace brellix
