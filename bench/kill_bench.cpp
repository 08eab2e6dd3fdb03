// Crash safety of the route store under kill -9. A child process adds, modifies and deletes
// routes through RouteStore in a loop; the parent kills it with SIGKILL at a random moment, then
// checks the run directory as the next start would find it, and starts the next child.
//
// The child tells the parent, through a pipe, what it is about to do ("B", before each call) and
// what has returned ("E", written only after the call returned, so an "E" proves the write is
// done). The parent keeps the routes the returned writes made, in file order, and after each kill
// requires data.dat to be exactly those routes, or those routes with the one interrupted call
// applied whole: every line CRLF, five keys per section in order, no route lost, none half
// written. Refresh_time.dat must hold the minutes of the last returned save or of the
// interrupted one. Then the parent loads the routes as the main window does at start, and no
// temporary file may be left beside the files.
//
//   bench_kill [--kills N] [--max-delay-ms M] [--seed S] [--dir DIRECTORY] [--keep]
//
// Exits 0 when every kill was survived without a lost or half-written route or a stale
// temporary file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/safe_file.h"
#include "platform/text.h"
#include "routes/route_store.h"
#include "support/route_listing.h"
#include "support/ui_memory.h"

namespace vellora {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kJournalFd = 3;  // the child's end of the pipe
constexpr char kSeparator = '\t';

struct Route {
  std::string id;
  std::vector<std::string> values;  // the five keys' values, GBK, in the file's key order
  friend bool operator==(const Route&, const Route&) = default;
};

enum class Kind : char { kAdd = 'A', kUpdate = 'U', kDelete = 'D' };

struct Operation {
  std::uint64_t seq = 0;
  Kind kind = Kind::kAdd;
  Route route;  // for an add, the id is known only once it has returned
  std::string minutes;
};

const std::vector<Text>& RouteKeys() {
  static const std::vector<Text> keys = {KeyFromCity(), KeyToCity(), KeyDate(), KeyTargetPrice(),
                                         KeyAlertMode()};
  return keys;
}

std::vector<std::string> Split(std::string_view line) {
  std::vector<std::string> fields;
  for (;;) {
    const auto at = line.find(kSeparator);
    fields.emplace_back(line.substr(0, at));
    if (at == std::string_view::npos) return fields;
    line.remove_prefix(at + 1);
  }
}

// ---- The child.

// One record, in one write: a pipe write of up to PIPE_BUF bytes is never torn.
void Journal(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& field : fields) line += field + kSeparator;
  line.back() = '\n';
  if (::write(kJournalFd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(3);
}

[[noreturn]] void RunChild(const std::filesystem::path& dir, std::uint64_t seed,
                           std::uint64_t seq) {
  static const char* const kCities[] = {"北京", "上海", "广州", "深圳",    "成都",
                                        "青岛", "西安", "杭州", "乌鲁木齐"};
  std::mt19937_64 random(seed);
  const auto pick = [&](int n) {
    return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(random));
  };
  SystemClock clock;
  ManualEventPump pump;
  RouteStore store(clock, pump);
  const std::filesystem::path data = dir / "data.dat";
  const std::filesystem::path below = dir / "data_below.dat";
  RouteList list;
  store.LoadRoutes(data, list);  // as the main window does at start

  for (;; ++seq) {
    const std::vector<Text> ids = ListIniSections(data);
    Kind kind = Kind::kAdd;
    if (ids.size() >= 20) {
      kind = pick(2) == 0 ? Kind::kDelete : Kind::kUpdate;
    } else if (ids.size() >= 3) {
      const int roll = pick(10);
      kind = roll < 4 ? Kind::kAdd : roll < 8 ? Kind::kUpdate : Kind::kDelete;
    }
    const std::string id =
        kind == Kind::kAdd
            ? "-"
            : ids[static_cast<std::size_t>(pick(static_cast<int>(ids.size())))].Bytes();
    char date[32];
    std::snprintf(date, sizeof(date), "2099-%02d-%02d", 1 + pick(12), 1 + pick(28));
    const std::vector<std::string> values = {
        Text::FromUtf8(kCities[pick(9)]).Bytes(), Text::FromUtf8(kCities[pick(9)]).Bytes(), date,
        std::to_string(seq), Text::FromUtf8(pick(2) == 0 ? "气泡" : "音乐").Bytes()};
    const std::string minutes = std::to_string(std::vector<int>{3, 5, 10}[pick(3)]);

    std::vector<std::string> begin = {"B", std::to_string(seq), std::string(1, char(kind)), id};
    if (kind != Kind::kDelete) {
      begin.insert(begin.end(), values.begin(), values.end());
      begin.push_back(minutes);
    }
    Journal(begin);
    std::error_code error;
    std::string done_id = id;
    if (kind == Kind::kAdd) {
      error = store.AddRoute(
          data,
          Listing(Text::FromGbk(values[0]), Text::FromGbk(values[1]), Text::FromGbk(values[2]),
                  Text::FromGbk(values[3]), Text::FromGbk(values[4])),
          Text::FromGbk(minutes));
      // The new route is the one section that was not there before.
      for (const Text& now : ListIniSections(data)) {
        if (std::find(ids.begin(), ids.end(), now) == ids.end()) done_id = now.Bytes();
      }
    } else if (kind == Kind::kUpdate) {
      error = store.UpdateRoute(
          data,
          Listing(Text::FromGbk(values[0]), Text::FromGbk(values[1]), Text::FromGbk(values[2]),
                  Text::FromGbk(values[3]), Text::FromGbk(values[4]), Text::FromGbk(id)),
          Text::FromGbk(minutes));
    } else {
      error = store.DeleteRoute(data, below, vellora::Route{.id = Text::FromGbk(id)});
    }
    Journal({error ? "F" : "E", std::to_string(seq), done_id, error.message()});
    if (error) _exit(4);
  }
}

// ---- The parent.

struct Options {
  int kills = 1000;
  int max_delay_ms = 100;
  std::uint64_t seed = std::random_device{}();
  std::filesystem::path dir;
  bool keep = false;
};

struct Figures {
  int kills = 0;
  int mid_call = 0;                 // kills that came between a "B" and its "E"
  int interrupted_landed = 0;       // of those, calls whose data.dat write had landed
  int stale_temporaries = 0;        // temporary files a kill left beside the files
  int temporaries_after_start = 0;  // ... and still there after a start
  int routes_lost = 0;
  int half_written = 0;  // files that matched neither state, or broke the strict form
  int other_failures = 0;
  std::uint64_t returned_calls = 0;
};

std::string Serialize(const std::vector<Route>& routes) {
  std::string bytes;
  for (const Route& route : routes) {
    bytes += "[" + route.id + "]\r\n";
    for (std::size_t k = 0; k < RouteKeys().size(); ++k)
      bytes += RouteKeys()[k].Bytes() + "=" + route.values[k] + "\r\n";
  }
  return bytes;
}

// What a file the store wrote must look like, whatever its routes: CRLF lines, a header of ten
// digits, then exactly the five keys in order.
std::vector<std::string> StrictFormProblems(std::string_view bytes) {
  std::vector<std::string> problems;
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const auto end = bytes.find("\r\n");
    if (end == std::string_view::npos) {
      problems.emplace_back("last line without CRLF");
      break;
    }
    lines.push_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 2);
  }
  for (std::size_t i = 0; i < lines.size(); i += 6) {
    const std::string_view header = lines[i];
    if (header.size() != 12 || header.front() != '[' || header.back() != ']' ||
        header.substr(1, 10).find_first_not_of("0123456789") != std::string_view::npos) {
      problems.push_back("line " + std::to_string(i + 1) + " is no route header");
      continue;
    }
    for (std::size_t k = 0; k < RouteKeys().size(); ++k) {
      const std::string prefix = RouteKeys()[k].Bytes() + "=";
      const std::size_t at = i + 1 + k;
      if (at >= lines.size() || !lines[at].starts_with(prefix) ||
          lines[at].find_first_of("\r\n") != std::string_view::npos) {
        problems.push_back("route " + std::string(header) + " lacks key " + std::to_string(k + 1));
        break;
      }
    }
  }
  return problems;
}

// The routes as the INI layer reads them back.
std::vector<Route> ReadRoutes(const std::filesystem::path& data) {
  std::vector<Route> routes;
  for (const Text& id : ListIniSections(data)) {
    Route route{id.Bytes(), {}};
    for (const Text& key : RouteKeys()) route.values.push_back(ReadIniKey(data, id, key).Bytes());
    routes.push_back(std::move(route));
  }
  return routes;
}

void Apply(std::vector<Route>& routes, const Operation& op) {
  const auto found = std::find_if(routes.begin(), routes.end(),
                                  [&](const Route& r) { return r.id == op.route.id; });
  if (op.kind == Kind::kDelete) {
    if (found != routes.end()) routes.erase(found);
  } else if (found != routes.end()) {
    found->values = op.route.values;
  } else {
    routes.push_back(op.route);
  }
}

class KillRun {
 public:
  explicit KillRun(Options options) : options_(std::move(options)), random_(options_.seed) {}

  bool Run() {
    const auto started = SteadyClock::now();
    for (int i = 0; i < options_.kills; ++i) {
      if (!KillOnce()) ++figures_.other_failures;
      ++figures_.kills;
    }
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
    std::printf(
        "kills %d (mid-call %d, of which landed %d), calls returned %llu\n"
        "routes lost %d, half-written files %d, other failures %d\n"
        "temporary files left by kills %d, left after the next start %d\n"
        "run time %.1f s (%.1f ms per kill), seed %llu, directory %s\n",
        figures_.kills, figures_.mid_call, figures_.interrupted_landed,
        static_cast<unsigned long long>(figures_.returned_calls), figures_.routes_lost,
        figures_.half_written, figures_.other_failures, figures_.stale_temporaries,
        figures_.temporaries_after_start, seconds, 1000.0 * seconds / figures_.kills,
        static_cast<unsigned long long>(options_.seed), options_.dir.c_str());
    return figures_.routes_lost == 0 && figures_.half_written == 0 &&
           figures_.other_failures == 0 && figures_.temporaries_after_start == 0;
  }

 private:
  std::filesystem::path Data() const { return options_.dir / "data.dat"; }

  void Fail(const std::string& what) {
    std::fprintf(stderr, "kill %d: %s\n", figures_.kills + 1, what.c_str());
  }

  // One child, killed at a random moment, and the checks after it.
  bool KillOnce() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    const std::string seed = std::to_string(random_());
    const std::string seq = std::to_string(next_seq_);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      if (::dup2(fds[1], kJournalFd) < 0) _exit(2);
      const char* argv[] = {"bench_kill", "--child",   options_.dir.c_str(),
                            seed.c_str(), seq.c_str(), nullptr};
      ::execv("/proc/self/exe", const_cast<char* const*>(argv));
      _exit(2);
    }
    ::close(fds[1]);
    const auto delay = std::chrono::microseconds(
        std::uniform_int_distribution<int>(0, options_.max_delay_ms * 1000)(random_));
    const auto deadline = SteadyClock::now() + delay;
    std::string journal;
    for (auto now = SteadyClock::now(); now < deadline; now = SteadyClock::now()) {
      pollfd ready{fds[0], POLLIN, 0};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      if (::poll(&ready, 1, static_cast<int>(left)) == 1 && !ReadSome(fds[0], journal)) break;
    }
    ::kill(pid, SIGKILL);
    while (ReadSome(fds[0], journal)) {
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const bool checked = Check(journal);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
      Fail("the child ended by itself, status " + std::to_string(status));
      return false;
    }
    return checked;
  }

  static bool ReadSome(int fd, std::string& into) {
    char block[4096];
    const ssize_t got = ::read(fd, block, sizeof(block));
    if (got <= 0) return false;
    into.append(block, static_cast<std::size_t>(got));
    return true;
  }

  // Replays the journal into the model, then holds the files against it.
  bool Check(std::string_view journal) {
    std::optional<Operation> pending;
    while (!journal.empty()) {
      const auto end = journal.find('\n');
      if (end == std::string_view::npos) break;  // never happens: records are whole
      const std::vector<std::string> f = Split(journal.substr(0, end));
      journal.remove_prefix(end + 1);
      if (f[0] == "B") {
        Operation op;
        op.seq = std::stoull(f[1]);
        op.kind = static_cast<Kind>(f[2].at(0));
        op.route.id = f[3];
        if (op.kind != Kind::kDelete) {
          op.route.values.assign(f.begin() + 4, f.begin() + 9);
          op.minutes = f[9];
        }
        pending = op;
        next_seq_ = op.seq + 1;
      } else if (f[0] == "E" && pending && std::stoull(f[1]) == pending->seq) {
        pending->route.id = f[2];
        Apply(routes_, *pending);
        if (pending->kind != Kind::kDelete) minutes_ = pending->minutes;
        ++figures_.returned_calls;
        pending.reset();
      } else {
        Fail("the child reported " + f[0] + " " + f[1] + ": " + f.back());
        return false;
      }
    }

    std::error_code error;
    const std::string bytes = ReadWholeFile(Data(), error).value_or("");
    if (error && error != std::errc::no_such_file_or_directory) {
      Fail("data.dat cannot be read: " + error.message());
      return false;
    }
    std::vector<Route> expected = routes_;
    bool landed = false;
    if (pending) {
      ++figures_.mid_call;
      if (bytes != Serialize(routes_)) {
        Operation op = *pending;
        if (op.kind == Kind::kAdd) {
          // The interrupted add's id is the section the returned writes do not account for.
          for (const Route& route : ReadRoutes(Data())) {
            if (std::none_of(routes_.begin(), routes_.end(),
                             [&](const Route& r) { return r.id == route.id; }))
              op.route.id = route.id;
          }
        }
        Apply(expected, op);
        landed = true;
      }
    }
    bool ok = true;
    const std::vector<std::string> problems = StrictFormProblems(bytes);
    if (bytes != Serialize(expected) || !problems.empty() || ReadRoutes(Data()) != expected) {
      ++figures_.half_written;
      Fail("data.dat holds neither the returned writes nor them with the interrupted call" +
           (problems.empty() ? std::string() : ": " + problems.front()));
      ok = false;
    }
    const std::vector<Route> found = ReadRoutes(Data());
    for (const Route& route : routes_) {
      const bool deleted_by_pending =
          landed && pending->kind == Kind::kDelete && pending->route.id == route.id;
      const bool updated_by_pending =
          landed && pending->kind == Kind::kUpdate && pending->route.id == route.id;
      if (deleted_by_pending || updated_by_pending) continue;
      if (std::find(found.begin(), found.end(), route) == found.end()) ++figures_.routes_lost;
    }
    if (landed) ++figures_.interrupted_landed;
    routes_ = found;  // after a failure too, so that each kill is judged on its own

    const std::string refresh = ReadWholeFile(RefreshTimePath(Data()), error).value_or("");
    const std::string stored =
        ReadIniKey(RefreshTimePath(Data()), Text::FromGbk("Refresh_time"), Text::FromGbk("time"))
            .Bytes();
    const bool pending_minutes =
        pending && pending->kind != Kind::kDelete && stored == pending->minutes;
    if ((stored != minutes_ && !pending_minutes) ||
        (!refresh.empty() && refresh != "[Refresh_time]\r\ntime=" + stored + "\r\n")) {
      Fail("Refresh_time.dat holds \"" + refresh + "\", not the minutes " + minutes_);
      ok = false;
    }
    minutes_ = stored;

    ok = CheckTemporaries() && ok;
    return ok;
  }

  // The files a kill left beside data.dat, and what a start leaves of them.
  bool CheckTemporaries() {
    const auto strays = [&] {
      std::vector<std::filesystem::path> found;
      for (const auto& entry : std::filesystem::directory_iterator(options_.dir)) {
        const std::string name = entry.path().filename().string();
        if (name != "data.dat" && name != "Refresh_time.dat") found.push_back(entry.path());
      }
      return found;
    };
    const std::size_t left_by_kill = strays().size();
    figures_.stale_temporaries += static_cast<int>(left_by_kill);
    if (left_by_kill == 0) return true;

    SystemClock clock;
    ManualEventPump pump;
    RouteList list;
    RouteStore(clock, pump).LoadRoutes(Data(), list);
    const std::vector<std::filesystem::path> left = strays();
    if (left.empty()) return true;
    figures_.temporaries_after_start += static_cast<int>(left.size());
    Fail("a start leaves " + left.front().filename().string());
    // Removed here so that each kill is counted on its own.
    for (const auto& path : left) std::filesystem::remove(path);
    return false;
  }

  Options options_;
  std::mt19937_64 random_;
  Figures figures_;
  std::vector<Route> routes_;  // what the returned writes made, in file order
  std::string minutes_;        // the minutes of the last returned add or update
  std::uint64_t next_seq_ = 1;
};

}  // namespace
}  // namespace vellora

int main(int argc, char** argv) {
  using vellora::Options;
  if (argc == 5 && std::string_view(argv[1]) == "--child") {
    vellora::RunChild(argv[2], std::stoull(argv[3]), std::stoull(argv[4]));
  }
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    const bool has_value = i + 1 < argc;
    if (flag == "--kills" && has_value) {
      options.kills = std::max(1, std::atoi(argv[++i]));
    } else if (flag == "--max-delay-ms" && has_value) {
      options.max_delay_ms = std::max(0, std::atoi(argv[++i]));
    } else if (flag == "--seed" && has_value) {
      options.seed = std::stoull(argv[++i]);
    } else if (flag == "--dir" && has_value) {
      options.dir = argv[++i];
    } else if (flag == "--keep") {
      options.keep = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--kills N] [--max-delay-ms M] [--seed S] [--dir DIRECTORY] "
                   "[--keep]\n",
                   argv[0]);
      return 2;
    }
  }
  bool made_dir = false;
  if (options.dir.empty()) {
    std::string pattern = (vellora::TempDirectory() / "vellora-kill-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 2;
    options.dir = pattern;
    made_dir = true;
  }
  std::filesystem::create_directories(options.dir);
  const bool passed = vellora::KillRun(options).Run();
  if (passed && made_dir && !options.keep) std::filesystem::remove_all(options.dir);
  std::printf("%s\n", passed ? "PASS" : "FAIL");
  return passed ? 0 : 1;
}
