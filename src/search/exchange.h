#pragma once

// One HTTP exchange of the search client: the request runs on a worker thread of its own while
// the GUI thread waits for it with a time-out and keeps dispatching window events.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/text.h"

namespace vellora {

inline constexpr std::int32_t kDefaultExchangeTimeoutSeconds = 90;
// A body beyond this ends the exchange as a failure: a server must not fill our memory.
inline constexpr std::size_t kMaxExchangeBodyBytes = 16 * 1024 * 1024;
// A response header text this long or longer (its terminating zero included) is not captured.
inline constexpr std::size_t kExchangeHeaderBufferBytes = 1024;

// What the caller asks for. Empty texts stand for absent values.
struct ExchangeRequest {
  Text url{};
  Text verb{};  // empty means GET
  Text proxy{};
  Text user_name{};
  Text password{};
  Text extra_headers{};  // each line ending with CR LF
  Text post_data{};
  // The certificates https servers are checked against; empty means the system's. Not part of
  // the request record: the exchange hands it to its worker beside the record.
  std::filesystem::path ca_file{};
  friend bool operator==(const ExchangeRequest&, const ExchangeRequest&) = default;
};

// What the exchange learned of the final answer beside its body.
struct ExchangeAnswer {
  int status = 0;           // its HTTP status; 0 when no answer came
  std::string retry_after;  // its Retry-After value, blanks trimmed (at most 64 bytes); or empty
  friend bool operator==(const ExchangeAnswer&, const ExchangeAnswer&) = default;
};

// Performs `request` on a worker thread of its own and waits for it on the calling (GUI)
// thread, dispatching the pump's events until the worker ends or the time-out has passed on
// `clock` (0 or less means kDefaultExchangeTimeoutSeconds); handlers run inside the wait never
// move the deadline. Returns the body; the empty body, with an empty header text, on any
// failure or time-out. `header_text`, when given, receives the raw response header text, and
// `answer` the final answer's status and Retry-After (also when the header text is too long to
// be captured; nothing after a failure or time-out).
std::string FetchWithTimeout(EventPump& pump, const Clock& clock, const ExchangeRequest& request,
                             std::int32_t timeout_seconds = 0, Text* header_text = nullptr,
                             ExchangeAnswer* answer = nullptr);

// The status and Retry-After of a raw response head (status line and header lines).
ExchangeAnswer AnswerOfHead(std::string_view head);

// Workers still busy with an exchange, cancelled ones included. (Their threads are kept a
// while after for the next exchange; an idle thread holds nothing of the last one.)
int RunningHttpWorkers();
// Waits until no worker is busy, at most `limit`; false when some still are.
bool WaitForHttpWorkers(std::chrono::milliseconds limit);

}  // namespace vellora
