// The HTTP exchange and the whole-resource read against every hostile server, at full size: a
// 200 MB body, a byte a second, 100,000 header lines and the rest. For each: the time to the
// empty result, the peak resident memory above the idle figure, the threads left, and whether
// the next exchange works. The time limits are short ones given here (default 5 s), not the
// program's own 90 s.
//
//   bench_hostile [LIMIT_SECONDS]

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/url_read.h"
#include "search/exchange.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/ui_memory.h"

namespace vellora {
namespace {

using testing::HostileCase;
using testing::RawHttpServer;
using namespace std::chrono_literals;

long StatusKilobytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key + ":")) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

// Makes VmHWM start again from the present resident size.
bool ResetPeak() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
  clear_refs.flush();
  return static_cast<bool>(clear_refs);
}

int Threads() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
  }
  return count;
}

struct Client {
  const char* name;
  std::function<std::string(const std::string& url)> fetch;
};

std::string Exchange(const std::string& url, std::int32_t limit_seconds) {
  static const SystemClock clock;
  ManualEventPump pump;
  return FetchWithTimeout(pump, clock, {.url = Text::FromGbk(url)}, limit_seconds);
}

}  // namespace
}  // namespace vellora

int main(int argc, char** argv) {
  using namespace vellora;
  const int limit = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  testing::TempDir dir;
  CookieStore::Process().Reopen(dir / "cookies.dat");

  UrlReadLimits read_limits;
  read_limits.stall = std::chrono::seconds(limit);
  read_limits.total = std::chrono::seconds(2 * limit);
  const Client clients[] = {
      {"exchange", [&](const std::string& url) { return Exchange(url, limit); }},
      {"ReadUrl", [&](const std::string& url) { return ReadUrl(Text::FromGbk(url), read_limits); }},
  };

  // The idle figure: after one good exchange and one good read, so the libraries are loaded
  // and a worker thread waits for the next exchange.
  {
    const RawHttpServer good(RawHttpServer::AnswerOk("ok"));
    for (const Client& client : clients) client.fetch(good.Url("/"));
  }
  WaitForHttpWorkers(10s);
  const long idle_kb = StatusKilobytes("VmRSS");
  const int idle_threads = Threads();
  std::printf("limits: exchange %d s; ReadUrl stall %d s, total %d s, body %zu MiB\n", limit, limit,
              2 * limit, read_limits.max_body_bytes >> 20);
  std::printf("idle: %ld KiB resident, %d threads; peak and after are above idle\n\n", idle_kb,
              idle_threads);
  std::printf("%-18s %-9s %9s %6s %10s %10s %8s %8s %5s\n", "server", "client", "time ms", "bytes",
              "peak KiB", "after KiB", "workers", "threads", "next");

  bool all_well = true;
  for (const HostileCase& row : testing::HostileCases()) {
    for (const Client& client : clients) {
      if (!ResetPeak()) std::fprintf(stderr, "cannot reset the peak: figures are since start\n");
      std::string result;
      double ms = 0;
      {
        const RawHttpServer server(row.responder);
        const auto start = std::chrono::steady_clock::now();
        result = client.fetch(server.Url("/"));
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                 .count();
      }
      const long peak_kb = StatusKilobytes("VmHWM") - idle_kb;
      WaitForHttpWorkers(10s);
      const long after_kb = StatusKilobytes("VmRSS") - idle_kb;
      const int workers = RunningHttpWorkers();
      const int threads = Threads();
      const RawHttpServer good(RawHttpServer::AnswerOk("ok"));
      const bool next = client.fetch(good.Url("/")) == "ok";
      all_well = all_well && result.empty() && peak_kb < 64 * 1024 && workers == 0 && next;
      std::printf("%-18s %-9s %9.0f %6zu %10ld %10ld %8d %8d %5s\n", row.name.c_str(), client.name,
                  ms, result.size(), peak_kb, after_kb, workers, threads, next ? "ok" : "FAIL");
      std::fflush(stdout);
    }
  }
  std::printf("\n%s\n",
              all_well ? "all empty, under 64 MiB above idle, no worker left" : "SOME CASE FAILED");
  return all_well ? 0 : 1;
}
