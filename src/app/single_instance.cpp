#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/qt/window_activation.h"

namespace vellora {
namespace {

constexpr char kShowRequest[] = "show\n";
// A later start that a launcher gave an activation token (Wayland's XDG_ACTIVATION_TOKEN, X11's
// DESKTOP_STARTUP_ID) hands it over: "show <token>\n". The window system lets the window that
// uses it come to the front, and the launcher stops showing the start as under way.
constexpr char kShowWithToken[] = "show ";
// A request is one short line: anything longer is not ours.
constexpr std::size_t kMaxRequestBytes = sizeof kShowWithToken + kMaxActivationTokenBytes + 1;
// Later starts served at once: a newer one closes the oldest, which a real later start, which
// sends its line at once, would have finished long before.
constexpr int kMaxOpenRequests = 8;

// The token of a request line ("show\n" has none), or nothing when the line is not a request.
std::optional<std::string> RequestToken(const std::string& line) {
  if (line == kShowRequest) return std::string();
  if (!line.starts_with(kShowWithToken) || !line.ends_with('\n')) return std::nullopt;
  std::string token = line.substr(std::strlen(kShowWithToken));
  token.pop_back();
  if (!IsActivationToken(token)) return std::nullopt;
  return token;
}

// One later start's connection: it sends "show\n" or "show <token>\n", waits for "ok\n" and
// leaves.
class ShowRequest : public QObject {
 public:
  ShowRequest(QObject* parent, int fd, const std::function<void(const std::string&)>& show)
      : QObject(parent),
        fd_(fd),
        show_(show),
        notifier_(new QSocketNotifier(fd, QSocketNotifier::Read, this)) {
    connect(notifier_, &QSocketNotifier::activated, this, &ShowRequest::Read);
  }
  ~ShowRequest() override {
    delete notifier_;  // before the descriptor it watches goes
    close(fd_);
  }
  ShowRequest(const ShowRequest&) = delete;
  ShowRequest& operator=(const ShowRequest&) = delete;

  // Done with the connection: it stops now, the object goes once control is back in the event
  // loop (never inside a signal of its own, nor under a caller still using it).
  void Finish() {
    if (finished_) return;
    finished_ = true;
    notifier_->setEnabled(false);
    shutdown(fd_, SHUT_RDWR);
    deleteLater();
  }
  bool Finished() const { return finished_; }

 private:
  void Read() {
    char chunk[kMaxRequestBytes + 1];
    const ssize_t got = read(fd_, chunk, sizeof chunk);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got <= 0) return Finish();  // gone, or failed
    received_.append(chunk, static_cast<std::size_t>(got));
    if (received_.size() > kMaxRequestBytes) return Finish();
    const std::size_t end = received_.find('\n');
    if (end == std::string::npos) return;
    if (end + 1 != received_.size()) return Finish();
    std::optional<std::string> token = RequestToken(received_);
    if (!token) return Finish();
    token_ = std::move(*token);
    notifier_->setEnabled(false);
    waiting_ = true;
    // Before the window exists there is nothing to show: the answer waits for it.
    if (show_) Serve();
  }

 public:
  // Shows the window and answers a request that asked for it.
  void Serve() {
    if (!waiting_ || finished_) return;
    waiting_ = false;
    show_(token_);
    if (finished_) return;  // closed meanwhile, as the oldest of too many
    send(fd_, "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
    Finish();
  }

 private:
  int fd_;
  const std::function<void(const std::string&)>& show_;
  QSocketNotifier* notifier_;
  std::string received_;
  std::string token_;
  bool waiting_ = false;  // asked to show, not answered yet
  bool finished_ = false;
};

// The same run directory, however it was named, gives the same short name; a socket path must
// stay under 108 bytes.
std::string RunDirectoryKey(const std::filesystem::path& run_dir) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(run_dir, error);
  if (error) canonical = run_dir;
  const std::string& bytes = canonical.native();
  const QByteArray digest =
      QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                               QCryptographicHash::Sha256)
          .toHex()
          .left(20);
  return "vellora-" + digest.toStdString();
}

}  // namespace

std::filesystem::path RuntimeDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return runtime;
  // Someone else's directory (or a link planted at the name) could hand our socket to them.
  return PrivateTempDirectory();
}

SingleInstance::SingleInstance(const std::filesystem::path& run_dir,
                               const std::filesystem::path& runtime_dir, LockFunction lock) {
  // Without a place for the lock there is no telling: run rather than refuse to start.
  if (runtime_dir.empty()) return;
  const std::filesystem::path base = runtime_dir / RunDirectoryKey(run_dir);
  socket_path_ = base.string() + ".socket";
  const std::string lock_path = base.string() + ".lock";
  const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  if (lock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    // Only a lock held by another program means one runs; a file system that cannot lock
    // (ENOLCK, say) is no reason to wait for an answer that never comes.
    second_ = error == EWOULDBLOCK;
    return;
  }
  lock_fd_ = fd;
  Listen();
}

void SingleInstance::Listen() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& path = socket_path_.native();
  if (path.size() >= sizeof(address.sun_path)) return;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  // Whatever socket is left at the path belongs to a program that has ended: we hold the lock.
  unlink(path.c_str());
  // The directory is the user's own and closed to others; the socket is too.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(fd, kMaxOpenRequests) != 0) {
    close(fd);
    return;
  }
  listen_fd_ = fd;
  listening_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(listening_.get(), &QSocketNotifier::activated, listening_.get(),
                   [this] { AcceptRequests(); });
}

void SingleInstance::AcceptRequests() {
  for (;;) {
    const int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        // Out of descriptors: the waiting connection would wake the notifier at once, again and
        // again. Look again in a second.
        listening_->setEnabled(false);
        QTimer::singleShot(1000, listening_.get(), [this] { listening_->setEnabled(true); });
      }
      return;
    }
    QList<ShowRequest*> open;  // oldest first: children keep their order
    for (ShowRequest* request :
         listening_->findChildren<ShowRequest*>(Qt::FindDirectChildrenOnly)) {
      if (!request->Finished()) open.push_back(request);
    }
    if (open.size() >= kMaxOpenRequests) open.front()->Finish();
    new ShowRequest(listening_.get(), client, show_);
  }
}

SingleInstance::~SingleInstance() {
  listening_.reset();  // and with it the open requests
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(socket_path_.c_str());  // while the lock is still ours
  }
  if (lock_fd_ >= 0) close(lock_fd_);
}

void SingleInstance::OnSecondStart(std::function<void(const std::string& token)> show) {
  show_ = std::move(show);
  if (!show_ || !listening_) return;
  // Later starts that asked before the window was there; showing may let events through.
  QList<QPointer<ShowRequest>> asked;
  for (ShowRequest* request : listening_->findChildren<ShowRequest*>(Qt::FindDirectChildrenOnly)) {
    asked.push_back(request);
  }
  for (const QPointer<ShowRequest>& request : asked) {
    if (request) request->Serve();
  }
}

bool SingleInstance::AskFirstToShow(const std::string& token) const {
  const std::string request =
      IsActivationToken(token) ? kShowWithToken + token + "\n" : std::string(kShowRequest);
  // The first program may hold the lock but not listen yet: it is still starting.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socket_path_.string()));
    if (socket.waitForConnected(1000)) {
      socket.write(request.data(), static_cast<qint64>(request.size()));
      if (!socket.waitForBytesWritten(2000)) return false;
      // The answer comes once the window was asked to show.
      while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(5000)) return false;
      }
      return socket.readLine() == "ok\n";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace vellora
