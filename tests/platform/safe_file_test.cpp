/*
 * Exercises WriteFileAtomically, which puts new bytes in place through a temporary file and a
 * rename, along with RemoveStaleTemporaries and ReadWholeFile. Each test gets a fresh TempDir.
 * Tests that need a rename to fail or to pause install a replacement through
 * SetRenameFunctionForTesting, which TearDown clears. The checks cover modes against the umask,
 * links followed or replaced, and which names the cleaner may remove. They also cover the rule
 * that a temporary file goes only once its writer is gone, shown by holding a writer inside its
 * rename on another thread or in a forked process.
 */
#include "platform/safe_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <optional>
#include <semaphore>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/disk_fault.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

using testing::FailingRename;

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

class SafeFileTest : public ::testing::Test {
 protected:
  // Clears the rename hook after every test, so a failing or held rename never reaches the next
  // one.
  void TearDown() override { SetRenameFunctionForTesting(nullptr); }
  TempDir dir_;
};

TEST_F(SafeFileTest, ReplacesContentsAndLeavesNoTemporaryFile) {
  const auto path = dir_ / "data.dat";
  WriteBytes(path, "old");
  ASSERT_FALSE(WriteFileAtomically(path, "new contents"));
  EXPECT_EQ(ReadBytes(path), "new contents");
  // One entry left means the temporary file was renamed onto the target, not left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 1);
}

TEST_F(SafeFileTest, AFailedRenameLeavesTheOldFileByteIdentical) {
  const auto path = dir_ / "data.dat";
  const std::string old_bytes = "[0111090503]\r\n\xB3\xF6\xB7\xA2=x\r\n";
  WriteBytes(path, old_bytes);
  // With renames failing, the write must report io_error and take its temporary away, leaving the
  // old bytes and a single entry.
  SetRenameFunctionForTesting(&FailingRename);
  const std::error_code error = WriteFileAtomically(path, "new");
  EXPECT_EQ(error, std::errc::io_error);
  EXPECT_EQ(ReadBytes(path), old_bytes);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 1);
}

TEST_F(SafeFileTest, KeepsModeAndLinks) {
  const auto target = dir_ / "real.dat";
  const auto link = dir_ / "data.dat";
  WriteBytes(target, "old");
  ::chmod(target.c_str(), 0600);
  std::filesystem::create_symlink(target, link);
  // The default policy follows the link: the link stays, and its target gets the new bytes and
  // keeps its 0600 mode.
  ASSERT_FALSE(WriteFileAtomically(link, "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadBytes(target), "new");
  struct stat st {};
  ::stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SafeFileTest, ALinkPlantedInASharedDirectoryIsReplacedNotFollowed) {
  const auto victim = dir_ / "victim";
  const auto planted = dir_ / "dozlin_lv.dzl";
  WriteBytes(victim, "precious");
  std::filesystem::create_symlink(victim, planted);
  // With kReplace the link itself becomes a regular file, so the file it pointed to keeps its
  // bytes.
  ASSERT_FALSE(WriteFileAtomically(planted, "picture", LinkPolicy::kReplace));
  EXPECT_EQ(ReadBytes(victim), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(planted));
  EXPECT_EQ(ReadBytes(planted), "picture");
}

// The process umask as the kernel reports it, read without changing it.
mode_t CurrentUmask() {
  // Calling umask() to learn the value would mean setting it, which is the very change the
  // concurrency test watches for; /proc/self/status gives it in octal after the six-character
  // label.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Umask:"))
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  ADD_FAILURE() << "no Umask line";
  return 0;
}

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // Masks with 07777 rather than 0777 so stray setuid, setgid or sticky bits also count as a wrong
  // mode.
  return st.st_mode & 07777;
}

// Several threads creating files at once (cookie saves run on workers) never change the
// process umask, not even for a moment, and every new file gets its mode less the umask.
TEST_F(SafeFileTest, ConcurrentFirstCreationsLeaveTheUmaskAlone) {
  // 027 makes the two requested modes come out differently: 0644 becomes 0640, while 0600 stays
  // 0600.
  const mode_t saved = ::umask(027);
  constexpr int kThreads = 4;
  constexpr int kFilesEach = 150;
  std::atomic<int> writers_left{kThreads};
  std::atomic<bool> umask_changed{false};
  // Samples the umask in a tight loop until every writer has finished, to catch a change however
  // briefly it lasts.
  std::thread watcher([&] {
    while (writers_left.load() > 0) {
      if (CurrentUmask() != 027) umask_changed = true;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kFilesEach; ++i) {
        const auto name = "f" + std::to_string(t) + "_" + std::to_string(i);
        EXPECT_FALSE(
            WriteFileAtomically(dir_ / name, "x", LinkPolicy::kFollow, i % 2 == 0 ? 0644 : 0600));
      }
      // Counted down only after a thread's last file, so the watcher keeps sampling through all
      // the writes.
      --writers_left;
    });
  }
  for (std::thread& writer : writers) writer.join();
  watcher.join();
  // Read before the restore below, so it still reflects the 027 the writers ran under.
  const mode_t after = CurrentUmask();
  ::umask(saved);

  EXPECT_EQ(after, 027u);
  EXPECT_FALSE(umask_changed);
  int wrong_modes = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kFilesEach; ++i) {
      const auto name = "f" + std::to_string(t) + "_" + std::to_string(i);
      wrong_modes += ModeOf(dir_ / name) != (i % 2 == 0 ? 0640u : 0600u);
    }
  }
  EXPECT_EQ(wrong_modes, 0);
}

TEST_F(SafeFileTest, NewFilesGetTheirModeLessTheUmaskAndOldFilesKeepTheirs) {
  struct Case {
    const char* name;
    mode_t umask;
    mode_t new_file_mode;
    std::optional<mode_t> existing;  // the file's mode before the write; nullopt: no file
    mode_t expected;
    FileAccess access = FileAccess::kKeepMode;
  };
  // A new file gets the requested mode less the umask, for example 0644 under 077 gives 0600. An
  // existing file keeps its mode under kKeepMode. kOwnerOnly always ends at 0600, narrowing 0644
  // and even raising 0400.
  const Case cases[] = {
      {"default for a new file", 022, 0644, std::nullopt, 0644},
      {"umask applied", 077, 0644, std::nullopt, 0600},
      {"private new file", 022, 0600, std::nullopt, 0600},
      {"existing file keeps its mode", 077, 0600, 0664, 0664},
      {"existing private file stays private", 0, 0644, 0600, 0600},
      {"owner only narrows an open file", 022, 0644, 0644, 0600, FileAccess::kOwnerOnly},
      {"owner only whatever the umask", 0, 0644, std::nullopt, 0600, FileAccess::kOwnerOnly},
      {"owner only gives the owner back his rights", 022, 0644, 0400, 0600,
       FileAccess::kOwnerOnly},
  };
  for (const Case& c : cases) {
    const auto path = dir_ / c.name;
    if (c.existing) {
      WriteBytes(path, "old");
      ::chmod(path.c_str(), *c.existing);
    }
    // The umask is set only around the write, so each case sees its own.
    const mode_t saved = ::umask(c.umask);
    const std::error_code error =
        WriteFileAtomically(path, "new", LinkPolicy::kFollow, c.new_file_mode,
                            Durability::kSynced, c.access);
    ::umask(saved);
    ASSERT_FALSE(error) << c.name;
    EXPECT_EQ(ModeOf(path), c.expected) << c.name;
    EXPECT_EQ(ReadBytes(path), "new") << c.name;
  }
}

std::set<std::string> Names(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// Only what a killed write of the file could have left goes: a file of its name, ".tmp-" and six
// letters or digits; no other name, no link, no directory, nothing of another user.
TEST_F(SafeFileTest, OnlyTheFilesTemporariesAreTakenAsStale) {
  struct Case {
    const char* name;
    enum { kFile, kDirectory, kLink, kOtherUsersFile } kind;
    bool removed;
  };
  // Only the first two names are data.dat, ".tmp-" and exactly six letters or digits. The others
  // miss by length, a '-', letter case, prefix or separator. The last three match by name but are
  // a directory, a link and another user's file.
  const Case cases[] = {
      {"data.dat.tmp-AbC123", Case::kFile, true},
      {"data.dat.tmp-zzzzzz", Case::kFile, true},
      {"data.dat.tmp-AbC12", Case::kFile, false},
      {"data.dat.tmp-AbC1234", Case::kFile, false},
      {"data.dat.tmp-Ab-123", Case::kFile, false},
      {"data.dat.backup", Case::kFile, false},
      {"data.dat.AbC123", Case::kFile, false},
      {"Data.dat.tmp-AbC123", Case::kFile, false},
      {"other.dat.tmp-AbC123", Case::kFile, false},
      {"data.dat.tmpXAbC123", Case::kFile, false},
      {"data.dat.tmp-Dir123", Case::kDirectory, false},
      {"data.dat.tmp-Lnk123", Case::kLink, false},
      {"data.dat.tmp-Usr123", Case::kOtherUsersFile, false},
  };
  const auto path = dir_ / "data.dat";
  WriteBytes(path, "old");
  WriteBytes(dir_ / "victim", "precious");
  // Gathers every name expected to survive, while stale counts the expected removals, which must
  // equal the cleaner's return value.
  std::set<std::string> kept = {"data.dat", "victim"};
  int stale = 0;
  for (const Case& c : cases) {
    const auto at = dir_ / c.name;
    switch (c.kind) {
      case Case::kFile:
        WriteBytes(at, "half");
        break;
      case Case::kDirectory:
        std::filesystem::create_directory(at);
        break;
      case Case::kLink:
        std::filesystem::create_symlink(dir_ / "victim", at);
        break;
      case Case::kOtherUsersFile:
        // Only root can give a file away; anyone else has no other user's file to meet.
        if (::geteuid() != 0) continue;
        WriteBytes(at, "theirs");
        ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
        break;
    }
    if (c.removed) {
      ++stale;
    } else {
      kept.insert(c.name);
    }
  }
  EXPECT_EQ(RemoveStaleTemporaries(path), stale);
  EXPECT_EQ(Names(dir_.Path()), kept);
  // The link case must not have led the cleaner to delete through the link.
  EXPECT_EQ(ReadBytes(dir_ / "victim"), "precious");
  EXPECT_EQ(ReadBytes(path), "old");
}

// Write end of a pipe that HeldRename signals on once a writer has reached its rename.
int rename_reached_fd = -1;
// Left null in the forked child, so that writer pauses until killed; the thread test points it at
// a semaphore that holds the rename until released.
std::binary_semaphore* release_rename = nullptr;

// Stands in for a writer that is stopped between creating its temporary file and renaming it.
int HeldRename(const char* from, const char* to) {
  // This byte tells the test that the temporary file exists and the rename has not yet happened.
  [[maybe_unused]] const ssize_t told = ::write(rename_reached_fd, "r", 1);
  while (release_rename == nullptr) ::pause();  // the child process waits for its kill here
  release_rename->acquire();
  return ::rename(from, to);
}

// A write of another process that is killed before its rename leaves its temporary file; while
// that process lived, the file was left alone, and the next write of the file removes it.
TEST_F(SafeFileTest, AKilledWritesTemporaryGoesAtTheNextWriteNotBefore) {
  const auto path = dir_ / "data.dat";
  WriteBytes(path, "old");
  int reached[2];
  ASSERT_EQ(::pipe(reached), 0);
  // A separate process is needed so that a real kill can cut the write short before its rename.
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    rename_reached_fd = reached[1];
    SetRenameFunctionForTesting(&HeldRename);
    // Does not come back: HeldRename pauses here because release_rename is null in this process.
    WriteFileAtomically(path, "new");
    _exit(0);
  }
  char byte;
  // Blocks until the child is inside its rename, with data.dat and the temporary both present.
  ASSERT_EQ(::read(reached[0], &byte, 1), 1);
  ::close(reached[0]);
  ::close(reached[1]);
  ASSERT_EQ(Names(dir_.Path()).size(), 2u);
  // The temporary belongs to a living writer, so the cleaner must leave it.
  EXPECT_EQ(RemoveStaleTemporaries(path), 0) << "the writer lives";
  EXPECT_EQ(Names(dir_.Path()).size(), 2u);

  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  EXPECT_EQ(Names(dir_.Path()).size(), 2u) << "a kill leaves the temporary file";
  EXPECT_EQ(ReadBytes(path), "old");
  // Besides replacing the contents, this write takes the dead writer's temporary away.
  ASSERT_FALSE(WriteFileAtomically(path, "newer"));
  EXPECT_EQ(Names(dir_.Path()), std::set<std::string>{"data.dat"});
  EXPECT_EQ(ReadBytes(path), "newer");
}

// A write in progress on another thread keeps its temporary file through a cleaning.
TEST_F(SafeFileTest, AWriteInProgressKeepsItsTemporaryFile) {
  const auto path = dir_ / "data.dat";
  WriteBytes(path, "old");
  int reached[2];
  ASSERT_EQ(::pipe(reached), 0);
  rename_reached_fd = reached[1];
  std::binary_semaphore release(0);
  release_rename = &release;
  SetRenameFunctionForTesting(&HeldRename);
  // Starts as an error, so a writer that never stored its result fails the check below.
  std::error_code written = std::make_error_code(std::errc::interrupted);
  std::thread writer([&] { written = WriteFileAtomically(path, "new"); });
  char byte;
  ASSERT_EQ(::read(reached[0], &byte, 1), 1);
  // Runs while the writer thread is held between creating and renaming its temporary.
  EXPECT_EQ(RemoveStaleTemporaries(path), 0);
  release.release();
  writer.join();
  // Cleared after the join so the global does not outlive the local semaphore.
  release_rename = nullptr;
  ::close(reached[0]);
  ::close(reached[1]);
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadBytes(path), "new");
  EXPECT_EQ(Names(dir_.Path()), std::set<std::string>{"data.dat"});
}

TEST_F(SafeFileTest, MissingDirectoryIsAnError) {
  EXPECT_TRUE(WriteFileAtomically(dir_ / "no" / "data.dat", "x"));
  std::error_code error;
  // Reading a missing file yields nothing and reports no_such_file_or_directory through the out
  // parameter.
  EXPECT_FALSE(ReadWholeFile(dir_ / "none", error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace vellora
