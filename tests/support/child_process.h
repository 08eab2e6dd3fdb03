#pragma once

// Programs a test starts beside itself: a virtual X server, a D-Bus session bus, daemons.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellora::testing {

// A child process, killed when the object goes, and by the kernel when the thread that started
// it ends (so start it from the test's main thread). `extra_env` takes the place of the test's
// own values of the variables it names.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
        int stdout_fd = -1, int stderr_fd = -1);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Ends it at once, as a crash or `kill -9` would.
  void Kill();
  bool Running() const;
  // The exit code once the process ends by itself within `limit`; -1 when it does not.
  int ExitCode(std::chrono::seconds limit);

 private:
  pid_t pid_ = -1;
};

// One line from a pipe, without its newline; closes the pipe.
std::string ReadLineAndClose(int fd);

// A virtual X server on a free display; its DISPLAY setting, or "" when it did not start or
// does not take a client.
std::string StartXvfb(std::optional<Child>& xvfb);

// A Wayland compositor (Weston, headless) with its socket in `runtime_dir` (the clients'
// XDG_RUNTIME_DIR, the user's own); its WAYLAND_DISPLAY setting, or "" when it did not start.
std::string StartWeston(std::optional<Child>& weston, const std::filesystem::path& runtime_dir);

// A D-Bus session bus of its own in `dir`; its address setting, or "" when it did not start.
std::string StartSessionBus(std::optional<Child>& bus, const std::filesystem::path& dir);

}  // namespace vellora::testing
