// web_bench: the web console's figures, against the built brellix-web and real doors on
// pseudo-terminals, with a WebSocket client standing in for the page.
//
//   web_bench [--tries N] [--nodes M]
//
// 1. The ring: a caller on node 1 answers 4, and the time from the caller's Enter to the page
//    message reaching the WebSocket client is taken (the tune is then cut short with a key
//    from the console, and the menu comes back); N times (100 unless given).
// 2. Key to echo: in chat, a key sent over the WebSocket until the caller's line shows it; N
//    times.
// 3. Memory: brellix-web's resident size after start (the page sounds rendered), with M doors
//    running (16 unless given), with a console open on each of them, and its peak.
// 4. Under attack: the SysOp's login (a POST from 127.0.0.1, which logged in before) and the
//    ring (as in 1) with nothing else going on, then again while 64 slow connections (from
//    127.0.0.2-9, each sending a byte every 100 ms of a request that never ends, opened again
//    as soon as the server closes one) and a guessing flood (4 clients posting wrong passwords
//    from 40 addresses as fast as they are answered) run; N/5 tries each (at least 5).
// Printed: median, 99th percentile and worst of 1, 2 and 4, the sizes of 3, and what the flood
// got. It asserts nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/door_expectations.h"
#include "tests/pty_harness.h"
#include "web/boost_headers.h"
#include "web/password_file.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using brellix::e2e::CallerSeat;
using brellix::e2e::Harness;
using std::chrono::milliseconds;

constexpr char kPassword[] = "bench password 1994";

// brellix-web as a child, its standard error read until it says where it listens.
struct WebServer {
  pid_t pid = -1;
  int port = 0;
  ~WebServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  bool Start(const std::string& dir) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(pipe_fds[1], 2);
      close(pipe_fds[0]);
      execl(BRELLIX_WEB_PATH, "brellix-web", "--dir", dir.c_str(), "--listen", "127.0.0.1:0",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipe_fds[1]);
    std::string log;
    char buffer[256];
    while (log.find('\n') == std::string::npos) {
      ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
      if (n <= 0) return false;
      log.append(buffer, static_cast<std::size_t>(n));
    }
    // Keep reading (and dropping) its log, so it never blocks on a full pipe.
    std::thread([fd = pipe_fds[0]] {
      char sink[256];
      while (read(fd, sink, sizeof sink) > 0) {
      }
      close(fd);
    }).detach();
    const std::size_t colon = log.rfind(':');
    port = std::atoi(log.c_str() + colon + 1);
    return port > 0;
  }
  long Kilobytes(const char* field) const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size() + 1);
    }
    return -1;
  }
};

std::string Origin(int port) { return "http://127.0.0.1:" + std::to_string(port); }

std::string Login(int port) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  http::request<http::string_body> request{http::verb::post, "/login", 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  request.set(http::field::origin, Origin(port));
  request.set(http::field::content_type, "application/x-www-form-urlencoded");
  request.body() = "password=bench+password+1994";
  request.prepare_payload();
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  std::string cookie(response[http::field::set_cookie]);
  return cookie.substr(0, cookie.find(';'));
}

// The page's side of the WebSocket: messages as they come, each with the time it arrived.
class PageProbe {
 public:
  PageProbe(int port, const std::string& cookie) : ws_(io_) {
    beast::get_lowest_layer(ws_).connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    ws_.set_option(websocket::stream_base::decorator([&](websocket::request_type& request) {
      request.set(http::field::origin, Origin(port));
      request.set(http::field::cookie, cookie);
    }));
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws");
    Read();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~PageProbe() {
    asio::post(io_, [this] { beast::get_lowest_layer(ws_).close(); });
    thread_.join();
  }

  void Send(const std::string& message) {
    std::promise<void> sent;
    asio::post(io_, [&] {
      ws_.text(true);
      ws_.async_write(asio::buffer(message),
                      [&](beast::error_code, std::size_t) { sent.set_value(); });
    });
    sent.get_future().wait();
  }

  // When the first message after `from` holding `needle` arrived (nullopt after `timeout`);
  // messages up to it are taken.
  std::optional<Clock::time_point> WaitFor(const std::string& needle, milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      while (!received_.empty()) {
        auto [at, text] = std::move(received_.front());
        received_.pop_front();
        if (text.find(needle) != std::string::npos) return at;
      }
      if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
    }
  }

  void Drop() {
    std::lock_guard lock(mutex_);
    received_.clear();
  }

 private:
  void Read() {
    ws_.async_read(buffer_, [this](beast::error_code error, std::size_t) {
      if (error) return;
      const auto now = Clock::now();
      {
        std::lock_guard lock(mutex_);
        received_.emplace_back(now, beast::buffers_to_string(buffer_.data()));
      }
      buffer_.consume(buffer_.size());
      changed_.notify_all();
      Read();
    });
  }

  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<Clock::time_point, std::string>> received_;
};

// A TCP connection to the server from the loopback address `from` (-1 when it fails).
int ConnectFrom(const char* from, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<unsigned short>(port));
  inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The attack of part 4, on threads of its own until it is destroyed.
class Attack {
 public:
  explicit Attack(int port) : port_(port) {
    threads_.emplace_back([this] { SlowConnections(); });
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this, i] { Guess(i); });
  }
  ~Attack() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }
  long guesses() const { return guesses_; }
  long held_back() const { return held_back_; }
  long reopened() const { return reopened_; }

 private:
  void SlowConnections() {
    const std::string text =
        "GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(100000, 'x') +
        "\r\n\r\n";
    struct Slow {
      int fd = -1;
      std::size_t sent = 0;
      std::string from;
    };
    std::vector<Slow> slow(64);
    for (std::size_t i = 0; i < slow.size(); ++i)
      slow[i].from = "127.0.0." + std::to_string(2 + i % 8);
    while (!stop_) {
      for (Slow& one : slow) {
        if (one.fd >= 0) {
          pollfd closed{one.fd, POLLIN, 0};
          char sink[256];
          if (poll(&closed, 1, 0) > 0 && read(one.fd, sink, sizeof sink) <= 0) {
            close(one.fd);
            one.fd = -1;
            ++reopened_;
          }
        }
        if (one.fd < 0) {
          one.fd = ConnectFrom(one.from.c_str(), port_);
          one.sent = 0;
        }
        if (one.fd >= 0 && send(one.fd, &text[one.sent % text.size()], 1, MSG_NOSIGNAL) == 1) {
          ++one.sent;
        }
      }
      std::this_thread::sleep_for(milliseconds(100));
    }
    for (Slow& one : slow) {
      if (one.fd >= 0) close(one.fd);
    }
  }

  void Guess(int client) {
    const std::string body = "password=a+wrong+guess";
    const std::string request = "POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                "\r\nOrigin: " + Origin(port_) +
                                "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                "Connection: close\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    for (int i = 0; !stop_; ++i) {
      const std::string from = "127.0.0." + std::to_string(10 + (client * 10 + i) % 40);
      const int fd = ConnectFrom(from.c_str(), port_);
      if (fd < 0) continue;
      if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
        char answer[512];
        const ssize_t got = read(fd, answer, sizeof answer - 1);
        if (got > 12) {
          ++guesses_;
          if (std::string(answer, 12).find(" 429") != std::string::npos ||
              std::string(answer, 12).find(" 503") != std::string::npos) {
            ++held_back_;
          }
        }
      }
      close(fd);
    }
  }

  int port_;
  std::atomic<bool> stop_{false};
  std::atomic<long> guesses_{0};
  std::atomic<long> held_back_{0};
  std::atomic<long> reopened_{0};
  std::vector<std::thread> threads_;
};

bool StartDoorIn(Harness& node, const std::string& dir, int n) {
  return node.Start("/bin/sh",
                    {"-c", "cd \"$0\" && exec \"$@\"", dir, BRELLIX_CALLDOOR_PATH, "--stdio",
                     "--drop", "NODE" + std::to_string(n) + ".SYS", "--node", std::to_string(n)},
                    {CallerSeat::kStdio});
}

void Report(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%s: no figures\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
  };
  std::printf("%s over %zu tries: median %.2f ms, p99 %.2f ms, worst %.2f ms\n", what, ms.size(),
              at(0.5), at(0.99), ms.back());
}

double Since(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int tries = 100;
  int nodes = 16;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--tries") tries = std::atoi(argv[i + 1]);
    if (option == "--nodes") nodes = std::atoi(argv[i + 1]);
  }
  if (std::string(BRELLIX_CALLDOOR_PATH).empty()) {
    std::printf("web_bench: no calldoor built\n");
    return 0;
  }
  char pattern[] = "/tmp/brellix-web-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  {
    std::ofstream(dir + "/PAGE.DAT") << "YES\r\n";
    std::ofstream(dir + "/CONFIG.DAT") << brellix::e2e::kConfigDat;
    for (int n = 1; n <= nodes; ++n) {
      brellix::e2e::Call call;
      call.name = "CALLER NUMBER " + std::to_string(n);
      std::ofstream(dir + "/NODE" + std::to_string(n) + ".SYS") << brellix::e2e::DoorSys(call);
    }
    for (const char* name : {"SONGA.EXE", "SONGB.EXE", "SONGC.EXE", "SONGD.EXE"}) {
      std::ifstream in(std::string(BRELLIX_TUNES_DIR) + "/" + name, std::ios::binary);
      std::ofstream out(dir + "/" + name, std::ios::binary);
      out << in.rdbuf();
      out.close();
      chmod((dir + "/" + name).c_str(), 0755);
    }
  }
  if (!brellix::WritePasswordFile(dir, brellix::HashPassword(kPassword)).empty()) return 1;

  const auto started = Clock::now();
  WebServer web;
  if (!web.Start(dir)) {
    std::printf("web_bench: brellix-web did not start\n");
    return 1;
  }
  std::printf("brellix-web ready (page sounds rendered) in %.0f ms; resident %ld kB\n",
              Since(started, Clock::now()), web.Kilobytes("VmRSS:"));

  std::vector<std::unique_ptr<Harness>> doors;
  for (int n = 1; n <= nodes; ++n) {
    doors.push_back(std::make_unique<Harness>());
    if (!doors.back()->ok() || !StartDoorIn(*doors.back(), dir, n) ||
        !doors.back()->ExpectCaller(brellix::e2e::kPrompt, milliseconds(15000))) {
      std::printf("web_bench: door %d did not start\n", n);
      return 1;
    }
  }
  Harness& caller = *doors.front();
  const std::string cookie = Login(web.port);
  PageProbe page(web.port, cookie);
  if (!page.WaitFor("CALLER NUMBER " + std::to_string(nodes), milliseconds(10000))) {
    std::printf("web_bench: the node list never showed every door\n");
    return 1;
  }
  std::printf("with %d doors listed: resident %ld kB\n", nodes, web.Kilobytes("VmRSS:"));

  page.Send("open\t1");
  page.WaitFor("\"attached\"", milliseconds(5000));
  std::vector<double> ring;
  for (int i = 0; i < tries; ++i) {
    if (!caller.WaitUntilWaiting() || !caller.SendCaller("4") || !caller.ExpectCaller("4")) break;
    if (!caller.WaitUntilWaiting()) break;
    page.Drop();
    const auto sent = Clock::now();
    if (!caller.SendCaller("\r")) break;
    std::optional<Clock::time_point> rang = page.WaitFor("\"t\":\"page\"", milliseconds(5000));
    if (!rang) break;
    ring.push_back(Since(sent, *rang));
    caller.ExpectCaller("WARNING", milliseconds(5000));
    page.WaitFor("\"t\":\"screen\"", milliseconds(5000));  // the tune's screen: it is playing
    page.Send("text\tx");                                  // a key at the console cuts it short
    if (!caller.ExpectCaller(brellix::e2e::kPrompt, milliseconds(10000))) break;
  }
  Report("answer to ring (the page message at the WebSocket)", ring);

  std::vector<double> echo;
  page.Send("answer");
  if (caller.ExpectCaller("May I help you?", milliseconds(5000))) {
    for (int i = 0; i < tries; ++i) {
      if (!caller.WaitUntilWaiting()) break;
      const auto sent = Clock::now();
      page.Send("text\tk");
      if (!caller.ExpectCaller("K", milliseconds(5000))) break;
      echo.push_back(Since(sent, Clock::now()));
      if (i % 40 == 39) {
        page.Send("key\tEnter");
        caller.ExpectCaller("\n", milliseconds(5000));
      }
      page.Drop();
    }
  }
  Report("key to echo on the caller's line", echo);

  // 4. The SysOp's login and the ring, first with nothing else going on, then under attack.
  const int attack_tries = std::max(5, tries / 5);
  auto measure = [&](const char* when) {
    std::vector<double> logins;
    for (int i = 0; i < attack_tries; ++i) {
      const auto sent = Clock::now();
      if (Login(web.port).empty()) break;
      logins.push_back(Since(sent, Clock::now()));
    }
    Report((std::string("SysOp's login, ") + when).c_str(), logins);
    std::vector<double> rings;
    Harness& door = *doors[1];  // node 2, at its prompt
    PageProbe watcher(web.port, Login(web.port));
    for (int i = 0; i < attack_tries; ++i) {
      if (!door.WaitUntilWaiting() || !door.SendCaller("4") || !door.ExpectCaller("4")) break;
      if (!door.WaitUntilWaiting()) break;
      watcher.Drop();
      const auto sent = Clock::now();
      if (!door.SendCaller("\r")) break;
      std::optional<Clock::time_point> rang =
          watcher.WaitFor("\"t\":\"page\"", milliseconds(10000));
      if (!rang) break;
      rings.push_back(Since(sent, *rang));
      door.ExpectCaller("WARNING", milliseconds(5000));
      watcher.Send("open\t2");
      watcher.WaitFor("\"t\":\"screen\"", milliseconds(5000));
      watcher.Send("text\tx");  // cut the tune
      if (!door.ExpectCaller(brellix::e2e::kPrompt, milliseconds(10000))) break;
      watcher.Send("leave");
    }
    Report((std::string("page to ring at the WebSocket, ") + when).c_str(), rings);
  };
  measure("nothing else going on");
  {
    Attack attack(web.port);
    std::this_thread::sleep_for(milliseconds(1000));  // the slow connections are all open
    measure("64 slow connections and a guessing flood");
    std::printf(
        "the flood meanwhile: %ld guesses answered, %ld of them held back unchecked "
        "(429/503); slow connections closed by the server and opened again: %ld\n",
        attack.guesses(), attack.held_back(), attack.reopened());
  }

  std::vector<std::unique_ptr<PageProbe>> consoles;
  for (int n = 2; n <= nodes; ++n) {
    consoles.push_back(std::make_unique<PageProbe>(web.port, cookie));
    consoles.back()->Send("open\t" + std::to_string(n));
    consoles.back()->WaitFor("\"t\":\"screen\"", milliseconds(5000));
  }
  std::printf("with a console open on each of the %d doors: resident %ld kB, peak %ld kB\n", nodes,
              web.Kilobytes("VmRSS:"), web.Kilobytes("VmHWM:"));
  consoles.clear();
  doors.clear();
  std::string remove = "rm -rf '" + dir + "'";
  return std::system(remove.c_str()) == 0 ? 0 : 1;
}
