#pragma once

// Running another program to its end: no shell, a process group of its own, its input from
// bytes, its output kept up to a bound, a time limit, and a way to end it early from another
// thread. The call blocks its thread: run it on a worker, never on the GUI thread.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vellora {

struct ProcessRequest {
  std::string program;                 // a path, or a name looked up on PATH
  std::vector<std::string> arguments;  // after the program's own name
  std::string input;  // its standard input, then end of file; at most kMaxProcessInput bytes
  int descriptor_3 = -1;  // handed to it as its descriptor 3 when not -1 (a file it reads)
  std::chrono::milliseconds time_limit{30000};
  std::size_t output_limit = 65536;  // bytes kept of each of stdout and stderr; the rest dropped
};

// The input goes into the pipe before the program starts, so it must fit the pipe's buffer.
inline constexpr std::size_t kMaxProcessInput = 60000;

struct ProcessResult {
  bool started = false;  // false: it could not be started, and start_error says why
  std::error_code start_error;
  bool timed_out = false;  // ended with its process group at the time limit
  bool cancelled = false;  // ended with its process group by its canceller
  int exit_code = -1;      // its exit status when it exited by itself, else -1
  int signal = 0;          // the signal that ended it, else 0
  std::string output;      // standard output, up to the limit
  std::string errors;      // standard error, up to the limit

  bool Succeeded() const { return started && !timed_out && !cancelled && exit_code == 0; }
};

// Ends RunProcess calls from another thread: a running one kills its process group and
// returns, and later ones return at once without starting anything.
class ProcessCanceller {
 public:
  ProcessCanceller();
  ~ProcessCanceller();
  ProcessCanceller(const ProcessCanceller&) = delete;
  ProcessCanceller& operator=(const ProcessCanceller&) = delete;

  void Cancel();
  bool Cancelled() const;
  // Readable once cancelled: what RunProcess waits on beside the program's output.
  int Descriptor() const { return event_fd_; }

 private:
  int event_fd_ = -1;
};

// Starts the program with the caller's environment, its own process group, default signal
// handling and no descriptors but 0, 1, 2 (and 3 when asked), then waits until it has exited and
// closed its output, the time limit passed or the canceller fired. At the limit or a cancel the
// whole process group is killed, so helpers it started go with it.
ProcessResult RunProcess(const ProcessRequest& request,
                         const ProcessCanceller* canceller = nullptr);

// The file a program name stands for: the name itself when it holds a '/', else the first
// executable file of that name in a directory of PATH. Nothing when there is none.
std::optional<std::filesystem::path> FindProgram(std::string_view name);

}  // namespace vellora
