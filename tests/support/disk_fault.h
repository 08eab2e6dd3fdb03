#pragma once

// A directory whose files cannot be written, for tests of what the program does when the disk
// fails it. The fault is switched on by Arm and off by Lift (and when the object goes); both
// must be called on the same thread, as the read-only directory is read-only for that thread.

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/temp_dir.h"

namespace vellora::testing {

enum class DiskFaultKind {
  kFileSizeLimit,      // a full disk as RLIMIT_FSIZE gives it (SIGXFSZ ignored): EFBIG
  kFullFileSystem,     // a small tmpfs filled to the last page: ENOSPC; needs the right to mount
  kReadOnlyDirectory,  // no write permission on the directory: EACCES, for root too
  kRenameRefused,      // the last step of a safe write fails, the temporary file written: EIO
};

const char* DiskFaultName(DiskFaultKind kind);

class DiskFault {
 public:
  explicit DiskFault(DiskFaultKind kind);
  ~DiskFault();
  DiskFault(const DiskFault&) = delete;
  DiskFault& operator=(const DiskFault&) = delete;

  // Empty when this machine can give the fault; else why not (a tmpfs needs CAP_SYS_ADMIN).
  const std::string& Unavailable() const { return unavailable_; }
  // The directory for the files under test; nothing else is in it.
  const std::filesystem::path& Dir() const { return dir_; }
  std::filesystem::path operator/(std::string_view name) const { return dir_ / name; }

  void Arm();
  void Lift();
  // The error a write gets while the fault is armed.
  std::error_code Expected() const;

 private:
  DiskFaultKind kind_;
  TempDir base_;
  std::filesystem::path mount_;
  std::filesystem::path dir_;
  std::string unavailable_;
  bool armed_ = false;
  bool capability_dropped_ = false;
  rlimit saved_limit_{};
  struct sigaction saved_action_ {};
};

// Runs `test` once for each kind of fault this machine can give, each with a fresh DiskFault and
// its name in the failure messages; a kind it cannot give is named on the output and left out.
void ForEachDiskFault(const std::function<void(DiskFault&)>& test);

// The names in a directory (one level), and with each file's bytes.
std::set<std::string> Listing(const std::filesystem::path& dir);
std::map<std::string, std::string> Contents(const std::filesystem::path& dir);

// Renames for SetRenameFunctionForTesting: every one fails with EIO, or only those that replace
// data_below.dat.
int FailingRename(const char* from, const char* to);
int FailingBelowRename(const char* from, const char* to);

}  // namespace vellora::testing
