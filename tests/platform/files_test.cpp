/*
 * Tests the platform file helpers against real directories: where the program keeps its run
 * directory, which alert sound it picks, and how each user's temporary file is written. Each test
 * builds its layout in a fresh TempDir and points environment variables at it through ScopedEnv,
 * which puts the previous value back when it goes out of scope. The temporary-file test forks
 * children that switch to other user ids, so it needs root, and the children report through exit
 * codes instead of assertions.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "support/command.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

using testing::TempDir;
using testing::WriteBytes;

// The copy is run from another working directory, and it must print its own directory; the
// expected path is canonical, so symlinks in the scratch path do not matter.
TEST(FilesTest, RunDirectoryIsWhereTheProgramFileIsNotTheWorkingDirectory) {
  testing::TempDir program_dir;
  testing::TempDir working_dir;
  const auto copy = program_dir / "vellora-copy";
  std::filesystem::copy_file(PRINT_RUN_DIR_PATH, copy);
  // Gives the owner execute rights, so the shell can run the copy.
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  const std::string printed =
      testing::CommandOutput("cd '" + working_dir.Path().string() + "' && '" + copy.string() + "'");
  EXPECT_EQ(printed, std::filesystem::canonical(program_dir.Path()).string() + "\n");
}

// Sets an environment variable (nothing: unsets it) for the object's lifetime.
class ScopedEnv {
 public:
  // The old value is saved before it is changed, so the destructor can restore exactly what was
  // there, including its absence.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name's storage must outlive the object; the string literals
  // used here do.
  const char* name_;
  std::optional<std::string> old_;
};

// kInstalled puts the program in usr/bin with usr/share/vellora beside it, and kReadOnlyCopy takes
// owner write rights from the program directory. kHomeOnly leaves XDG_DATA_HOME unset, and
// kBeneathAFile points it at a regular file, so nothing can be made beneath it.
enum class Layout { kCopied, kInstalled, kReadOnlyCopy };
enum class DataHome { kXdg, kHomeOnly, kBeneathAFile };

TEST(FilesTest, TheRunDirectoryIsTheProgramsUnlessInstalledOrUnwritable) {
  struct Case {
    const char* name;
    Layout layout;
    DataHome data_home;
    const char* expected;  // relative to the scratch directory
    bool writable;
  };
  const Case cases[] = {
      {"a copied program keeps its data beside it", Layout::kCopied, DataHome::kXdg, "program",
       true},
      {"an installed program uses XDG_DATA_HOME", Layout::kInstalled, DataHome::kXdg,
       "data/vellora", true},
      {"without XDG_DATA_HOME, ~/.local/share", Layout::kInstalled, DataHome::kHomeOnly,
       "home/.local/share/vellora", true},
      {"a directory that cannot be made is not writable", Layout::kInstalled,
       DataHome::kBeneathAFile, "file/vellora", false},
      {"an unwritable program directory uses XDG_DATA_HOME", Layout::kReadOnlyCopy, DataHome::kXdg,
       "data/vellora", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The superuser writes everywhere: a read-only directory stops only others.
    if (c.layout == Layout::kReadOnlyCopy && geteuid() == 0) continue;
    TempDir scratch;
    std::filesystem::path program_dir = scratch / "program";
    if (c.layout == Layout::kInstalled) {
      program_dir = scratch / "usr" / "bin";
      std::filesystem::create_directories(scratch / "usr" / "share" / "vellora");
    }
    std::filesystem::create_directories(program_dir);
    // Written in every case but used only by kBeneathAFile: with a regular file as a path
    // component, file/vellora cannot be created, so the choice is reported as not writable.
    WriteBytes(scratch / "file", "not a directory");
    std::optional<std::string> xdg;
    if (c.data_home == DataHome::kXdg) xdg = (scratch / "data").string();
    if (c.data_home == DataHome::kBeneathAFile) xdg = (scratch / "file").string();
    const ScopedEnv xdg_env("XDG_DATA_HOME", xdg);
    // HOME is set in every case but matters only when XDG_DATA_HOME is unset, where it gives
    // home/.local/share/vellora.
    const ScopedEnv home_env("HOME", (scratch / "home").string());
    if (c.layout == Layout::kReadOnlyCopy) {
      std::filesystem::permissions(
          program_dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }

    // A choice reported as writable must also exist as a directory afterwards, so
    // ChooseRunDirectory must create it.
    const RunDirectoryChoice choice = ChooseRunDirectory(program_dir);
    EXPECT_EQ(choice.path, scratch / c.expected);
    EXPECT_EQ(choice.writable, c.writable);
    if (c.writable) {
      EXPECT_TRUE(std::filesystem::is_directory(choice.path));
    }
    // Gives write rights back, so the directory's entries can be removed again.
    std::filesystem::permissions(program_dir, std::filesystem::perms::owner_all);
  }
}

TEST(FilesTest, TheAlertSoundIsTheRunDirectorysElseTheInstalledDefault) {
  struct Case {
    const char* name;
    bool own_sound;
    bool installed;
    const char* expected;
  };
  // Without an installed share directory, the run directory's path is expected even though no
  // ts.mp3 exists there.
  const Case cases[] = {
      {"the user's own sound wins", true, true, "run/ts.mp3"},
      {"else the installed default", false, true, "usr/share/vellora/ts.mp3"},
      {"a copied program has only its own", false, false, "run/ts.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    std::filesystem::create_directories(scratch / "run");
    std::filesystem::create_directories(scratch / "usr" / "bin");
    if (c.installed) std::filesystem::create_directories(scratch / "usr" / "share" / "vellora");
    if (c.own_sound) WriteBytes(scratch / "run" / "ts.mp3", "ID3");
    EXPECT_EQ(AlertSoundPath(scratch / "run", scratch / "usr" / "bin"), scratch / c.expected);
  }
}

// Runs `work` in a child process as user `uid` (the tests run as root) and returns its exit code.
int ExitCodeAsUser(uid_t uid, const std::function<int()>& work) {
  // The child sets its group id before its user id, because once setuid drops root it may no
  // longer change groups. Exit code 100 marks a failed switch, and work's result becomes the exit
  // status.
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(uid) != 0 || setuid(uid) != 0) _exit(100);
    _exit(work());
  }
  int status = 0;
  // Returns -1 when fork fails, when waiting fails, or when the child did not exit normally, for
  // example because a signal killed it.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// 0 when this user's WriteTempFile wrote `bytes` into a 0700 directory of its own, else why not.
int WriteTempFileAsThisUser(const std::string& bytes) {
  // The codes: 1 for no file, 2 for a wrong name, 3 for a directory not owned by this user or with
  // a mode other than exactly 0700 (07777 also catches setuid, setgid and sticky bits), and 4 for
  // wrong contents.
  const std::optional<std::filesystem::path> file = WriteTempFile("dozlin_lv.dzl", bytes);
  if (!file) return 1;
  if (file->filename() != "dozlin_lv.dzl") return 2;
  struct stat dir {};
  if (stat(file->parent_path().c_str(), &dir) != 0 || dir.st_uid != getuid() ||
      (dir.st_mode & 07777) != 0700) {
    return 3;
  }
  return testing::ReadBytes(*file) == bytes ? 0 : 4;
}

TEST(FilesTest, TwoUsersOfOneStickyTempDirectoryEachWriteTheirTemporaryFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  TempDir scratch;
  // 0755 lets the other users pass through the scratch directory to reach the shared one.
  chmod(scratch.Path().c_str(), 0755);  // the other users reach the shared directory in it
  const std::filesystem::path shared = scratch / "tmp";
  std::filesystem::create_directory(shared);
  chmod(shared.c_str(), 01777);  // as /tmp is
  // WriteTempFile is expected to put its per-user directory under the directory named by this
  // variable.
  const ScopedEnv temp("temp", shared.string());
  const uid_t first = 60001;
  const uid_t second = 60002;
  ASSERT_EQ(ExitCodeAsUser(first, [] { return WriteTempFileAsThisUser("first user's"); }), 0);
  EXPECT_EQ(ExitCodeAsUser(second, [] { return WriteTempFileAsThisUser("second user's"); }), 0);
  // And again, each over its own earlier file.
  EXPECT_EQ(ExitCodeAsUser(first, [] { return WriteTempFileAsThisUser("first, again"); }), 0);

  // A directory that another user made at our name is not ours to use.
  std::filesystem::create_directory(shared / "vellora-60003");
  // The directory at user 60003's name belongs to the first user and is world-writable, so 60003
  // must get no file at all (code 1).
  chown((shared / "vellora-60003").c_str(), first, first);
  chmod((shared / "vellora-60003").c_str(), 0777);
  EXPECT_EQ(ExitCodeAsUser(60003, [] { return WriteTempFileAsThisUser("third user's"); }), 1);
}

}  // namespace
}  // namespace vellora
