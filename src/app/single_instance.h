#pragma once

#include <QLocalServer>
#include <filesystem>
#include <functional>
#include <memory>

namespace vellora {

// One program per run directory: two on the same data files would search every route twice,
// alert twice and overwrite each other's edits. The first holds a lock (the kernel drops it
// when the process ends, however it ends, so a killed program never blocks the next start)
// and listens for later starts, which ask it to show its window and leave.
class SingleInstance {
 public:
  // `runtime_dir` holds the lock and the socket (see RuntimeDirectory).
  SingleInstance(const std::filesystem::path& run_dir, const std::filesystem::path& runtime_dir);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Whether another program holds this run directory.
  bool IsSecond() const { return second_; }
  // The first program: `show` runs on the GUI thread for each later start.
  void OnSecondStart(std::function<void()> show);
  // A later program: asks the first to show its window; false when it could not be reached.
  bool AskFirstToShow() const;

 private:
  std::filesystem::path socket_path_;
  int lock_fd_ = -1;
  bool second_ = false;
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> show_;
};

// The user's private runtime directory: $XDG_RUNTIME_DIR, else a directory of the user's own
// under the temporary directory, made 0700 and refused when someone else owns it. Empty when
// there is none.
std::filesystem::path RuntimeDirectory();

}  // namespace vellora
