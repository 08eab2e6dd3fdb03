/*
 * Decides where the program keeps its data and temporary files. ChooseRunDirectory picks the
 * program's own directory or the user's data directory, and ProgramRunDirectory makes that choice
 * once per process from the executable's location. PrivateTempDirectory makes and checks a
 * per-user directory under the temporary-files directory. WriteTempFile writes into it atomically.
 */
#include "platform/files.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "platform/safe_file.h"

namespace vellora {

namespace {

// For "/opt/x/bin" this gives "/opt/x/share/vellora".
std::filesystem::path InstalledDataDirectory(const std::filesystem::path& program_dir) {
  return program_dir.parent_path() / "share" / "vellora";
}

// Both conditions must hold: a program in a "bin" directory with no data directory beside it
// counts as not installed.
bool IsInstalledTree(const std::filesystem::path& program_dir) {
  std::error_code error;
  return program_dir.filename() == "bin" &&
         std::filesystem::is_directory(InstalledDataDirectory(program_dir), error);
}

bool CanWrite(const std::filesystem::path& dir) {
  std::error_code error;
  // Making files inside a directory needs both write and search permission on it.
  return std::filesystem::is_directory(dir, error) && access(dir.c_str(), W_OK | X_OK) == 0;
}

std::filesystem::path UserDataDirectory() {
  const char* data_home = getenv("XDG_DATA_HOME");
  // XDG base directories must be absolute; a relative one is ignored.
  if (data_home != nullptr && data_home[0] == '/')
    return std::filesystem::path(data_home) / "vellora";
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "share" / "vellora";
  }
  // An empty path makes ChooseRunDirectory fall back to the program directory, marked not
  // writable.
  return std::filesystem::path();
}

}  // namespace

std::filesystem::path ProgramDirectory() {
  std::error_code error;
  // The link names the running executable, so the result does not depend on argv[0] or the working
  // directory.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) return std::filesystem::path();
  return program.parent_path();
}

RunDirectoryChoice ChooseRunDirectory(const std::filesystem::path& program_dir) {
  if (!IsInstalledTree(program_dir) && CanWrite(program_dir)) return {program_dir, true};
  const std::filesystem::path user_dir = UserDataDirectory();
  if (user_dir.empty()) return {program_dir, false};
  std::error_code error;
  std::filesystem::create_directories(user_dir, error);
  return {user_dir, !error && CanWrite(user_dir)};
}

const RunDirectoryChoice& ProgramRunDirectory() {
  // A function-local static is computed on the first call only, and its initialisation is
  // thread-safe.
  static const RunDirectoryChoice choice = ChooseRunDirectory(ProgramDirectory());
  return choice;
}

std::filesystem::path RunDirectory() { return ProgramRunDirectory().path; }

std::filesystem::path AlertSoundPath(const std::filesystem::path& run_dir,
                                     const std::filesystem::path& program_dir) {
  std::filesystem::path own = run_dir / "ts.mp3";
  std::error_code error;
  // A program that is not installed always gets its own path, even when the file is missing.
  if (std::filesystem::exists(own, error) || !IsInstalledTree(program_dir)) return own;
  return InstalledDataDirectory(program_dir) / "ts.mp3";
}

std::filesystem::path TempDirectory() {
  for (const char* variable : {"temp", "TEMP", "TMPDIR"}) {
    const char* value = getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "/tmp";
}

std::filesystem::path PrivateTempDirectory() {
  std::filesystem::path dir = TempDirectory() / ("vellora-" + std::to_string(getuid()));
  // The mkdir result is ignored because an existing directory is fine. The lstat check below
  // decides, and lstat refuses a symlink planted at the name.
  mkdir(dir.c_str(), 0700);
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 0077) != 0) {
    return std::filesystem::path();
  }
  return dir;
}

std::optional<std::filesystem::path> WriteTempFile(std::string_view name, std::string_view bytes) {
  const std::filesystem::path dir = PrivateTempDirectory();
  if (dir.empty()) return std::nullopt;
  const std::filesystem::path path = dir / name;
  // Written afresh at every start: not worth waiting for the disk.
  if (WriteFileAtomically(path, bytes, LinkPolicy::kReplace, 0644, Durability::kUnsynced)) {
    // A non-empty error code from the write means failure.
    return std::nullopt;
  }
  return path;
}

}  // namespace vellora
