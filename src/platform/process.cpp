#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include "platform/descriptor.h"

extern char** environ;

namespace vellora {
namespace {

using Clock = std::chrono::steady_clock;

// Descriptors this file opens sit at 10 and above, so that handing them over as 0 to 3 never
// meets one of them already there.
constexpr int kLowestOwnDescriptor = 10;

// A close-on-exec copy of `fd` at kLowestOwnDescriptor or above; -1 when none can be made.
Descriptor HighCopy(int fd) {
  return Descriptor(::fcntl(fd, F_DUPFD_CLOEXEC, kLowestOwnDescriptor));
}

struct Pipe {
  Descriptor read;
  Descriptor write;
};

bool MakePipe(Pipe& pipe) {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return false;
  Descriptor low_read(ends[0]);
  Descriptor low_write(ends[1]);
  pipe.read = HighCopy(ends[0]);
  pipe.write = HighCopy(ends[1]);
  return pipe.read.Get() >= 0 && pipe.write.Get() >= 0;
}

// A descriptor that becomes readable when the process has exited (still unreaped), or -1 on a
// kernel without pidfd_open; then the wait falls back to looking every few milliseconds.
Descriptor ExitDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    Descriptor low(static_cast<int>(fd));
    return HighCopy(low.Get());
  }
#endif
  return Descriptor();
}

bool HasExited(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Keeps up to `limit` bytes of what one output pipe gives; true at its end of file.
bool Drain(int fd, std::string& kept, std::size_t limit) {
  std::array<char, 16384> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      const std::size_t room = limit - std::min(limit, kept.size());
      kept.append(buffer.data(), std::min(room, static_cast<std::size_t>(n)));
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

void Reap(pid_t pid, ProcessResult& result) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // A process group of its own (so that it and its helpers end together), no blocked signals
  // and every signal at its default, whatever this program ignores or blocks.
  int Attributes() {
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    int failed = ::posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    failed = failed != 0 ? failed : ::posix_spawnattr_setpgroup(&attributes_, 0);
    failed = failed != 0 ? failed : ::posix_spawnattr_setsigmask(&attributes_, &none);
    failed = failed != 0 ? failed : ::posix_spawnattr_setsigdefault(&attributes_, &all);
    return failed;
  }

  // `from` becomes the child's descriptor `to`; every other descriptor above `last` is closed.
  int HandOver(int from, int to) { return ::posix_spawn_file_actions_adddup2(&actions_, from, to); }
  int CloseAbove(int last) {
    return ::posix_spawn_file_actions_addclosefrom_np(&actions_, last + 1);
  }

  const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  const posix_spawnattr_t* AttributesSet() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};

// The pipes and descriptor 3 as they go from here to the program.
struct Plumbing {
  Pipe input;
  Pipe output;
  Pipe errors;
  Descriptor file;  // the copy of the caller's descriptor 3, or none

  // Once the program has them (or could not be started), this side lets go of its copies.
  void CloseProgramEnds() {
    input.read.Close();
    output.write.Close();
    errors.write.Close();
    file.Close();
  }
};

// Opens the pipes, fills the input pipe and copies descriptor 3; why it could not, or nothing.
std::error_code Prepare(const ProcessRequest& request, Plumbing& plumbing) {
  if (!MakePipe(plumbing.input) || !MakePipe(plumbing.output) || !MakePipe(plumbing.errors)) {
    return std::error_code(errno, std::generic_category());
  }
  // All the input goes in now, within the pipe's buffer, and the writing end closes: the
  // program reads it to its end, and nothing here ever waits on a program that does not read.
  if (const std::error_code failed = WriteAll(plumbing.input.write.Get(), request.input)) {
    return failed;
  }
  plumbing.input.write.Close();
  if (request.descriptor_3 >= 0) {
    plumbing.file = HighCopy(request.descriptor_3);
    if (plumbing.file.Get() < 0) return std::error_code(errno, std::generic_category());
  }
  return {};
}

// The program's own name and its arguments as posix_spawn wants them, ending with a null. It
// points into its own strings, so it is neither copied nor moved.
class ArgumentVector {
 public:
  explicit ArgumentVector(const ProcessRequest& request) {
    owned_.reserve(request.arguments.size() + 1);
    owned_.push_back(request.program);
    owned_.insert(owned_.end(), request.arguments.begin(), request.arguments.end());
    argv_.reserve(owned_.size() + 1);
    for (std::string& argument : owned_) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
  }
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;

  char* const* Get() const { return argv_.data(); }

 private:
  std::vector<std::string> owned_;
  std::vector<char*> argv_;
};

// Starts `program` with the plumbing handed over as its descriptors 0 to 3; why it could not,
// or nothing. This side's copies of the program's ends are closed once it has them.
std::error_code Spawn(const std::filesystem::path& program, const ProcessRequest& request,
                      Plumbing& plumbing, pid_t& pid) {
  SpawnSetup setup;
  int failed = setup.Attributes();
  failed = failed != 0 ? failed : setup.HandOver(plumbing.input.read.Get(), 0);
  failed = failed != 0 ? failed : setup.HandOver(plumbing.output.write.Get(), 1);
  failed = failed != 0 ? failed : setup.HandOver(plumbing.errors.write.Get(), 2);
  int last = 2;
  if (plumbing.file.Get() >= 0) {
    failed = failed != 0 ? failed : setup.HandOver(plumbing.file.Get(), 3);
    last = 3;
  }
  failed = failed != 0 ? failed : setup.CloseAbove(last);
  if (failed != 0) return std::error_code(failed, std::generic_category());

  const ArgumentVector argv(request);
  failed = ::posix_spawn(&pid, program.c_str(), setup.Actions(), setup.AttributesSet(), argv.Get(),
                         environ);
  plumbing.CloseProgramEnds();
  if (failed != 0) return std::error_code(failed, std::generic_category());
  return {};
}

// The descriptors one wait of the poll loop watches.
struct PollSet {
  std::array<pollfd, 4> entries{};
  nfds_t count = 0;

  void Add(int fd) {
    entries[count] = pollfd{fd, POLLIN, 0};
    ++count;
  }
};

// The wait for a started program: its output read as it comes, until it has exited and both
// pipes have ended, the time limit has passed or the canceller fired.
class OutputWait {
 public:
  OutputWait(pid_t pid, const ProcessRequest& request, const Plumbing& plumbing,
             const ProcessCanceller* canceller, ProcessResult& result)
      : pid_(pid),
        output_limit_(request.output_limit),
        output_(plumbing.output.read.Get()),
        errors_(plumbing.errors.read.Get()),
        canceller_(canceller),
        result_(result) {
    ::fcntl(output_, F_SETFL, O_NONBLOCK);
    ::fcntl(errors_, F_SETFL, O_NONBLOCK);
    exited_ = ExitDescriptor(pid_);
    deadline_ = Clock::now() + request.time_limit;
  }

  // Once the program has exited, what is left of its group goes too, so a helper left holding
  // the pipes cannot keep this waiting.
  void Run() {
    while (output_open_ || errors_open_ || !has_exited_) {
      if (!has_exited_ && exited_.Get() < 0) has_exited_ = HasExited(pid_);
      if (has_exited_ && !group_killed_) {
        ::kill(-pid_, SIGKILL);  // still unreaped, so the group's number is still its own
        group_killed_ = true;
        continue;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) {
        result_.timed_out = true;
        break;
      }
      if (!WaitOnce(left)) break;
    }
    if (!group_killed_) ::kill(-pid_, SIGKILL);
  }

 private:
  // One poll for output, the exit or a cancel, and what it found taken in; false when the wait
  // is over.
  bool WaitOnce(std::chrono::milliseconds left) {
    PollSet set;
    if (output_open_) set.Add(output_);
    if (errors_open_) set.Add(errors_);
    const bool watch_exit = !has_exited_ && exited_.Get() >= 0;
    if (watch_exit) set.Add(exited_.Get());
    if (canceller_ != nullptr) set.Add(canceller_->Descriptor());
    int timeout = static_cast<int>(std::min<long long>(left.count(), 1000));
    if (!has_exited_ && exited_.Get() < 0) timeout = std::min(timeout, 20);
    const int ready = ::poll(set.entries.data(), set.count, timeout);
    if (ready < 0 && errno != EINTR) return false;
    if (canceller_ != nullptr && canceller_->Cancelled()) {
      result_.cancelled = true;
      return false;
    }
    for (nfds_t i = 0; i < set.count; ++i) Take(set.entries[i], watch_exit);
    return true;
  }

  void Take(const pollfd& entry, bool watch_exit) {
    if (entry.revents == 0) return;
    if (output_open_ && entry.fd == output_) {
      if (Drain(entry.fd, result_.output, output_limit_)) output_open_ = false;
    } else if (errors_open_ && entry.fd == errors_) {
      if (Drain(entry.fd, result_.errors, output_limit_)) errors_open_ = false;
    } else if (watch_exit && entry.fd == exited_.Get()) {
      has_exited_ = true;
    }
  }

  const pid_t pid_;
  const std::size_t output_limit_;
  const int output_;
  const int errors_;
  const ProcessCanceller* const canceller_;
  ProcessResult& result_;
  Descriptor exited_;
  Clock::time_point deadline_;
  bool output_open_ = true;
  bool errors_open_ = true;
  bool has_exited_ = false;
  bool group_killed_ = false;
};

}  // namespace

ProcessCanceller::ProcessCanceller() : event_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ProcessCanceller::~ProcessCanceller() {
  if (event_fd_ >= 0) ::close(event_fd_);
}

void ProcessCanceller::Cancel() {
  const std::uint64_t one = 1;
  while (::write(event_fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool ProcessCanceller::Cancelled() const {
  pollfd entry{event_fd_, POLLIN, 0};
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

std::optional<std::filesystem::path> FindProgram(std::string_view name) {
  if (name.empty()) return std::nullopt;
  auto runnable = [](const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string_view::npos) {
    const std::filesystem::path path(name);
    if (runnable(path)) return path;
    return std::nullopt;
  }
  const char* value = std::getenv("PATH");
  const std::string_view search = value != nullptr ? value : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= search.size()) {
    const std::size_t end = std::min(search.find(':', start), search.size());
    const std::string_view directory = search.substr(start, end - start);
    start = end + 1;
    // An empty entry means the working directory; a program found there by accident is
    // exactly what a search should not run.
    if (directory.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(directory) / name;
    if (runnable(candidate)) return candidate;
  }
  return std::nullopt;
}

ProcessResult RunProcess(const ProcessRequest& request, const ProcessCanceller* canceller) {
  ProcessResult result;
  if (canceller != nullptr && canceller->Cancelled()) {
    result.cancelled = true;
    return result;
  }
  if (request.input.size() > kMaxProcessInput) {
    result.start_error = std::make_error_code(std::errc::argument_list_too_long);
    return result;
  }
  const std::optional<std::filesystem::path> program = FindProgram(request.program);
  if (!program) {
    result.start_error = std::make_error_code(std::errc::no_such_file_or_directory);
    return result;
  }

  Plumbing plumbing;
  pid_t pid = -1;
  result.start_error = Prepare(request, plumbing);
  if (!result.start_error) result.start_error = Spawn(*program, request, plumbing, pid);
  if (result.start_error) return result;
  result.started = true;

  OutputWait(pid, request, plumbing, canceller, result).Run();
  Reap(pid, result);
  if (result.timed_out || result.cancelled) {
    result.exit_code = -1;
    result.signal = 0;
  }
  return result;
}

}  // namespace vellora
