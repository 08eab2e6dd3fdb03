/*
 * Test servers on loopback. HttpServer wraps a cpp-httplib server, plain or TLS with a
 * TestCertificate, on a port the system picks, served from its own thread; HttpsRedirect pairs a
 * plain and a secure one so a plain URL redirects to the secure one. RawHttpServer works in bytes:
 * an accept thread gives each connection a thread that reads the request head and any
 * Content-Length body, records it, then hands a RawConnection to the Responder to write what it
 * likes. A byte on the stop pipe makes every poll return, which is how the destructor ends all
 * threads before joining them.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/ascii.h"
#include "support/certificate.h"

namespace vellora::testing {
namespace {

constexpr std::size_t kMaxRequestHead = 64 * 1024;

std::size_t ContentLength(const std::string& head) {
  const std::string lower = LowerAscii(head);
  const std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // Matched in lower case after a CRLF so any spelling of the header counts and the request line
  // does not; 17 is the length of "\r\ncontent-length:", and strtoull skips the spaces after it,
  // so "Content-Length: 12" gives 12 and no header gives 0.
  return static_cast<std::size_t>(std::strtoull(lower.c_str() + at + 17, nullptr, 10));
}

// Waits for `fd` to become readable or the stop pipe to fire; true when `fd` is readable.
bool WaitReadable(int fd, int stop_fd, int timeout_ms) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  const int ready = ::poll(fds, 2, timeout_ms);
  // A timeout, an error or the stop pipe gives false; the stop wins even when fd is readable too.
  if (ready <= 0 || (fds[1].revents & POLLIN) != 0) return false;
  // Hang-up and error count as readable so the caller's recv sees the end and stops.
  return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace

HttpServer::HttpServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") {}

HttpServer::HttpServer(const TestCertificate& certificate)
    : server_(std::make_unique<httplib::SSLServer>(certificate.Certificate(), certificate.Key())),
      scheme_("https") {
  // is_valid is false when the certificate or key could not be set up for TLS.
  if (!server_->is_valid()) throw std::runtime_error("cannot set up TLS");
}

HttpServer::~HttpServer() {
  // stop ends listen_after_bind on the server thread, which is then joined.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void HttpServer::Start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // cpp-httplib 0.11 has no wait_until_ready(); the socket already listens, this only waits
  // for the accept loop to have started.
  while (!server_->is_running()) std::this_thread::yield();
}

std::string HttpServer::Url(std::string_view path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

HttpsRedirect::HttpsRedirect(const TestCertificate& certificate) : secure(certificate) {
  secure.Routes().Get("/to", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("secure", "text/plain");
  });
  // The secure server is bound before the plain one starts, so a request to /from always redirects
  // to a port that listens.
  secure.Start();
  plain.Routes().Get("/from", [this](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(secure.Url("/to"));
  });
  plain.Start();
}

RawConnection::RawConnection(int fd, int stop_fd, std::string request,
                             std::function<void()> on_peer_close)
    : fd_(fd),
      stop_fd_(stop_fd),
      request_(std::move(request)),
      on_peer_close_(std::move(on_peer_close)) {}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN) != 0) return false;
    // MSG_NOSIGNAL turns a closed peer into an error result instead of SIGPIPE ending the test;
    // short sends loop over what is left.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Whatever the peer sends is read and dropped; its close or an error calls on_peer_close_ once and
// gives true, a stop gives false.
bool RawConnection::WaitForPeerClose() {
  char scratch[4096];
  while (WaitReadable(fd_, stop_fd_, -1)) {
    if (::recv(fd_, scratch, sizeof scratch, 0) <= 0) {
      on_peer_close_();
      return true;
    }
  }
  return false;
}

// True after a full quiet pause, or early when the peer sent data, which is dropped; the peer
// closing calls on_peer_close_ and gives false.
bool RawConnection::Pause(std::chrono::milliseconds pause) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  const int ready = ::poll(fds, 2, static_cast<int>(pause.count()));
  if (ready == 0) return true;
  if ((fds[1].revents & POLLIN) != 0) return false;
  char scratch[4096];
  if (::recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT) > 0) return true;
  on_peer_close_();
  return false;
}

int RawConnection::LocalPort() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

void RawConnection::Reset() {
  // Linger on with a zero time makes close send a reset instead of an orderly end; fd_ becomes -1
  // so the destructor does not close it again.
  linger hard{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(fd_);
  fd_ = -1;
}

RawHttpServer::RawHttpServer(Responder responder) : responder_(std::move(responder)) {
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 ||
      ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

RawHttpServer::~RawHttpServer() {
  const char stop = 1;
  // The byte stays unread in the pipe, so every poll on its read end, in the accept loop and each
  // connection, keeps seeing it and stops.
  [[maybe_unused]] const ssize_t written = ::write(stop_pipe_[1], &stop, 1);
  // The accept thread is joined first so no connection thread is added while the list is taken.
  accept_thread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // The threads are joined outside the lock, as their peer-close callback takes mutex_ too.
    threads.swap(connection_threads_);
  }
  for (std::thread& thread : threads) thread.join();
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::string RawHttpServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> RawHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool RawHttpServer::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // Woken by notify_all in Serve and the peer-close callback; returns whether the count was
  // reached within limit.
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

int RawHttpServer::PeerCloses() const {
  std::lock_guard lock(mutex_);
  return peer_closes_;
}

bool RawHttpServer::WaitForPeerCloses(int count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return peer_closes_ >= count; });
}

RawHttpServer::Responder RawHttpServer::Answer(std::string response) {
  return [response = std::move(response)](RawConnection& connection) { connection.Send(response); };
}

RawHttpServer::Responder RawHttpServer::AnswerOk(const std::string& body) {
  return Answer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body);
}

RawHttpServer::Responder RawHttpServer::HugeBody(std::uint64_t bytes) {
  return [bytes](RawConnection& connection) {
    if (!connection.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes) +
                         "\r\nConnection: close\r\n\r\n")) {
      return;
    }
    // Sent in 64 KiB blocks: 100000 bytes go as 65536 then 34464; any failed send ends it.
    const std::string block(64 * 1024, 'x');
    for (std::uint64_t left = bytes; left > 0;) {
      const std::size_t size =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
      if (!connection.Send(std::string_view(block).substr(0, size))) return;
      left -= size;
    }
  };
}

RawHttpServer::Responder RawHttpServer::Trickle(std::chrono::milliseconds interval) {
  return [interval](RawConnection& connection) {
    // Promises a billion bytes, then sends one byte per interval until the peer closes or the
    // server stops.
    if (!connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n")) return;
    while (connection.Send("x") && connection.Pause(interval)) {
    }
  };
}

RawHttpServer::Responder RawHttpServer::HeaderFlood(int lines) {
  return [lines](RawConnection& connection) {
    std::string block = "HTTP/1.1 200 OK\r\n";
    for (int line = 0; line < lines; ++line) {
      block += "X-Flood-" + std::to_string(line) + ": v\r\n";
      // The head is flushed each time it reaches 64 KiB, so any number of lines goes out without
      // one huge string.
      if (block.size() >= 64 * 1024) {
        if (!connection.Send(block)) return;
        block.clear();
      }
    }
    connection.Send(block + "Content-Length: 2\r\nConnection: close\r\n\r\nok");
  };
}

RawHttpServer::Responder RawHttpServer::Redirect(std::string_view location) {
  return Answer("HTTP/1.1 302 Found\r\nLocation: " + std::string(location) +
                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

RawHttpServer::Responder RawHttpServer::NeverAnswers() {
  return [](RawConnection& connection) { connection.WaitForPeerClose(); };
}

void RawHttpServer::AcceptLoop() {
  while (WaitReadable(listen_fd_, stop_pipe_[0], -1)) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept is skipped; one thread per connection is kept for the destructor to join.
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connection_threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

void RawHttpServer::Serve(int fd) {
  std::string request;
  std::size_t head_end = std::string::npos;
  char block[4096];
  // Reads until the head has ended and the request holds head plus Content-Length bytes: a
  // 100-byte head with Content-Length: 20 needs 120 bytes.
  while (head_end == std::string::npos || request.size() < head_end + ContentLength(request)) {
    // A stop, end of file, error or a head over 64 KiB with no blank line ends the read; what came
    // so far is still recorded.
    if (!WaitReadable(fd, stop_pipe_[0], -1)) break;
    const ssize_t received = ::recv(fd, block, sizeof block, 0);
    if (received <= 0) break;
    request.append(block, static_cast<std::size_t>(received));
    if (head_end == std::string::npos) {
      const std::size_t blank = request.find("\r\n\r\n");
      if (blank != std::string::npos) head_end = blank + 4;
      if (request.size() > kMaxRequestHead) break;
    }
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  changed_.notify_all();
  // The connection owns fd and closes it when Serve returns after the responder, so a responder
  // that does nothing closes at once.
  RawConnection connection(fd, stop_pipe_[0], std::move(request), [this] {
    {
      std::lock_guard lock(mutex_);
      ++peer_closes_;
    }
    changed_.notify_all();
  });
  responder_(connection);
}

std::vector<HostileCase> HostileCases(const HostileSizes& sizes) {
  std::string every_byte;
  for (int i = 0; i < 4096; ++i) every_byte += static_cast<char>(i % 256);
  return {
      {"HugeBody", RawHttpServer::HugeBody(sizes.body_bytes)},
      {"Trickle", RawHttpServer::Trickle(sizes.trickle_interval), true},
      {"HeaderFlood", RawHttpServer::HeaderFlood(sizes.header_lines)},
      {"ResetMidBody",
       [](RawConnection& connection) {
         // Promises 5000 bytes, sends 1000, then resets the connection.
         connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" +
                         std::string(1000, 'x'));
         connection.Reset();
       }},
      {"RedirectLoop", RawHttpServer::Redirect("/loop")},
      // Followed, either would read something: the file, or this server again.
      {"RedirectToFile", RawHttpServer::Redirect("file:///etc/passwd")},
      {"RedirectToFtp",
       [](RawConnection& connection) {
         RawHttpServer::Redirect("ftp://127.0.0.1:" + std::to_string(connection.LocalPort()) +
                                 "/f")(connection);
       }},
      {"TextGarbage", RawHttpServer::Answer("SSH-2.0-OpenSSH_9.2\r\n\r\nnot http at all")},
      {"BinaryGarbage", RawHttpServer::Answer(every_byte)},
      {"NeverAnswers", RawHttpServer::NeverAnswers(), true},
      {"ClosesAtOnce", [](RawConnection&) {}},
      {"ResetsAtOnce", [](RawConnection& connection) { connection.Reset(); }},
      {"BrokenChunkSize",
       RawHttpServer::Answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                             "Connection: close\r\n\r\n5\r\nhello\r\nzz\r\nworld\r\n0\r\n\r\n")},
      {"OverlongChunkSize",
       RawHttpServer::Answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                             "Connection: close\r\n\r\n10000000000000005\r\nhello\r\n0\r\n\r\n")},
  };
}

}  // namespace vellora::testing
