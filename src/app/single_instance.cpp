#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QLocalSocket>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/files.h"

namespace vellora {
namespace {

constexpr char kShowRequest[] = "show\n";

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
  std::filesystem::path dir = TempDirectory() / ("vellora-" + std::to_string(getuid()));
  mkdir(dir.c_str(), 0700);
  struct stat info {};
  // Someone else's directory (or a link planted at the name) could hand our socket to them.
  if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 0077) != 0) {
    return std::filesystem::path();
  }
  return dir;
}

SingleInstance::SingleInstance(const std::filesystem::path& run_dir,
                               const std::filesystem::path& runtime_dir) {
  // Without a place for the lock there is no telling: run rather than refuse to start.
  if (runtime_dir.empty()) return;
  const std::filesystem::path base = runtime_dir / RunDirectoryKey(run_dir);
  socket_path_ = base.string() + ".socket";
  const std::string lock_path = base.string() + ".lock";
  const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    second_ = true;
    return;
  }
  lock_fd_ = fd;
  // Whatever socket is left at the path belongs to a program that has ended: we hold the lock.
  QLocalServer::removeServer(QString::fromStdString(socket_path_.string()));
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  server_->listen(QString::fromStdString(socket_path_.string()));
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        // Bounded: a request is one short line, anything longer is not ours.
        if (socket->bytesAvailable() > 64) {
          socket->abort();
          return;
        }
        if (!socket->canReadLine()) return;
        if (socket->readLine() == kShowRequest && show_) show_();
        socket->write("ok\n");
        socket->disconnectFromServer();
      });
    }
  });
}

SingleInstance::~SingleInstance() {
  server_.reset();
  if (lock_fd_ >= 0) close(lock_fd_);
}

void SingleInstance::OnSecondStart(std::function<void()> show) { show_ = std::move(show); }

bool SingleInstance::AskFirstToShow() const {
  // The first program may hold the lock but not listen yet: it is still starting.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socket_path_.string()));
    if (socket.waitForConnected(1000)) {
      socket.write(kShowRequest);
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
