#pragma once

// Loopback HTTP servers for network tests and benchmarks, on 127.0.0.1 and an ephemeral port:
// a real one (cpp-httplib) and a raw-socket one that records requests byte for byte and
// answers with whatever a test needs, broken HTTP included, and the table of hostile servers
// that the hardening tests and benchmark go through.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vellora::testing {

class TestCertificate;

class HttpServer {
 public:
  HttpServer();
  // Serves HTTPS with `certificate` (which must outlive Start).
  explicit HttpServer(const TestCertificate& certificate);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Register handlers here before Start.
  httplib::Server& Routes() { return *server_; }
  // Binds and serves on a thread of its own; returns once it accepts connections.
  void Start();
  int Port() const { return port_; }
  // "http://127.0.0.1:port" (or "https://...") followed by `path`.
  std::string Url(std::string_view path) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  std::thread thread_;
  int port_ = 0;
};

// An https server whose "/to" answers "secure", and a plain one whose "/from" redirects there;
// both started.
struct HttpsRedirect {
  explicit HttpsRedirect(const TestCertificate& certificate);
  HttpServer secure;
  HttpServer plain;
};

// One accepted connection of a RawHttpServer, handed to its responder once the request (head
// and Content-Length body) has been read.
class RawConnection {
 public:
  RawConnection(int fd, int stop_fd, std::string request, std::function<void()> on_peer_close);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  const std::string& Request() const { return request_; }
  // The server's port, for answers that point back at it.
  int LocalPort() const;
  // False once the peer has gone or the server stops.
  bool Send(std::string_view bytes);
  // Waits until the peer closes the connection or the server stops; true when the peer did.
  bool WaitForPeerClose();
  // Waits up to `pause`; false when the peer went or the server stopped meanwhile.
  bool Pause(std::chrono::milliseconds pause);
  // Ends the connection with a TCP reset instead of an orderly close.
  void Reset();

 private:
  int fd_;
  int stop_fd_;
  std::string request_;
  std::function<void()> on_peer_close_;
};

class RawHttpServer {
 public:
  using Responder = std::function<void(RawConnection&)>;
  explicit RawHttpServer(Responder responder);
  // Stops: stalled responders return, every thread is joined.
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int Port() const { return port_; }
  std::string Url(std::string_view path) const;
  // The requests received so far, head and body, in order of arrival.
  std::vector<std::string> Requests() const;
  // Waits until `count` requests have arrived, at most `limit`.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const;
  // Connections whose peer closed them while a responder waited or paused.
  int PeerCloses() const;
  // Waits until `count` peer closes have been seen, at most `limit`.
  bool WaitForPeerCloses(int count, std::chrono::milliseconds limit) const;

  // A responder that sends `response` and closes.
  static Responder Answer(std::string response);
  // "HTTP/1.1 200 OK" with `body`, Content-Length and Connection: close.
  static Responder AnswerOk(const std::string& body);
  // "200 OK" announcing `bytes` of body and sending them as fast as the peer takes them; they
  // are made on the fly, so the server holds none of them.
  static Responder HugeBody(std::uint64_t bytes);
  // A head announcing a long body, then one byte every `interval` until the peer goes.
  static Responder Trickle(std::chrono::milliseconds interval);
  // A head of `lines` header lines, sent as the peer takes them, then a short body.
  static Responder HeaderFlood(int lines);
  // A 302 to `location` for every request.
  static Responder Redirect(std::string_view location);
  // Reads the request and never answers, until the peer goes.
  static Responder NeverAnswers();

 private:
  void AcceptLoop();
  void Serve(int fd);

  Responder responder_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::thread accept_thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::thread> connection_threads_;
  std::vector<std::string> requests_;
  int peer_closes_ = 0;
};

// One way a server can misbehave, on a RawHttpServer of its own.
struct HostileCase {
  std::string name;
  RawHttpServer::Responder responder;
  // The server keeps the connection alive: only the client's own time limit ends it.
  bool ends_by_time_limit = false;
};

// Test listings show the row's name.
inline void PrintTo(const HostileCase& row, std::ostream* out) { *out << row.name; }

struct HostileSizes {
  std::uint64_t body_bytes = 200 * 1024 * 1024;
  std::chrono::milliseconds trickle_interval = std::chrono::seconds(1);
  int header_lines = 100'000;
};

// Every hostile server the hardening tests and the benchmark go through, in a fixed order.
std::vector<HostileCase> HostileCases(const HostileSizes& sizes = {});

}  // namespace vellora::testing
