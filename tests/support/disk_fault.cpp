/*
 * Gives each of four disk faults in a fresh temporary directory and takes it away again. The
 * constructor prepares the directory, for a full file system by mounting a 64 KiB tmpfs and
 * putting the run directory inside it; Arm applies the fault and Lift undoes it by kind, with
 * armed_ making Lift a no-op when nothing is armed so the destructor can always call it.
 * ForEachDiskFault runs one test under each kind the machine can give.
 */
#include "support/disk_fault.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/safe_file.h"

namespace vellora::testing {
namespace {

int RefuseRename(const char*, const char*) {
  errno = EIO;
  return -1;
}

// Root writes through any permission while CAP_DAC_OVERRIDE is effective. Capabilities belong
// to a thread, so only the calling thread loses it, and gets it back from its permitted set.
bool SetDacOverride(bool effective) {
  // Version 3 fills two data words of 32 capability bits; pid 0 means the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  static_assert(CAP_DAC_OVERRIDE < 32);
  const __u32 bit = 1u << CAP_DAC_OVERRIDE;
  // Only the effective set changes; the permitted set keeps the bit so it can come back.
  data[0].effective = effective ? data[0].effective | bit : data[0].effective & ~bit;
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

const char* DiskFaultName(DiskFaultKind kind) {
  switch (kind) {
    case DiskFaultKind::kFileSizeLimit:
      return "full disk (file-size limit)";
    case DiskFaultKind::kFullFileSystem:
      return "full disk (tmpfs)";
    case DiskFaultKind::kReadOnlyDirectory:
      return "read-only directory";
    case DiskFaultKind::kRenameRefused:
      return "rename refused";
  }
  return "?";
}

// dir_ can be built from base_ because base_ is declared, so constructed, before it.
DiskFault::DiskFault(DiskFaultKind kind) : kind_(kind), dir_(base_ / "run") {
  if (kind_ == DiskFaultKind::kFullFileSystem) {
    const std::filesystem::path mount_point = base_ / "fs";
    std::filesystem::create_directory(mount_point);
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                "size=64k,mode=0700") == 0) {
      mount_ = mount_point;
      dir_ = mount_ / "run";
    } else {
      // A failed mount is recorded, not thrown, so ForEachDiskFault can leave the kind out.
      unavailable_ = std::string("no tmpfs can be mounted here: ") + std::strerror(errno);
    }
  }
  std::filesystem::create_directory(dir_);
}

DiskFault::~DiskFault() {
  Lift();
  // Lift runs first so the filler is gone; MNT_DETACH lets the unmount succeed while something
  // still holds a file there.
  if (!mount_.empty()) ::umount2(mount_.c_str(), MNT_DETACH);
}

void DiskFault::Arm() {
  ASSERT_TRUE(unavailable_.empty()) << unavailable_;
  ASSERT_FALSE(armed_);
  // Set before the steps, so Lift still undoes whatever was done if an assertion returns from Arm
  // part way.
  armed_ = true;
  switch (kind_) {
    case DiskFaultKind::kFileSizeLimit: {
      ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit_), 0);
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of the signal ending
      // the test.
      ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &saved_action_), 0);
      // A few bytes: every write of a data file passes them and fails part way.
      const rlimit limit{8, saved_limit_.rlim_max};
      // Only the soft limit drops to 8 bytes; the hard limit stays so Lift can raise it back.
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
      break;
    }
    case DiskFaultKind::kFullFileSystem: {
      const int fd = ::open((mount_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      const std::string block(4096, 'x');
      // Writes 4 KiB blocks until one fails, about 16 in a 64 KiB tmpfs; the error is then checked
      // to be the lack of space.
      while (::write(fd, block.data(), block.size()) > 0) {
      }
      const int error = errno;
      ::close(fd);
      ASSERT_EQ(error, ENOSPC);
      break;
    }
    case DiskFaultKind::kReadOnlyDirectory: {
      ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
      // Mode 0555 alone does not stop root, who writes through it with CAP_DAC_OVERRIDE, so this
      // thread drops it.
      if (::geteuid() == 0) {
        ASSERT_TRUE(SetDacOverride(false)) << std::strerror(errno);
        capability_dropped_ = true;
      }
      const std::filesystem::path probe = dir_ / "probe";
      // A probe file proves the directory now refuses a new file, and is removed if it does not.
      const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        FAIL() << "the directory stays writable";
      }
      break;
    }
    case DiskFaultKind::kRenameRefused:
      SetRenameFunctionForTesting(&RefuseRename);
      break;
  }
}

void DiskFault::Lift() {
  if (!armed_) return;
  armed_ = false;
  switch (kind_) {
    case DiskFaultKind::kFileSizeLimit:
      ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
      ::sigaction(SIGXFSZ, &saved_action_, nullptr);
      break;
    case DiskFaultKind::kFullFileSystem:
      ::unlink((mount_ / "filler").c_str());
      break;
    case DiskFaultKind::kReadOnlyDirectory:
      if (capability_dropped_) SetDacOverride(true);
      capability_dropped_ = false;
      ::chmod(dir_.c_str(), 0755);
      break;
    case DiskFaultKind::kRenameRefused:
      SetRenameFunctionForTesting(nullptr);
      break;
  }
}

std::error_code DiskFault::Expected() const {
  switch (kind_) {
    case DiskFaultKind::kFileSizeLimit:
      return std::make_error_code(std::errc::file_too_large);
    case DiskFaultKind::kFullFileSystem:
      return std::make_error_code(std::errc::no_space_on_device);
    case DiskFaultKind::kReadOnlyDirectory:
      return std::make_error_code(std::errc::permission_denied);
    case DiskFaultKind::kRenameRefused:
      return std::make_error_code(std::errc::io_error);
  }
  return {};
}

void ForEachDiskFault(const std::function<void(DiskFault&)>& test) {
  for (const DiskFaultKind kind :
       {DiskFaultKind::kFileSizeLimit, DiskFaultKind::kFullFileSystem,
        DiskFaultKind::kReadOnlyDirectory, DiskFaultKind::kRenameRefused}) {
    // SCOPED_TRACE puts the kind's name in failure messages; the DiskFault goes at the end of each
    // pass, so faults never overlap.
    SCOPED_TRACE(DiskFaultName(kind));
    DiskFault fault(kind);
    if (!fault.Unavailable().empty()) {
      std::printf("left out %s: %s\n", DiskFaultName(kind), fault.Unavailable().c_str());
      continue;
    }
    test(fault);
  }
}

std::set<std::string> Listing(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

std::map<std::string, std::string> Contents(const std::filesystem::path& dir) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : Listing(dir)) contents[name] = ReadBytes(dir / name);
  return contents;
}

int FailingRename(const char* /*from*/, const char* /*to*/) {
  errno = EIO;
  return -1;
}

int FailingBelowRename(const char* from, const char* to) {
  // Every other rename goes through to std::rename.
  if (!std::string_view(to).ends_with("data_below.dat")) return std::rename(from, to);
  errno = EIO;
  return -1;
}

}  // namespace vellora::testing
