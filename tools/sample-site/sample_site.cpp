#include "sample_site.h"

#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>

#include "platform/codepage.h"

namespace vellora::sample_site {

namespace {

using Clock = std::chrono::steady_clock;

// The connection a request came in on. httplib keeps the raw request to itself (its header map
// is sorted), so the site reads sockets through this stream, which keeps the bytes of each
// request head for the log and lets a handler close the connection or watch for the peer
// going away.
class ConnectionStream final : public httplib::Stream {
 public:
  // The library gives time-outs in seconds; they are kept in milliseconds for poll.
  ConnectionStream(int sock, time_t read_timeout_sec, time_t write_timeout_sec)
      : sock_(sock),
        read_timeout_ms_(static_cast<int>(read_timeout_sec * 1000)),
        write_timeout_ms_(static_cast<int>(write_timeout_sec * 1000)) {}

  // Bytes already buffered count as readable without touching the socket. Otherwise it waits up to
  // the read time-out.
  bool is_readable() const override { return offset_ < filled_ || Poll(POLLIN, read_timeout_ms_); }
  bool is_writable() const override { return !aborted_ && Poll(POLLOUT, write_timeout_ms_); }

  // Reads through a 4096-byte buffer, calling recv only once the buffer is used up, then hands out
  // at most `size` buffered bytes and records them into the head. A recv result of 0 (peer closed)
  // or an error is passed on as is. After Abort every read fails.
  ssize_t read(char* ptr, size_t size) override {
    if (aborted_) return -1;
    if (offset_ == filled_) {
      if (!is_readable()) return -1;
      ssize_t n;
      do {
        n = ::recv(sock_, buffer_, sizeof buffer_, 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      offset_ = 0;
      filled_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, filled_ - offset_);
    std::memcpy(ptr, buffer_ + offset_, n);
    Record(ptr, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }

  // MSG_NOSIGNAL keeps a write to a closed peer from raising SIGPIPE. A partial count is returned
  // as is.
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(&::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(&::getsockname, ip, port);
  }
  int socket() const override { return sock_; }

  // Called before each request on a connection, so Head holds only that request's head.
  void BeginRequest() {
    head_.clear();
    head_done_ = false;
  }
  const std::string& Head() const { return head_; }
  // Bytes of a next, pipelined request may already sit in the buffer, where a poll on the socket
  // would not see them.
  bool HasBuffered() const { return offset_ < filled_; }

  // Ends the connection without an answer: every later write fails.
  void Abort() { aborted_ = true; }
  bool Aborted() const { return aborted_; }

  // True once the client has closed or reset its end.
  bool PeerClosed() const {
    // Polls without waiting. POLLRDHUP, POLLHUP or POLLERR mean the peer is gone. A readable
    // socket whose one-byte peek returns 0 means an orderly close. Unread data counts as still
    // open.
    pollfd p{sock_, static_cast<short>(POLLIN | POLLRDHUP), 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
    char byte;
    return ::recv(sock_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }

 private:
  bool Poll(short events, int timeout_ms) const {
    pollfd p{sock_, events, 0};
    int n;
    do {
      n = ::poll(&p, 1, timeout_ms);
    } while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & events) != 0;
  }

  // Collects bytes until what has been collected ends in a blank line or reaches 64 KiB. After
  // that nothing is recorded until the next BeginRequest.
  void Record(const char* ptr, size_t n) {
    if (head_done_) return;
    constexpr size_t kMaxHead = 64 * 1024;
    // The inner min keeps the remaining room from wrapping below zero once the cap is reached.
    head_.append(ptr, std::min(n, kMaxHead - std::min(kMaxHead, head_.size())));
    if (head_.ends_with("\r\n\r\n") || head_.ends_with("\n\n") || head_.size() >= kMaxHead)
      head_done_ = true;
  }

  using NameFunction = int (*)(int, sockaddr*, socklen_t*);
  // Fills ip and port with numeric host and service text. On any failure both are left unchanged.
  void Address(NameFunction function, std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (function(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
      ip = host;
      port = std::atoi(service);
    }
  }

  int sock_;
  int read_timeout_ms_;
  int write_timeout_ms_;
  char buffer_[4096];
  size_t offset_ = 0;
  size_t filled_ = 0;
  std::string head_;
  bool head_done_ = false;
  bool aborted_ = false;
};

// Set by process_and_close_socket only for the length of one request, on the worker thread serving
// it. Handlers, which the library gives no stream, use it to reach their connection; it is null
// outside a request.
thread_local ConnectionStream* t_connection = nullptr;

class SiteServer final : public httplib::Server {
 public:
  SiteServer() {
    // Stalled answers hold a thread each; the library's default of eight is too few for tests
    // that stall several routes at once.
    new_task_queue = [] { return new httplib::ThreadPool(32); };
    // A connection is closed after 100 requests.
    set_keep_alive_max_count(100);
    // The library lets sockets share a port; a second site on a taken port must fail instead of
    // silently splitting the requests with the first.
    set_socket_options([](socket_t sock) {
      // SO_REUSEADDR still lets a port left in TIME_WAIT be bound again.
      int yes = 1;
      int no = 0;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEPORT, &no, sizeof no);
    });
  }

 private:
  // The library's own loop over a connection's requests, but reading through our stream.
  bool process_and_close_socket(socket_t sock) override {
    // TCP_NODELAY sends small answers at once instead of holding them back to batch them.
    int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ConnectionStream stream(sock, read_timeout_sec_, write_timeout_sec_);
    bool ok = false;
    // Counts down the requests left on the connection. With left == 1, process_request is told to
    // close after this answer.
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
      if (!WaitForRequest(stream, sock)) break;
      stream.BeginRequest();
      // process_request runs the handlers on this same thread, so the pointer is valid for all of
      // them.
      t_connection = &stream;
      bool connection_closed = false;
      ok = process_request(stream, left == 1, connection_closed, nullptr);
      t_connection = nullptr;
      // A handler's Abort makes the response write fail. The loop then ends and the socket is shut
      // down, which the client sees as a close with no answer.
      if (!ok || connection_closed || stream.Aborted()) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }

  // Waits for the next request on a kept-alive connection, giving up at the keep-alive time-out
  // or as soon as the server stops.
  bool WaitForRequest(const ConnectionStream& stream, socket_t sock) const {
    if (stream.HasBuffered()) return true;
    const auto deadline = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET) {
      pollfd p{sock, POLLIN, 0};
      const int n = ::poll(&p, 1, 50);
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
      if (Clock::now() >= deadline) return false;
    }
    return false;
  }
};

// An empty date is the key for settings that hold for every date of a route. SettingsFor falls
// back to it.
struct RouteKey {
  std::string begin;
  std::string end;
  std::string date;
  friend bool operator<(const RouteKey& a, const RouteKey& b) {
    return std::tie(a.begin, a.end, a.date) < std::tie(b.begin, b.end, b.date);
  }
};

// Strips only spaces, not tabs. The same trim is applied wherever city names become route keys, so
// names given with padding still match.
std::string TrimCity(std::string_view city) {
  while (city.starts_with(" ")) city.remove_prefix(1);
  while (city.ends_with(" ")) city.remove_suffix(1);
  return std::string(city);
}

bool IsPlainHost(std::string_view host) {
  if (host.empty() || host.size() > 255) return false;
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':')
      return false;
  }
  return true;
}

// Allows at most nine digits, so stoi cannot overflow an int (999999999 fits). Signs, spaces,
// empty text and values outside low..high are refused.
std::optional<int> ParseInt(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const int value = std::stoi(text);
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Always 16 lowercase hex digits, zero padded; for example, 255 gives 00000000000000ff. The
// session token relies on this fixed width.
std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// "2013-01-11", "2013-1-11" or "20130111" as "20130111".
std::string CompactDate(std::string_view date) {
  int parts[3] = {0, 0, 0};
  int index = 0;
  int digits = 0;
  for (char c : date) {
    if (c >= '0' && c <= '9') {
      parts[index] = parts[index] * 10 + (c - '0');
      // A part longer than four digits, a leading or doubled '-', a third '-' or any other
      // character returns the text unchanged.
      if (++digits > 4) return std::string(date);
    } else if (c == '-' && index < 2 && digits > 0) {
      ++index;
      digits = 0;
    } else {
      return std::string(date);
    }
  }
  // A date with no '-', such as 20130111, is returned as is.
  if (index == 0) return std::string(date);
  char text[16];
  // The modulos keep each field within its width. For example, 2013-1-11 gives parts 2013, 1 and
  // 11, then 20130111.
  std::snprintf(text, sizeof text, "%04d%02d%02d", parts[0] % 10000, parts[1] % 100,
                parts[2] % 100);
  return text;
}

}  // namespace

// The names the /_sample/side control path takes for its file parameter.
std::optional<SideFile> ParseSideFile(std::string_view name) {
  if (name == "note") return SideFile::kNotice;
  if (name == "link") return SideFile::kLinks;
  if (name == "counter") return SideFile::kCounter;
  return std::nullopt;
}

struct SampleSite::Impl {
  // Falls back to the system clock when the options give none. The session secret comes from two
  // random_device draws and is new for each site instance.
  explicit Impl(SiteOptions o) : options(std::move(o)) {
    if (!options.now) options.now = [] { return std::chrono::system_clock::now(); };
    std::random_device random;
    session_secret = (static_cast<std::uint64_t>(random()) << 32) ^ random();
  }

  SiteOptions options;
  SiteServer server;
  std::thread thread;
  // Set by the server thread when listen_after_bind returns. Start uses it to tell a loop that
  // ended at once from one still starting.
  std::atomic<bool> loop_ended{false};
  RequestLog log;

  mutable std::mutex mutex;  // routes and stopping
  std::condition_variable stop_signal;
  bool stopping = false;
  std::map<RouteKey, RouteSettings> routes;
  // When each route set to block for a while first refused.
  std::map<RouteKey, std::chrono::steady_clock::time_point> block_started;
  std::map<SideFile, SideFileSettings> side_files;

  std::uint64_t session_secret = 0;
  // Numbers sessions from 1.
  std::atomic<std::uint64_t> session_counter{0};
  // Counts the counter pages served with the site's own text.
  std::atomic<long> counter_hits{0};

  // A route set for this exact date wins over one set for every date, which wins over the site's
  // defaults. Returns a copy taken under the lock.
  RouteSettings SettingsFor(const std::string& begin, const std::string& end,
                            const std::string& date) const {
    std::lock_guard lock(mutex);
    if (auto it = routes.find({begin, end, date}); it != routes.end()) return it->second;
    if (auto it = routes.find({begin, end, ""}); it != routes.end()) return it->second;
    return options.defaults;
  }

  // Whether the block of a route set to refuse for `seconds` from its first refusal is over.
  bool BlockOver(const std::string& begin, const std::string& end, const std::string& date,
                 int seconds) {
    std::lock_guard lock(mutex);
    RouteKey key{begin, end, date};
    if (!routes.contains(key)) key = {begin, end, ""};
    const auto now = std::chrono::steady_clock::now();
    const auto started = block_started.try_emplace(key, now).first->second;
    return now - started >= std::chrono::seconds(seconds);
  }

  // A session token the site can check without remembering it: a number and its keyed hash.
  std::string NewSession() {
    const std::uint64_t n = ++session_counter;
    return Hex(n) + Hex(Fnv1a(Hex(n), session_secret));
  }
  // Recomputes the hash of the first 16 characters and compares it with the last 16, so no list of
  // issued tokens is needed and route resets do not end sessions.
  bool IsSession(std::string_view token) const {
    return token.size() == 32 &&
           Hex(Fnv1a(token.substr(0, 16), session_secret)) == token.substr(16);
  }
  // Scans every Cookie header for QN_SID= at the start of the header or after ' ' or ';', so a
  // cookie whose name merely ends in QN_SID does not count. The value up to the next ';' is
  // trimmed and checked, and one valid token is enough.
  bool HasSessionCookie(const httplib::Request& req) const {
    for (size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
      const std::string cookies = req.get_header_value("Cookie", i);
      for (size_t at = cookies.find("QN_SID="); at != std::string::npos;
           at = cookies.find("QN_SID=", at + 1)) {
        if (at > 0 && cookies[at - 1] != ' ' && cookies[at - 1] != ';') continue;
        const size_t start = at + 7;
        const size_t stop = cookies.find(';', start);
        if (IsSession(
                TrimCity(cookies.substr(start, stop == std::string::npos ? stop : stop - start))))
          return true;
      }
    }
    return false;
  }

  // Holds a slow answer back. False when the client went away or the site is stopping.
  bool Stall() {
    const auto deadline = Clock::now() + options.stall;
    std::unique_lock lock(mutex);
    while (!stopping) {
      if (t_connection != nullptr && t_connection->PeerClosed()) return false;
      if (Clock::now() >= deadline) return true;
      stop_signal.wait_for(lock, std::chrono::milliseconds(20));
    }
    return false;
  }

  // The 500 is never sent: after Abort the write fails and the connection closes.
  static void CloseWithoutAnswer(httplib::Response& res) {
    if (t_connection != nullptr) t_connection->Abort();
    res.status = 500;
  }

  // Logs the head as it was received, with headers in order and as spelled. Without a stream, or
  // when the head does not parse, the library's method, target and version are logged with no
  // headers.
  void LogRequest(const httplib::Request& req) {
    std::optional<LoggedRequest> entry;
    if (t_connection != nullptr) entry = ParseRequestHead(t_connection->Head());
    if (!entry) entry = LoggedRequest{req.method, req.target, req.version, {}};
    log.Add(std::move(*entry));
  }

  std::string HostOf(const httplib::Request& req, int port) const {
    const std::string host = req.get_header_value("Host");
    return IsPlainHost(host) ? host : "127.0.0.1:" + std::to_string(port);
  }

  // The answers of a site that blocks; false for the other modes.
  bool Blocks(const RouteSettings& settings, httplib::Response& res) const {
    switch (settings.mode) {
      case SiteMode::kLimited:
        res.status = 429;
        res.set_header("Retry-After", std::to_string(settings.retry_after_seconds));
        res.set_content("Too Many Requests\n", "text/plain");
        return true;
      case SiteMode::kLimitedDate:
        res.status = 429;
        res.set_header("Retry-After", HttpDate(std::chrono::system_clock::now() +
                                               std::chrono::seconds(settings.retry_after_seconds)));
        res.set_content("Too Many Requests\n", "text/plain");
        return true;
      case SiteMode::kBusy:
        res.status = 503;
        res.set_content("Service Unavailable\n", "text/plain");
        return true;
      case SiteMode::kForbidden:
        res.status = 403;
        res.set_content(RenderBlockPage(), "text/html; charset=utf-8");
        return true;
      default:
        return false;
    }
  }

  // Order matters. A block whose time has run out turns normal, slow routes stall, failing routes
  // and fail_page are cut off, blocking modes send their error, and empty sends an empty body. All
  // of this happens before the session step, so these answers never set a cookie.
  void Search(const httplib::Request& req, httplib::Response& res) {
    SearchRequest search;
    search.begin = TrimCity(req.get_param_value("begin"));
    search.end = TrimCity(req.get_param_value("end"));
    search.date = req.get_param_value("date");
    const bool paging_form = req.has_param("page.currPageNo");
    if (paging_form) {
      // An unreadable or out-of-range currPageNo is read as page 1; without the field the page is
      // also 1.
      search.page = ParseInt(req.get_param_value("page.currPageNo"), 1, 1000000).value_or(1);
    }
    RouteSettings settings = SettingsFor(search.begin, search.end, search.date);
    if (IsBlockingMode(settings.mode) && settings.block_for_seconds > 0 &&
        BlockOver(search.begin, search.end, search.date, settings.block_for_seconds)) {
      settings.mode = SiteMode::kNormal;
    }
    res.set_header("Cache-Control", "no-cache");

    if (settings.mode == SiteMode::kSlow && !Stall()) return CloseWithoutAnswer(res);
    // fail_page 0 never matches, since pages start at 1.
    if (settings.mode == SiteMode::kFailing || search.page == settings.fail_page)
      return CloseWithoutAnswer(res);
    if (Blocks(settings, res)) return;
    if (settings.mode == SiteMode::kEmpty) {
      res.set_content("", "text/html; charset=utf-8");
      return;
    }

    // A first page, or any request without the paging field, opens a new session. A later page
    // without a valid QN_SID cookie gets the expired page instead of results.
    if (paging_form && search.page > 1) {
      // Later pages belong to the session the first page opened.
      if (!HasSessionCookie(req)) {
        res.set_content(RenderExpiredPage(), "text/html; charset=utf-8");
        return;
      }
    } else {
      res.set_header("Set-Cookie", "QN_SID=" + NewSession() + "; Path=/");
    }

    // An explicit flight count wins. Otherwise kManyPages asks for 60, and -1 leaves the number to
    // the timetable.
    const int count = settings.flights >= 0                   ? settings.flights
                      : settings.mode == SiteMode::kManyPages ? 60
                                                              : -1;
    const std::vector<Flight> flights =
        FlightsFor(search.begin, search.end, search.date, options.now(), count);
    std::string page = RenderResultPage(search, flights, settings);
    if (settings.mode == SiteMode::kMalformed) page = MalformPage(page);
    res.set_content(page, "text/html; charset=utf-8");
  }

  // Answers a control request that could not be followed; false when there is nothing to refuse.
  static bool RefuseControl(const std::string& error, httplib::Response& res) {
    // An empty error means every parameter was accepted.
    if (error.empty()) return false;
    res.status = 400;
    res.set_content(error + "\n", "text/plain");
    return true;
  }

  // Starts from RouteSettings defaults, not the route's current settings, so any parameter left
  // out goes back to its default. Every parameter is read before anything is stored, and only the
  // last error found is reported. Nothing changes on error. A stored route also restarts its block
  // clock.
  void Control(const httplib::Request& req, httplib::Response& res) {
    const std::string begin = TrimCity(req.get_param_value("begin"));
    const std::string end = TrimCity(req.get_param_value("end"));
    if (begin.empty() || end.empty()) {
      res.status = 400;
      res.set_content("begin and end are required\n", "text/plain");
      return;
    }
    RouteSettings settings;
    std::string error;
    if (req.has_param("mode")) {
      if (auto mode = ParseSiteMode(req.get_param_value("mode"))) {
        settings.mode = *mode;
      } else {
        error = "unknown mode";
      }
    }
    const auto read_int = [&](const char* name, int low, int high, int& out) {
      if (!req.has_param(name)) return;
      if (auto value = ParseInt(req.get_param_value(name), low, high)) {
        out = *value;
      } else {
        error = std::string("bad ") + name;
      }
    };
    read_int("flights", 0, 100000, settings.flights);
    read_int("per_page", 1, 1000, settings.per_page);
    read_int("fail_page", 0, 1000000, settings.fail_page);
    read_int("retry_after", 0, 1000000000, settings.retry_after_seconds);
    read_int("block_for", 0, 1000000000, settings.block_for_seconds);
    if (req.has_param("total")) settings.total_text = req.get_param_value("total");
    if (RefuseControl(error, res)) return;
    std::lock_guard lock(mutex);
    // A request without date stores the key for every date of the route.
    routes[{begin, end, req.get_param_value("date")}] = settings;
    block_started.erase({begin, end, req.get_param_value("date")});
    res.set_content("ok\n", "text/plain");
  }

  // A side file as the test chose it, or the site's own from `own`.
  void ServeSideFile(SideFile file, const std::function<std::string()>& own,
                     const std::string& content_type, httplib::Response& res) {
    SideFileSettings settings;
    {
      std::lock_guard lock(mutex);
      if (auto it = side_files.find(file); it != side_files.end()) settings = it->second;
    }
    res.set_header("Cache-Control", "no-cache");
    if (settings.mode == SiteMode::kSlow && !Stall()) return CloseWithoutAnswer(res);
    if (settings.mode == SiteMode::kFailing) return CloseWithoutAnswer(res);
    res.status = settings.status;
    if (settings.mode == SiteMode::kEmpty) {
      res.set_content("", content_type);
    } else {
      res.set_content(settings.body ? *settings.body : own(), content_type);
    }
  }

  // A bad file name sets error, and RefuseControl returns before *file is read. An unknown mode
  // compares unequal to every listed mode and is refused.
  void SideControl(const httplib::Request& req, httplib::Response& res) {
    const std::optional<SideFile> file = ParseSideFile(req.get_param_value("file"));
    SideFileSettings settings;
    std::string error = file ? "" : "file must be note, link or counter";
    if (req.has_param("mode")) {
      const std::optional<SiteMode> mode = ParseSiteMode(req.get_param_value("mode"));
      if (mode == SiteMode::kNormal || mode == SiteMode::kSlow || mode == SiteMode::kFailing ||
          mode == SiteMode::kEmpty) {
        settings.mode = *mode;
      } else {
        error = "side files take the modes normal, slow, failing and empty";
      }
    }
    if (req.has_param("status")) {
      if (auto status = ParseInt(req.get_param_value("status"), 200, 599)) {
        settings.status = *status;
      } else {
        error = "bad status";
      }
    }
    // "body" is UTF-8 text, served as GBK; "gbk" is served byte for byte.
    if (req.has_param("body")) settings.body = GbkFromUtf8(req.get_param_value("body"));
    // When both are given, gbk wins because it is assigned last.
    if (req.has_param("gbk")) settings.body = req.get_param_value("gbk");
    if (RefuseControl(error, res)) return;
    std::lock_guard lock(mutex);
    side_files[*file] = std::move(settings);
    res.set_content("ok\n", "text/plain");
  }

  // port points at SampleSite::port_, which binding sets after Install. Handlers read it when a
  // request arrives. The pre-routing handler logs every request, control paths included, then
  // returns Unhandled so routing goes on.
  void Install(int* port) {
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      LogRequest(req);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/search\\.action",
               [this](const httplib::Request& req, httplib::Response& res) { Search(req, res); });
    server.Get("/site/oneway_list\\.htm", [this](const httplib::Request& req,
                                                 httplib::Response& res) {
      // Parameters may come as UTF-8 or GBK; AsUtf8 turns both into UTF-8.
      const std::string departure = TrimCity(AsUtf8(req.get_param_value("searchDepartureAirport")));
      const std::string arrival = TrimCity(AsUtf8(req.get_param_value("searchArrivalAirport")));
      const std::string date = AsUtf8(req.get_param_value("searchDepartureTime"));
      // The page shows the date as sent, while the timetable is looked up with its compact form.
      res.set_content(
          RenderBookingPage(departure, arrival, date,
                            FlightsFor(departure, arrival, CompactDate(date), options.now())),
          "text/html; charset=utf-8");
    });
    server.Get("/qunar/note\\.txt", [this](const httplib::Request&, httplib::Response& res) {
      ServeSideFile(
          SideFile::kNotice,
          [this] {
            // The clock text is options.now in local time, as hours and minutes such as 07:05.
            const std::time_t now = std::chrono::system_clock::to_time_t(options.now());
            std::tm local{};
            localtime_r(&now, &local);
            char clock[8];
            std::strftime(clock, sizeof clock, "%H:%M", &local);
            return NoteFile(clock);
          },
          "text/plain; charset=gbk", res);
    });
    server.Get("/qunar/link\\.txt",
               [this, port](const httplib::Request& req, httplib::Response& res) {
                 // The lambda captures req by reference, which is valid because ServeSideFile
                 // calls it before the handler returns.
                 ServeSideFile(
                     SideFile::kLinks, [&] { return LinkFile(HostOf(req, *port)); },
                     "text/plain; charset=gbk", res);
               });
    server.Get("/count2/count\\.asp", [this](const httplib::Request&, httplib::Response& res) {
      ServeSideFile(
          SideFile::kCounter,
          [this] {
            // Each served hit adds one to both numbers, so the first shows 37 and 12873.
            const long hits = ++counter_hits;
            return CounterPage(36 + hits, 12872 + hits);
          },
          "application/javascript; charset=gbk", res);
    });
    server.Get("/link/(\\d{1,3})", [](const httplib::Request& req, httplib::Response& res) {
      // At most three digits, so stoi gets 0 to 999 and cannot overflow.
      res.set_content(RenderLinkPage(std::stoi(req.matches[1])), "text/html; charset=utf-8");
    });
    server.Get("/", [this, port](const httplib::Request& req, httplib::Response& res) {
      res.set_content(RenderIndexPage(HostOf(req, *port)), "text/html; charset=utf-8");
    });
    server.Get("/_sample/route",
               [this](const httplib::Request& req, httplib::Response& res) { Control(req, res); });
    server.Get("/_sample/side", [this](const httplib::Request& req, httplib::Response& res) {
      SideControl(req, res);
    });
    // Clears routes, block clocks and side files. The request log and the session counter are left
    // alone, so cookies issued earlier stay valid.
    server.Get("/_sample/reset", [this](const httplib::Request&, httplib::Response& res) {
      {
        std::lock_guard lock(mutex);
        routes.clear();
        block_started.clear();
        side_files.clear();
      }
      res.set_content("ok\n", "text/plain");
    });
  }
};

SampleSite::SampleSite(SiteOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  impl_->log.KeepInMemory(impl_->options.keep_log);
}

SampleSite::~SampleSite() { Stop(); }

// The log file is opened before binding, so a bad log path fails first. Port 0 takes any free
// port, and only the loopback address is bound.
std::optional<std::string> SampleSite::Start(int port) {
  if (impl_->thread.joinable()) return "already started";
  if (!impl_->options.log_path.empty()) {
    if (auto error = impl_->log.OpenFile(impl_->options.log_path)) return error;
  }
  impl_->Install(&port_);
  if (port == 0) {
    port_ = impl_->server.bind_to_any_port("127.0.0.1");
  } else {
    port_ = impl_->server.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  // port_ goes back to 0 on failure.
  if (port_ <= 0) {
    const std::string error = "cannot listen on 127.0.0.1:" + std::to_string(port);
    port_ = 0;
    return error;
  }
  impl_->loop_ended = false;
  // The loop runs on its own thread; loop_ended is reset first so a loop left over from before is
  // not mistaken for this one.
  impl_->thread = std::thread([this] {
    impl_->server.listen_after_bind();
    impl_->loop_ended = true;
  });
  // The library has no "ready" signal; Stop() must not run before the loop has started, or
  // the loop would never see it.
  while (!impl_->server.is_running() && !impl_->loop_ended) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  // A loop that returned without ever running is joined here, so the thread is not left joinable.
  if (impl_->loop_ended) {
    impl_->thread.join();
    port_ = 0;
    return "the server loop ended at once";
  }
  return std::nullopt;
}

void SampleSite::Stop() {
  // A second call, or a call on a site never started, returns at once because the thread is no
  // longer joinable.
  if (!impl_->thread.joinable()) return;
  {
    std::lock_guard lock(impl_->mutex);
    // Setting stopping and notifying before server.stop lets stalled handlers return and free
    // their workers, so the pool can shut down and the join can finish.
    impl_->stopping = true;
  }
  impl_->stop_signal.notify_all();
  impl_->server.stop();
  impl_->thread.join();
}

std::string SampleSite::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

// Trims like the HTTP paths do, so keys match, and restarts the route's block clock.
void SampleSite::SetRoute(std::string_view begin, std::string_view end, std::string_view date,
                          RouteSettings settings) {
  std::lock_guard lock(impl_->mutex);
  const RouteKey key{TrimCity(begin), TrimCity(end), std::string(date)};
  impl_->routes[key] = std::move(settings);
  impl_->block_started.erase(key);
}

void SampleSite::ResetRoutes() {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.clear();
  impl_->block_started.clear();
}

RouteSettings SampleSite::SettingsFor(std::string_view begin, std::string_view end,
                                      std::string_view date) const {
  return impl_->SettingsFor(TrimCity(begin), TrimCity(end), std::string(date));
}

void SampleSite::SetSideFile(SideFile file, SideFileSettings settings) {
  std::lock_guard lock(impl_->mutex);
  impl_->side_files[file] = std::move(settings);
}

void SampleSite::ResetSideFiles() {
  std::lock_guard lock(impl_->mutex);
  impl_->side_files.clear();
}

// A copy of the kept entries, which is empty unless keep_log was set.
std::vector<LoggedRequest> SampleSite::Requests() const { return impl_->log.Entries(); }

void SampleSite::ClearRequests() { impl_->log.Clear(); }

}  // namespace vellora::sample_site
