#include "platform/safe_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>

#include "platform/descriptor.h"

namespace vellora {
namespace {

std::atomic<RenameFunction> rename_for_testing{nullptr};

std::error_code LastError() { return std::error_code(errno, std::generic_category()); }

// A temporary file is named after its target: "data.dat" writes through "data.dat.tmp-Xy3kQ0",
// a name no one gives a file of their own (a "data.dat.backup" must never be taken for one).
constexpr std::string_view kLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kInfix = ".tmp-";
constexpr std::size_t kSuffixLength = 6;

bool IsTemporaryOf(std::string_view name, std::string_view target_name) {
  if (name.size() != target_name.size() + kInfix.size() + kSuffixLength ||
      !name.starts_with(target_name) || name.substr(target_name.size(), kInfix.size()) != kInfix) {
    return false;
  }
  return name.substr(target_name.size() + kInfix.size()).find_first_not_of(kLetters) ==
         std::string_view::npos;
}

// Whether `fd` is the file that `name` names now.
bool StillNamed(int fd, const std::string& name) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Creates a file of a fresh name beside `target` with `mode` less the umask, locked for as long
// as it is open so that RemoveStaleTemporaries leaves it alone. O_EXCL never opens a file or a
// link that is already there.
int CreateTemporary(const std::string& target, mode_t mode, std::string& name) {
  thread_local std::mt19937_64 random(std::random_device{}());
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target + std::string(kInfix);
    for (std::size_t i = 0; i < kSuffixLength; ++i) name += kLetters[pick(random)];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return fd;
    if (fd < 0) continue;
    // A cleaner that came between the open and the lock has taken the name: try another.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, name)) return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

// The file a write of `path` replaces.
std::filesystem::path TargetOf(const std::filesystem::path& path, LinkPolicy links,
                               std::error_code& error) {
  error.clear();
  if (links == LinkPolicy::kFollow && std::filesystem::is_symlink(path, error)) {
    return std::filesystem::weakly_canonical(path, error);
  }
  error.clear();
  return path;
}

std::filesystem::path DirectoryOf(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

int RemoveStaleTemporariesOf(const std::filesystem::path& target) {
  const std::string target_name = target.filename().string();
  const std::filesystem::path directory = DirectoryOf(target);
  std::error_code error;
  std::filesystem::directory_iterator entries(directory, error);
  int removed = 0;
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (!IsTemporaryOf(entries->path().filename().string(), target_name)) continue;
    const std::string name = (directory / entries->path().filename()).string();
    Descriptor fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid()) {
      continue;
    }
    // The lock is free only when the writer is gone; holding it, the name is checked to be
    // still this file before it goes.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 || !StillNamed(fd.Get(), name)) continue;
    if (::unlink(name.c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::error_code& error,
                                         std::size_t max_bytes) {
  error.clear();
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    error = LastError();
    return std::nullopt;
  }
  std::string bytes;
  char block[65536];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), block, sizeof(block));
    if (got < 0) {
      if (errno == EINTR) continue;
      error = LastError();
      return std::nullopt;
    }
    if (got == 0) break;
    if (static_cast<std::size_t>(got) > max_bytes - bytes.size()) {
      error = std::make_error_code(std::errc::file_too_large);
      return std::nullopt;
    }
    bytes.append(block, static_cast<std::size_t>(got));
  }
  return bytes;
}

std::error_code WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                    LinkPolicy links, mode_t new_file_mode, Durability durability,
                                    FileAccess access) {
  std::error_code error;
  const std::filesystem::path target = TargetOf(path, links, error);
  if (error) return error;
  RemoveStaleTemporariesOf(target);

  struct stat existing {};
  const int found = links == LinkPolicy::kFollow ? ::stat(target.c_str(), &existing)
                                                 : ::lstat(target.c_str(), &existing);
  const bool keep_mode = access == FileAccess::kKeepMode && found == 0 && S_ISREG(existing.st_mode);
  if (access == FileAccess::kOwnerOnly) new_file_mode = 0600;

  std::string temporary;
  Descriptor fd(CreateTemporary(target.string(), keep_mode ? 0600 : new_file_mode, temporary));
  if (fd.Get() < 0) return LastError();
  auto fail = [&](std::error_code failure) {
    ::unlink(temporary.c_str());
    return failure;
  };
  if (keep_mode && ::fchmod(fd.Get(), existing.st_mode & 07777) != 0) return fail(LastError());
  if (access == FileAccess::kOwnerOnly && ::fchmod(fd.Get(), 0600) != 0) return fail(LastError());
  if (auto failure = WriteAll(fd.Get(), bytes)) return fail(failure);
  if (durability == Durability::kSynced && ::fsync(fd.Get()) != 0) return fail(LastError());
  // A second descriptor of the file keeps its lock while close reports and the rename runs.
  Descriptor lock(::dup(fd.Get()));
  if (lock.Get() < 0) return fail(LastError());
  if (auto failure = fd.Close()) return fail(failure);

  const RenameFunction rename_function = rename_for_testing.load();
  const int renamed = rename_function != nullptr
                          ? rename_function(temporary.c_str(), target.c_str())
                          : ::rename(temporary.c_str(), target.c_str());
  if (renamed != 0) return fail(LastError());

  // The rename itself lives in the directory: sync it so the new name survives a power cut.
  if (durability == Durability::kSynced) {
    Descriptor dir(::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) ::fsync(dir.Get());
  }
  return {};
}

int RemoveStaleTemporaries(const std::filesystem::path& path, LinkPolicy links) {
  std::error_code error;
  const std::filesystem::path target = TargetOf(path, links, error);
  return error ? 0 : RemoveStaleTemporariesOf(target);
}

void SetRenameFunctionForTesting(RenameFunction rename_function) {
  rename_for_testing.store(rename_function);
}

}  // namespace vellora
