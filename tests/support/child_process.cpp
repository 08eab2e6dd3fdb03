/*
 * Starts helper programs as children of the test. Child forks, then execs argv[0] with the test's
 * environment, less each variable that extra_env sets, plus extra_env; it holds the pid until
 * Kill, ExitCode or the destructor reaps it, after which pid_ is -1. StartXvfb and StartSessionBus
 * read where their server listens from a pipe, StartWeston waits for its socket file, and each
 * returns a NAME=value entry for clients or "" on failure.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>
#include <thread>

#include "support/command.h"

extern char** environ;

namespace vellora::testing {
namespace {

// Whether `entry` ("NAME=value") sets one of the variables that `env` sets.
bool SetsAnyOf(std::string_view entry, const std::vector<std::string>& env) {
  for (const std::string& e : env) {
    // The prefix keeps the '=', so "DISPLAY=" drops the test's DISPLAY but not a variable named
    // DISPLAYX.
    if (entry.starts_with(e.substr(0, e.find('=') + 1))) return true;
  }
  return false;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
             int stdout_fd, int stderr_fd) {
  // Argument and environment arrays are built before the fork, since the child must not allocate.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!SetsAnyOf(*e, extra_env)) env_strings.emplace_back(*e);
  }
  for (const std::string& e : extra_env) env_strings.push_back(e);
  std::vector<char*> env;
  for (std::string& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here: the test may run other threads. The child dies
    // with the test, so a test that a sanitizer ends at once leaves no server behind holding
    // the output ctest waits on.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent pid was taken before the fork: if the parent is already gone, the death signal
    // set above will never come, so the child quits.
    if (getppid() != parent) _exit(127);
    if (stdout_fd >= 0) dup2(stdout_fd, STDOUT_FILENO);
    if (stderr_fd >= 0) dup2(stderr_fd, STDERR_FILENO);
    // execve searches no PATH, so argv[0] must be a full path; 127 follows only when it fails.
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  if (pid_ < 0) pid_ = -1;
}

Child::~Child() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

void Child::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool Child::Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

// Polls every 50 ms; a process ended by a signal also gives -1, and on timeout pid_ stays set so
// the destructor still ends it.
int Child::ExitCode(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

std::string ReadLineAndClose(int fd) {
  // Reads one byte at a time so nothing past the newline is taken; end of file also ends the line.
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  close(fd);
  return line;
}

// A tray host started as soon as the display number came once failed to open the display, so
// a client that is asked again until it gets in goes first.
std::string StartXvfb(std::optional<Child>& xvfb) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  // With -displayfd Xvfb picks a free display itself and writes its number to the pipe's write
  // end, which it inherits.
  xvfb.emplace(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]),
                                        "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
               std::vector<std::string>{});
  close(fds[1]);
  const std::string number = ReadLineAndClose(fds[0]);
  if (number.empty()) return "";
  std::string display_env = "DISPLAY=:" + number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Xvfb may report its number before it takes clients; xdotool is asked every 20 ms for up to 10
  // s, and "up" is echoed only when it succeeded.
  while (CommandOutput("env " + display_env +
                       " xdotool getdisplaygeometry >/dev/null 2>&1 && echo up") != "up\n") {
    if (std::chrono::steady_clock::now() > deadline) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return display_env;
}

std::string StartSessionBus(std::optional<Child>& bus, const std::filesystem::path& dir) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  bus.emplace(
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                               "--address=unix:dir=" + dir.string(), "--print-address=1"},
      std::vector<std::string>{}, fds[1]);
  // dbus-daemon prints its address on descriptor 1, the pipe; the parent's write end is closed so
  // a dead daemon gives end of file.
  close(fds[1]);
  const std::string address = ReadLineAndClose(fds[0]);
  return address.empty() ? "" : "DBUS_SESSION_BUS_ADDRESS=" + address;
}

std::string StartWeston(std::optional<Child>& weston, const std::filesystem::path& runtime_dir) {
  static int started = 0;
  // A per-process counter with the pid keeps each socket name unique, as vellora-test-4242-1 for
  // the first start in process 4242.
  const std::string name =
      "vellora-test-" + std::to_string(getpid()) + "-" + std::to_string(++started);
  // Its start-up report goes to a file beside its socket.
  const int log_fd = open((runtime_dir / (name + ".log")).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  weston.emplace(std::vector<std::string>{"/usr/bin/weston", "--backend=headless-backend.so",
                                          "--socket=" + name, "--idle-time=0", "--no-config",
                                          "--width=1024", "--height=768"},
                 std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime_dir.string(),
                                          "WAYLAND_DISPLAY=", "DISPLAY="},
                 log_fd, log_fd);
  if (log_fd >= 0) close(log_fd);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(runtime_dir / name)) {
    if (std::chrono::steady_clock::now() > deadline || !weston->Running()) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "WAYLAND_DISPLAY=" + name;
}

}  // namespace vellora::testing
