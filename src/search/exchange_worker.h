#pragma once

// The machinery behind FetchWithTimeout: the exchange buffer and its records, the cancel that
// the waiting thread holds over the worker, and the worker's body.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "search/exchange.h"
#include "search/worker_threads.h"

namespace vellora {

class InternetRequest;
struct Url;

// The agent string of the search client's requests; a "User-Agent: " extra header replaces it.
inline constexpr std::string_view kExchangeAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
// A growable, seekable byte stream. Texts are stored with a terminating zero byte (a text is
// cut at its first zero byte), byte sequences behind a 4-byte little-endian length.
class ExchangeBuffer {
 public:
  void WriteText(const Text& text);
  void WriteBytes(std::string_view bytes);
  // A byte sequence written in pieces, so a body goes into the stream without a copy of its
  // own: BeginBytes writes an empty one at the position and returns its offset, AppendBytes
  // adds to the one at `start`, which must end the stream.
  std::size_t BeginBytes();
  void AppendBytes(std::size_t start, std::string_view more);

  // The value at the read position, which moves past it; nothing when the stream ends first.
  std::optional<Text> ReadText();
  std::optional<std::string> ReadBytes();
  // ReadBytes for the value that ends the stream, moved out rather than copied; the stream is
  // empty afterwards.
  std::optional<std::string> TakeBytes();

  void Seek(std::size_t offset);
  std::size_t Position() const { return position_; }
  std::size_t Size() const { return bytes_.size(); }
  // Empties the stream.
  void Truncate();
  const std::string& Bytes() const { return bytes_; }

 private:
  // Writes over what follows the position, growing the stream where it ends.
  void Put(std::string_view value);
  // The length of the byte sequence at `offset`, when the stream holds all of it.
  std::optional<std::size_t> LengthAt(std::size_t offset) const;
  std::string bytes_;
  std::size_t position_ = 0;
};

inline constexpr std::string_view kRequestMarker = "Quibsel";
inline constexpr std::string_view kResponseMarker = "Quibsel_OK";

struct ExchangeResponse {
  Text header_text{};  // status line and header lines, each ending with CR LF
  std::string body{};
  friend bool operator==(const ExchangeResponse&, const ExchangeResponse&) = default;
};

// Puts the cookies of the Set-Cookie lines of one response's header text, which came from
// `from`, into the process's store.
void StoreCookies(const Text& header_text, const Url& from);

// The records are written at offset 0 over whatever the buffer held, and read from offset 0.
void WriteRequestRecord(ExchangeBuffer& buffer, const ExchangeRequest& request);
std::optional<ExchangeRequest> ReadRequestRecord(ExchangeBuffer& buffer);
void WriteResponseRecord(ExchangeBuffer& buffer, const ExchangeResponse& response);
std::optional<ExchangeResponse> ReadResponseRecord(ExchangeBuffer& buffer);
// ReadResponseRecord that moves the body out, leaving the buffer empty.
std::optional<ExchangeResponse> TakeResponseRecord(ExchangeBuffer& buffer);

// Lets the waiting thread cancel the worker's transfer. Thread-safe.
class ExchangeCancel {
 public:
  // Closes the request in progress, and any the worker opens later as soon as it does.
  void Cancel();
  bool Cancelled() const;
  // For the worker: false when the exchange is already cancelled (the request is then closed).
  bool Attach(std::shared_ptr<InternetRequest> request);
  void Detach();

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::shared_ptr<InternetRequest> request_;
};

// What FetchWithTimeout and its worker share. Both hold it through a shared_ptr, so a worker
// still letting go after a time-out never touches freed memory. The buffer belongs to the
// caller before the worker starts and after it ends, and to the worker in between.
struct HttpExchange {
  ExchangeBuffer buffer;
  ExchangeCancel cancel;
  std::filesystem::path ca_file;  // the request's, which its record does not carry
  ExchangeAnswer answer;          // the final answer's status, written with the response record
};

// The worker's body: reads the request record, performs the request, writes the response
// record. False when it wrote no response (bad record, refused verb, failed or cancelled
// transfer, body over kMaxExchangeBodyBytes). The request stays attached to `exchange.cancel`
// until Detach, or until the exchange goes.
bool HttpWorker(HttpExchange& exchange);

}  // namespace vellora
