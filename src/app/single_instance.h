#pragma once

#include <sys/file.h>

#include <QSocketNotifier>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vellora {

// One program per run directory: two on the same data files would search every route twice,
// alert twice and overwrite each other's edits. The first holds a lock (the kernel drops it
// when the process ends, however it ends, so a killed program never blocks the next start)
// and listens for later starts, which ask it to show its window and leave. It listens on a bare
// Unix socket: Qt's local server would map 0.2 MB more of Qt Network into every running program
// for one short line per later start.
class SingleInstance {
 public:
  using LockFunction = int (*)(int fd, int operation);
  // `runtime_dir` holds the lock and the socket (see RuntimeDirectory); `lock` is flock(2),
  // replaceable by tests.
  SingleInstance(const std::filesystem::path& run_dir, const std::filesystem::path& runtime_dir,
                 LockFunction lock = ::flock);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Whether another program holds this run directory.
  bool IsSecond() const { return second_; }
  // The first program: `show` runs on the GUI thread for each later start, with the activation
  // token its launcher gave it (empty when none); later starts that asked before it was set get
  // their answer now.
  void OnSecondStart(std::function<void(const std::string& token)> show);
  // A later program: asks the first to show its window, handing over `token` when it is one;
  // false when the first could not be reached.
  bool AskFirstToShow(const std::string& token = std::string()) const;

 private:
  void Listen();
  void AcceptRequests();

  std::filesystem::path socket_path_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  bool second_ = false;
  std::function<void(const std::string&)> show_;
  // Owns the later starts' connections; goes before `show_`, which they call.
  std::unique_ptr<QSocketNotifier> listening_;
};

// The user's private runtime directory: $XDG_RUNTIME_DIR, else a directory of the user's own
// under the temporary directory, made 0700 and refused when someone else owns it. Empty when
// there is none.
std::filesystem::path RuntimeDirectory();

}  // namespace vellora
