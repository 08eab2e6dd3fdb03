/*
 * Runs small sh scripts through RunProcess and checks what comes back in ProcessResult: output,
 * errors, exit code, signal, and the started, timed_out and cancelled flags. Shell builds each
 * ProcessRequest. Gone polls /proc to confirm that a background child, whose number the script
 * printed, was ended along with the script. The descriptor test and the signal test change this
 * process's own state around one RunProcess call and restore it afterwards.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace vellora {
namespace {

using namespace std::chrono_literals;

// Wraps the script in sh -c; the ten-second default only bounds a hung test, while the timeout
// test passes its own short limit.
ProcessRequest Shell(const std::string& script, std::chrono::milliseconds limit = 10s) {
  ProcessRequest request;
  request.program = "sh";
  request.arguments = {"-c", script};
  request.time_limit = limit;
  return request;
}

// Whether a process of that number is gone (or only a zombie waiting for its reaper).
bool Gone(pid_t pid) {
  // Polls up to 200 times at 10 ms, so a process may take about two seconds to disappear; past
  // that the answer is false.
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // An unreadable stat file means no process has that number any more.
    if (!std::getline(stat, line)) return true;
    // The state letter sits two characters after the last ')', past the parenthesised command name
    // and one space; rfind keeps a ')' inside that name from misleading it. For "123 (sleep) Z
    // ..." the letter is 'Z'.
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(ProcessTest, ItsInputOutputErrorsAndExitCodeComeBack) {
  ProcessRequest request = Shell("cat; echo 'went wrong' >&2; exit 3");
  // Giving the length keeps the embedded NUL byte and what follows it, which the C-string
  // constructor would cut off.
  request.input = std::string("line one\n\xe4\xb8\xad\0tail", 15);
  const ProcessResult result = RunProcess(request);
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.output, request.input);
  EXPECT_EQ(result.errors, "went wrong\n");
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_FALSE(result.Succeeded());
}

TEST(ProcessTest, ADescriptorHandedOverIsItsThreeAndNoOtherIsInherited) {
  char name[] = "/tmp/vellora-process-XXXXXX";
  const int file = ::mkstemp(name);
  ASSERT_GE(file, 0);
  ::unlink(name);
  ASSERT_EQ(::write(file, "from three", 10), 10);
  // The child shares this file offset, so without the rewind cat would start at the end and read
  // nothing.
  ASSERT_EQ(::lseek(file, 0, SEEK_SET), 0);
  // A descriptor this program leaks (not close-on-exec) must not reach the child.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  // An inherited descriptor would append "leaked" and fail the comparison below; exit 0 keeps the
  // failing test command out of the exit code.
  ProcessRequest request =
      Shell("cat <&3; test -e /proc/self/fd/" + std::to_string(leaked) + " && echo leaked; exit 0");
  request.descriptor_3 = file;
  const ProcessResult result = RunProcess(request);
  ::close(leaked);
  ::close(file);
  EXPECT_EQ(result.output, "from three");
  EXPECT_TRUE(result.Succeeded());
}

TEST(ProcessTest, TheTimeLimitEndsTheWholeGroupAndKeepsWhatCameSoFar) {
  const auto started = std::chrono::steady_clock::now();
  // The script prints its background sleep's number and then waits, so only the 300 ms limit can
  // end it; Gone then shows the sleep was ended too, not just sh.
  const ProcessResult result = RunProcess(Shell("sleep 30 & echo $!; wait", 300ms));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(result.timed_out);
  EXPECT_FALSE(result.Succeeded());
  ASSERT_FALSE(result.output.empty());
  EXPECT_TRUE(Gone(std::stoi(result.output)));
}

TEST(ProcessTest, AHelperLeftHoldingItsOutputDoesNotKeepTheCallerWaiting) {
  const auto started = std::chrono::steady_clock::now();
  // sh exits at once, but the background sleep still holds the output pipe; a caller reading until
  // end of file would wait 30 seconds.
  const ProcessResult result = RunProcess(Shell("sleep 30 & echo $!", 20s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(result.Succeeded());
  ASSERT_FALSE(result.output.empty());
  EXPECT_TRUE(Gone(std::stoi(result.output)));
}

TEST(ProcessTest, TheCancellerEndsARunningProgramAndStopsLaterOnes) {
  ProcessCanceller canceller;
  std::thread cancelling([&] {
    std::this_thread::sleep_for(200ms);
    canceller.Cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult running = RunProcess(Shell("sleep 30", 20s), &canceller);
  cancelling.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(running.started);
  EXPECT_TRUE(running.cancelled);
  EXPECT_TRUE(canceller.Cancelled());

  // A canceller stays cancelled, so this request is refused before starting.
  const ProcessResult later = RunProcess(Shell("echo should not run"), &canceller);
  EXPECT_FALSE(later.started);
  EXPECT_TRUE(later.cancelled);
  EXPECT_TRUE(later.output.empty());
}

TEST(ProcessTest, OutputBeyondTheLimitIsDroppedWithoutStallingTheProgram) {
  // A million bytes against a 1000-byte limit: unless the excess is read and discarded, the pipe
  // fills, head blocks, and "done" never arrives.
  ProcessRequest request = Shell("head -c 1000000 /dev/zero; echo done >&2");
  request.output_limit = 1000;
  const ProcessResult result = RunProcess(request);
  EXPECT_TRUE(result.Succeeded());
  EXPECT_EQ(result.output.size(), 1000u);
  EXPECT_EQ(result.errors, "done\n");
}

TEST(ProcessTest, SignalsThisProgramIgnoresAreAtTheirDefaultInTheChild) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ::sigaction(SIGTERM, &ignore, &before);
  const ProcessResult result = RunProcess(Shell("kill -TERM $$; sleep 5"));
  ::sigaction(SIGTERM, &before, nullptr);
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(result.exit_code, -1);
}

TEST(ProcessTest, AMissingProgramOrTooMuchInputIsNotStarted) {
  ProcessRequest missing;
  missing.program = "vellora-no-such-program";
  const ProcessResult not_found = RunProcess(missing);
  EXPECT_FALSE(not_found.started);
  EXPECT_EQ(not_found.start_error, std::errc::no_such_file_or_directory);

  ProcessRequest large = Shell("cat");
  large.input.assign(kMaxProcessInput + 1, 'x');
  const ProcessResult too_large = RunProcess(large);
  EXPECT_FALSE(too_large.started);
  EXPECT_TRUE(too_large.start_error);
}

TEST(ProcessTest, FindProgramLooksOnThePathOnlyForBareNames) {
  const auto sh = FindProgram("sh");
  ASSERT_TRUE(sh.has_value());
  EXPECT_TRUE(sh->is_absolute());
  // A name with a slash is checked as given; /etc/passwd exists but is not executable, so it is
  // refused.
  EXPECT_EQ(FindProgram("/bin/sh"), std::filesystem::path("/bin/sh"));
  EXPECT_FALSE(FindProgram("vellora-no-such-program").has_value());
  EXPECT_FALSE(FindProgram("/etc/passwd").has_value());  // not executable
  EXPECT_FALSE(FindProgram("").has_value());
}

}  // namespace
}  // namespace vellora
