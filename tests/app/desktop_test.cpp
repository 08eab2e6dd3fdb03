// The program as a desktop program: its command line and one program per run directory.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/single_instance.h"
#include "support/command.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

using testing::TempDir;

TEST(CommandLineTest, HelpAndVersionAnswerAndAnythingElseIsRefused) {
  struct Case {
    const char* name;
    const char* arguments;
    int exit_code;
    const char* output;  // a part of stdout and stderr together
  };
  const Case cases[] = {
      {"help", "--help", 0, "--version"},
      {"short help", "-h", 0, "Usage:"},
      {"version", "--version", 0, "vellora " VELLORA_VERSION "\n"},
      {"short version", "-v", 0, "vellora " VELLORA_VERSION "\n"},
      {"an unknown option", "--bogus", 2, "Unknown option 'bogus'"},
      {"a Qt option this parser does not take", "-platform offscreen", 2, "Unknown option"},
      {"an argument", "data.dat", 2, "unexpected argument 'data.dat'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No display: these never get as far as a window.
    const std::string output = testing::CommandOutput(
        std::string("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb '") + VELLORA_PATH +
        "' " + c.arguments + " 2>&1; echo \"exit $?\"");
    EXPECT_NE(output.find(c.output), std::string::npos) << output;
    EXPECT_TRUE(output.ends_with("exit " + std::to_string(c.exit_code) + "\n")) << output;
  }
}

// Runs the GUI thread's events until `done` or ten seconds have passed.
void ProcessEventsUntil(const std::atomic<bool>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

// A later program asks the first to show its window; it waits for the answer on a thread of its
// own while this thread serves as the first program's GUI thread.
bool AskWhileServing(const SingleInstance& later, const std::string& token = std::string()) {
  std::atomic<bool> done{false};
  bool answered = false;
  std::thread asking([&] {
    answered = later.AskFirstToShow(token);
    done = true;
  });
  ProcessEventsUntil(done);
  asking.join();
  return answered;
}

TEST(SingleInstanceTest, ALaterStartInTheSameRunDirectoryShowsTheFirstsWindow) {
  TempDir runtime;
  TempDir run_dir;
  SingleInstance first(run_dir.Path(), runtime.Path());
  ASSERT_FALSE(first.IsSecond());
  int shown = 0;
  first.OnSecondStart([&shown](const std::string&) { ++shown; });

  // The same directory under another name is the same run directory.
  const SingleInstance second(run_dir.Path() / "." / "", runtime.Path());
  ASSERT_TRUE(second.IsSecond());
  EXPECT_TRUE(AskWhileServing(second));
  EXPECT_EQ(shown, 1);
}

// A launcher's token reaches the first program, which shows its window with it; what is not one
// is never handed over, and the window still shows.
TEST(SingleInstanceTest, ALaterStartHandsItsLaunchersTokenToTheFirst) {
  TempDir runtime;
  TempDir run_dir;
  SingleInstance first(run_dir.Path(), runtime.Path());
  std::vector<std::string> tokens;
  first.OnSecondStart([&tokens](const std::string& token) { tokens.push_back(token); });
  const SingleInstance second(run_dir.Path(), runtime.Path());
  const std::string gnome = "gnome-shell/Vellora/2345-0-host_TIME81234";
  for (const std::string& token :
       {gnome, std::string(), std::string("a b"), std::string(201, 't'), std::string(200, 't')}) {
    EXPECT_TRUE(AskWhileServing(second, token)) << token;
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{gnome, "", "", "", std::string(200, 't')}));
}

TEST(SingleInstanceTest, StartsInOtherRunDirectoriesOrAfterTheFirstEndedAreFirst) {
  TempDir runtime;
  TempDir run_dir;
  TempDir other_dir;
  {
    const SingleInstance first(run_dir.Path(), runtime.Path());
    ASSERT_FALSE(first.IsSecond());
    EXPECT_FALSE(SingleInstance(other_dir.Path(), runtime.Path()).IsSecond());
  }
  // The lock file and the socket stay behind, as after a program that was killed.
  EXPECT_FALSE(std::filesystem::is_empty(runtime.Path()));
  const SingleInstance next(run_dir.Path(), runtime.Path());
  EXPECT_FALSE(next.IsSecond());
  // And it serves later starts in its turn.
  const SingleInstance later(run_dir.Path(), runtime.Path());
  EXPECT_TRUE(later.IsSecond());
}

// The first program's socket in `runtime`; empty when there is none.
std::filesystem::path SocketIn(const std::filesystem::path& runtime) {
  for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
    if (entry.path().extension() == ".socket") return entry.path();
  }
  return {};
}

// A raw connection to the socket at `socket_path`.
int ConnectTo(const std::filesystem::path& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.native().copy(address.sun_path, sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return fd;
}

TEST(SingleInstanceTest, StrayConnectionsNeitherShowTheWindowNorKeepOutALaterStart) {
  TempDir runtime;
  TempDir run_dir;
  SingleInstance first(run_dir.Path(), runtime.Path());
  int shown = 0;
  first.OnSecondStart([&shown](const std::string&) { ++shown; });
  const std::filesystem::path socket_path = SocketIn(runtime.Path());
  ASSERT_FALSE(socket_path.empty());
  EXPECT_EQ(std::filesystem::status(socket_path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  std::vector<int> strays;
  for (const std::string& sent :
       {std::string(100, 'x'), std::string(300, 'x'), std::string("hide\n"), std::string(),
        std::string("show \n"), std::string("show a b\n"), std::string("show \"x\"\n"),
        std::string("show x\nshow\n"), "show " + std::string(201, 'x') + "\n"}) {
    strays.push_back(ConnectTo(socket_path));
    if (!sent.empty()) {
      ASSERT_EQ(write(strays.back(), sent.data(), sent.size()), ssize_t(sent.size()));
    }
    // Taken in before the next: more than the backlog would keep the next connect waiting.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  for (int i = 0; i < 12; ++i) {  // silent ones, taken in as they come
    strays.push_back(ConnectTo(socket_path));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(shown, 0);

  const SingleInstance second(run_dir.Path(), runtime.Path());
  EXPECT_TRUE(AskWhileServing(second));
  EXPECT_EQ(shown, 1);
  for (const int fd : strays) close(fd);
}

TEST(SingleInstanceTest, ALaterStartThatAsksBeforeTheWindowExistsIsAnsweredWhenItIsShown) {
  TempDir runtime;
  TempDir run_dir;
  SingleInstance first(run_dir.Path(), runtime.Path());
  const SingleInstance second(run_dir.Path(), runtime.Path());
  ASSERT_TRUE(second.IsSecond());
  std::atomic<bool> done{false};
  bool answered = false;
  std::thread asking([&] {
    answered = second.AskFirstToShow();
    done = true;
  });
  // The first program runs its events while it builds the window: the request comes in, but
  // there is nothing to show yet, so nothing is answered.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (!done && std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_FALSE(done);
  int shown = 0;
  first.OnSecondStart([&shown](const std::string&) { ++shown; });
  ProcessEventsUntil(done);
  asking.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(shown, 1);
}

int FailWith(int error) {
  errno = error;
  return -1;
}

TEST(SingleInstanceTest, OnlyALockHeldByAnotherProgramMakesALaterStart) {
  struct Case {
    SingleInstance::LockFunction lock;
    bool second;
  };
  const Case cases[] = {
      {[](int, int) { return FailWith(EWOULDBLOCK); }, true},
      // A file system that cannot lock says nothing about another program: start normally.
      {[](int, int) { return FailWith(ENOLCK); }, false},
      {[](int, int) { return FailWith(EINTR); }, false},
  };
  for (const Case& c : cases) {
    TempDir runtime;
    TempDir run_dir;
    EXPECT_EQ(SingleInstance(run_dir.Path(), runtime.Path(), c.lock).IsSecond(), c.second);
  }
}

TEST(SingleInstanceTest, AnUnreachableFirstProgramIsReportedNotWaitedForForever) {
  TempDir runtime;
  TempDir run_dir;
  const SingleInstance first(run_dir.Path(), runtime.Path());
  const SingleInstance second(run_dir.Path(), runtime.Path());
  ASSERT_TRUE(second.IsSecond());
  // Nobody runs the first one's events: its socket takes the connection but never answers.
  EXPECT_FALSE(second.AskFirstToShow());
}

}  // namespace
}  // namespace vellora
