/*
 * Runs one HTTP exchange on a pooled worker thread while the calling thread keeps pumping events.
 * FetchWithTimeout writes the request as a record into a shared HttpExchange buffer, starts
 * HttpWorker and waits on the mutex-guarded done flag until the worker ends or the deadline
 * passes. The worker sends the request, streams the body back into the same buffer as a response
 * record and stores each head's cookies. ExchangeCancel holds the live request so a timed-out
 * waiter can close it.
 */
#include "search/exchange.h"

#include <functional>
#include <system_error>
#include <thread>

#include "platform/ascii.h"
#include "platform/cookie_store.h"
#include "platform/internet.h"
#include "platform/url.h"
#include "search/exchange_worker.h"
#include "search/worker_threads.h"

namespace vellora {

namespace {

// Ignores ASCII case and matches anywhere in the text, so a caller's "X-Accept: " line also counts
// as "Accept: ".
bool ContainsNoCase(const Text& text, std::string_view needle) {
  return FindText(LowerAscii(text), Text::FromGbk(LowerAscii(needle))) != -1;
}

// A value that holds nothing but blanks counts as absent.
Text BlankAsEmpty(const Text& text) { return RemoveBlanks(text).Empty() ? Text() : text; }

const Text kCrLf = Text::FromGbk("\r\n");

// The extra header lines with the lines every request carries, each added only when the
// caller's text does not already name it.
Text CompleteHeaders(Text headers, const Text& url) {
  if (!ContainsNoCase(headers, "Accept: ")) {
    headers += Text::FromGbk(
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
        "application/x-shockwave-flash, application/vnd.ms-excel, "
        "application/vnd.ms-powerpoint, application/msword, */*\r\n");
  }
  if (!ContainsNoCase(headers, "Referer: ")) {
    headers += Text::FromGbk("Referer: ") + url + kCrLf;
  }
  if (!ContainsNoCase(headers, "Accept-Language: ")) {
    headers += Text::FromGbk("Accept-Language: zh-cn\r\n");
  }
  return headers;
}

// A head too long for the header buffer is not captured, and gives no cookies either.
bool FitsHeaderBuffer(std::string_view head) { return head.size() < kExchangeHeaderBufferBytes; }

}  // namespace

// Only lines that start with the name count: "X-Set-Cookie: " must not yield a cookie "ookie: ...".
void StoreCookies(const Text& header_text, const Url& from) {
  // The trailing blank is part of the name, so "Set-Cookie:" with no blank after it yields no
  // cookie.
  static constexpr std::string_view kSetCookie = "Set-Cookie: ";
  if (!ContainsNoCase(header_text, kSetCookie)) return;
  const Text url = Text::FromGbk(from.Origin());
  for (const Text& line : SplitText(header_text, kCrLf)) {
    if (!StartsWithNoCase(line.Bytes(), kSetCookie)) continue;
    const Text rest = MidBytes(line, static_cast<std::int64_t>(kSetCookie.size()) + 1,
                               static_cast<std::int64_t>(line.Size()));
    const std::int64_t equals = FindText(rest, Text::FromGbk("="));
    // A line without "=" sets a cookie with an empty name whose value is all of the rest.
    if (equals == -1) {
      CookieStore::Process().SetCookie(url, Text(), rest);
    } else {
      // Only the first "=" divides name from value; later ones stay in the value.
      CookieStore::Process().SetCookie(
          url, LeftBytes(rest, equals - 1),
          MidBytes(rest, equals + 1, static_cast<std::int64_t>(rest.Size())));
    }
  }
}

namespace {

// What the waiting thread and the worker thread share.
struct WorkerState {
  HttpExchange exchange;
  // Guards done and pump, the fields both threads touch.
  std::mutex mutex;
  bool done = false;
  // The waiter's pump while it waits; the worker wakes it when it ends.
  EventPump* pump = nullptr;
};

}  // namespace

// The position never passes the end (Seek clamps, Truncate and AppendBytes reset it), so the
// replace stays in range. Example: "abcdef" at position 4 with value "XYZ" replaces two bytes,
// giving "abcdXYZ" with the position at 7.
void ExchangeBuffer::Put(std::string_view value) {
  bytes_.replace(position_, std::min(value.size(), bytes_.size() - position_), value);
  position_ += value.size();
}

// "ab\0c" is stored as "ab" and one zero, so ReadText stops at the text's own terminator.
void ExchangeBuffer::WriteText(const Text& text) {
  const std::string& bytes = text.Bytes();
  std::string value = bytes.substr(0, bytes.find('\0'));
  value += '\0';
  Put(value);
}

namespace {

// Low byte first: 300 (0x12C) is written as 2C 01 00 00.
void PutLength(char* at, std::size_t size) {
  const auto length = static_cast<std::uint32_t>(size);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
}

}  // namespace

void ExchangeBuffer::WriteBytes(std::string_view bytes) {
  std::string value(4, '\0');
  PutLength(value.data(), bytes.size());
  value.append(bytes);
  Put(value);
}

std::size_t ExchangeBuffer::BeginBytes() {
  const std::size_t start = position_;
  WriteBytes({});
  return start;
}

// Appends at the end whatever the position and recounts the prefix at `start`: with start 20 and
// 512 bytes appended to an empty sequence, the size is 536 and the length 536 - 20 - 4 = 512.
void ExchangeBuffer::AppendBytes(std::size_t start, std::string_view more) {
  bytes_.append(more);
  position_ = bytes_.size();
  PutLength(bytes_.data() + start, bytes_.size() - start - 4);
}

std::optional<Text> ExchangeBuffer::ReadText() {
  const std::size_t zero = bytes_.find('\0', position_);
  if (position_ >= bytes_.size() || zero == std::string::npos) return std::nullopt;
  Text text = Text::FromGbk(std::string_view(bytes_).substr(position_, zero - position_));
  position_ = zero + 1;
  return text;
}

std::optional<std::size_t> ExchangeBuffer::LengthAt(std::size_t offset) const {
  // Compared as remaining bytes rather than as offset + 4 + length, so a large length read from
  // the stream cannot overflow the sum.
  if (offset > bytes_.size() || bytes_.size() - offset < 4) return std::nullopt;
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) {
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[offset + i])) << (8 * i);
  }
  if (bytes_.size() - offset - 4 < length) return std::nullopt;
  return length;
}

std::optional<std::string> ExchangeBuffer::ReadBytes() {
  const std::optional<std::size_t> length = LengthAt(position_);
  if (!length) return std::nullopt;
  std::string bytes = bytes_.substr(position_ + 4, *length);
  position_ += 4 + *length;
  return bytes;
}

// Succeeds only when the sequence ends the stream; erasing everything before its bytes lets the
// body be moved out whole, and Truncate then resets the moved-from string and the position.
std::optional<std::string> ExchangeBuffer::TakeBytes() {
  const std::optional<std::size_t> length = LengthAt(position_);
  if (!length || position_ + 4 + *length != bytes_.size()) return std::nullopt;
  bytes_.erase(0, position_ + 4);
  std::string bytes = std::move(bytes_);
  Truncate();
  return bytes;
}

void ExchangeBuffer::Seek(std::size_t offset) { position_ = std::min(offset, bytes_.size()); }

void ExchangeBuffer::Truncate() {
  bytes_.clear();
  position_ = 0;
}

// ReadRequestRecord reads the seven texts in this same order.
void WriteRequestRecord(ExchangeBuffer& buffer, const ExchangeRequest& request) {
  buffer.Truncate();
  buffer.WriteText(Text::FromGbk(kRequestMarker));
  for (const Text* value : {&request.url, &request.verb, &request.proxy, &request.user_name,
                            &request.password, &request.extra_headers, &request.post_data}) {
    buffer.WriteText(*value);
  }
}

std::optional<ExchangeRequest> ReadRequestRecord(ExchangeBuffer& buffer) {
  buffer.Seek(0);
  const std::optional<Text> marker = buffer.ReadText();
  if (!marker || marker->Bytes() != kRequestMarker) return std::nullopt;
  ExchangeRequest request;
  for (Text* value : {&request.url, &request.verb, &request.proxy, &request.user_name,
                      &request.password, &request.extra_headers, &request.post_data}) {
    std::optional<Text> read = buffer.ReadText();
    if (!read) return std::nullopt;
    *value = std::move(*read);
  }
  return request;
}

void WriteResponseRecord(ExchangeBuffer& buffer, const ExchangeResponse& response) {
  buffer.Truncate();
  buffer.WriteText(Text::FromGbk(kResponseMarker));
  buffer.WriteText(response.header_text);
  buffer.WriteBytes(response.body);
}

namespace {

std::optional<ExchangeResponse> ReadResponse(ExchangeBuffer& buffer, bool take) {
  buffer.Seek(0);
  const std::optional<Text> marker = buffer.ReadText();
  if (!marker || marker->Bytes() != kResponseMarker) return std::nullopt;
  std::optional<Text> header_text = buffer.ReadText();
  if (!header_text) return std::nullopt;
  std::optional<std::string> body = take ? buffer.TakeBytes() : buffer.ReadBytes();
  if (!body) return std::nullopt;
  return ExchangeResponse{std::move(*header_text), std::move(*body)};
}

}  // namespace

std::optional<ExchangeResponse> ReadResponseRecord(ExchangeBuffer& buffer) {
  return ReadResponse(buffer, false);
}

std::optional<ExchangeResponse> TakeResponseRecord(ExchangeBuffer& buffer) {
  return ReadResponse(buffer, true);
}

void ExchangeCancel::Cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  // Close only signals and wakes the worker; the request is freed where it was made.
  if (request_) request_->Close();
}

bool ExchangeCancel::Cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool ExchangeCancel::Attach(std::shared_ptr<InternetRequest> request) {
  std::lock_guard lock(mutex_);
  // Checking the flag and storing the request under one lock leaves no gap for Cancel: either
  // Cancel finds request_ and closes it, or Attach finds cancelled_ and closes it here.
  if (cancelled_) {
    request->Close();
    return false;
  }
  request_ = std::move(request);
  return true;
}

// The request is moved out under the lock but released after it, so whatever teardown a last
// reference triggers does not block Cancel.
void ExchangeCancel::Detach() {
  std::shared_ptr<InternetRequest> request;
  {
    std::lock_guard lock(mutex_);
    request = std::move(request_);
  }
}

bool HttpWorker(HttpExchange& exchange) {
  ExchangeBuffer& buffer = exchange.buffer;
  const std::optional<ExchangeRequest> record = ReadRequestRecord(buffer);
  if (!record) return false;
  // Emptied once the request is read, so the response record is written from offset 0, where the
  // readers look for it.
  buffer.Truncate();

  const std::optional<Url> url = ParseUrl(record->url.Bytes());
  if (!url) return false;
  InternetSession session(Text::FromGbk(kExchangeAgent), TrimBlanks(BlankAsEmpty(record->proxy)));
  session.SetCaFile(exchange.ca_file);
  const InternetConnection connection(session, Text::FromGbk(url->host), url->port,
                                      BlankAsEmpty(record->user_name),
                                      BlankAsEmpty(record->password), url->scheme);
  const std::string& verb = record->verb.Bytes();
  const bool get = verb.empty() || EqualsNoCase(verb, "GET");
  const bool post = EqualsNoCase(verb, "POST");
  if (!get && !post) return false;  // nothing of it reaches the server
  const auto request = std::make_shared<InternetRequest>(
      connection, Text::FromGbk(get ? "GET" : "POST"), Text::FromGbk(url->Target()));
  // Attached until the exchange lets go of it (ExchangeCancel::Detach or its end), so the
  // connection can be torn down after the waiting thread has its response.
  if (!exchange.cancel.Attach(request)) return false;

  Text headers = CompleteHeaders(record->extra_headers, record->url);
  std::string_view body;
  // Content-Type and Content-Length are added only for a POST that carries data; a POST with empty
  // data goes without a body.
  if (post && !record->post_data.Empty()) {
    if (!ContainsNoCase(headers, "Content-Type: ")) {
      headers += Text::FromGbk("Content-Type: application/x-www-form-urlencoded\r\n");
    }
    headers += Text::FromGbk("Content-Length: ") +
               IntegerText(static_cast<std::int64_t>(record->post_data.Size())) + kCrLf;
    body = record->post_data.Bytes();
  }
  // Whether the head came is not asked: a failed send makes the first read fail. Once it has
  // returned, the head of the final response is complete.
  request->Send(headers, body);
  Text header_text = request->RawHeaders();
  // The answer is read from the full head before a too-long head is dropped, so status and
  // Retry-After survive it.
  exchange.answer = AnswerOfHead(header_text.Bytes());
  // A head of kExchangeHeaderBufferBytes (1024) bytes or more becomes empty: 1023 bytes are kept,
  // 1024 are not.
  if (!FitsHeaderBuffer(header_text.Bytes())) header_text = Text();

  // The body goes straight into the response record; a failure leaves the buffer empty.
  buffer.WriteText(Text::FromGbk(kResponseMarker));
  buffer.WriteText(header_text);
  const std::size_t body_start = buffer.BeginBytes();
  char block[512];
  for (;;) {
    const std::optional<std::size_t> count = request->Read(block, sizeof block);
    // The check precedes the append: with the 16,777,216-byte limit, 16,777,000 body bytes plus a
    // 512-byte read fail. A failed read fails as well.
    if (!count || buffer.Size() - body_start - 4 + count.value_or(0) > kMaxExchangeBodyBytes) {
      buffer.Truncate();
      return false;
    }
    if (*count == 0) break;
    buffer.AppendBytes(body_start, std::string_view(block, *count));
  }
  request->Close();

  // A cancelled exchange's response is discarded, and so are its cookies.
  if (exchange.cancel.Cancelled()) return true;
  // Every answer of a redirect chain counts on its own, under the host that gave it.
  for (const ResponseHead& head : request->ResponseHeads()) {
    // Heads whose address does not parse, or which are too long to capture, give no cookies.
    const std::optional<Url> from = ParseUrl(head.url);
    if (from && FitsHeaderBuffer(head.text)) StoreCookies(Text::FromGbk(head.text), *from);
  }
  return true;
}

// A malformed status line gives the empty answer (status 0). Among Retry-After lines, each one of
// at most 64 bytes replaces the value before it, so the last such line wins.
ExchangeAnswer AnswerOfHead(std::string_view head) {
  constexpr std::size_t kMaxRetryAfter = 64;
  ExchangeAnswer answer;
  std::size_t start = 0;
  bool first = true;
  while (start < head.size()) {
    const std::size_t end = std::min(head.find("\r\n", start), head.size());
    const std::string_view line = head.substr(start, end - start);
    start = end + 2;
    if (first) {
      first = false;
      // "HTTP/1.1 429 Too Many Requests": three digits after the first blank.
      const std::size_t blank = line.find(' ');
      if (line.rfind("HTTP/", 0) != 0 || blank == std::string_view::npos ||
          line.size() < blank + 4) {
        return {};
      }
      const std::optional<int> status = ParseDecimal(line.substr(blank + 1, 3), 999);
      // The three digits must end the line or be followed by a blank: "HTTP/1.1 200 OK" gives 200,
      // while "HTTP/1.1 2000" is rejected.
      if (!status || (line.size() > blank + 4 && line[blank + 4] != ' ')) return {};
      answer.status = *status;
      continue;
    }
    const std::size_t colon = line.find(':');
    // The name is everything before the first colon, compared without case but not trimmed, so
    // "Retry-After :" does not match.
    if (colon == std::string_view::npos || !EqualsNoCase(line.substr(0, colon), "Retry-After")) {
      continue;
    }
    const std::string_view value = TrimAscii(line.substr(colon + 1));
    if (value.size() <= kMaxRetryAfter) answer.retry_after = std::string(value);
  }
  return answer;
}

std::string FetchWithTimeout(EventPump& pump, const Clock& clock, const ExchangeRequest& request,
                             std::int32_t timeout_seconds, Text* header_text,
                             ExchangeAnswer* answer) {
  if (header_text != nullptr) *header_text = Text();
  if (answer != nullptr) *answer = {};
  // Owned jointly with the worker's lambda, so after a time-out the worker keeps its state alive
  // on its own.
  auto state = std::make_shared<WorkerState>();
  WriteRequestRecord(state->exchange.buffer, request);
  state->exchange.ca_file = request.ca_file;
  // A time-out below 1 s means none was given.
  const std::chrono::seconds timeout(timeout_seconds > 0 ? timeout_seconds
                                                         : kDefaultExchangeTimeoutSeconds);
  const auto deadline = clock.SteadyNow() + timeout;
  state->pump = &pump;

  const bool started = WorkerThreads::Get().Start([state] {
    HttpWorker(state->exchange);
    WorkerThreads::Get().LettingGo();  // before the waiter can start the next exchange
    {
      std::lock_guard lock(state->mutex);
      state->done = true;
      // Woken under the same lock with which the waiter clears pump, so the worker never wakes a
      // pump the waiter has left.
      if (state->pump != nullptr) state->pump->Wake();
    }
    state->exchange.cancel.Detach();  // the connection goes while the waiter reads the response
  });
  if (!started) return {};

  bool ended = false;
  for (;;) {
    {
      std::lock_guard lock(state->mutex);
      ended = state->done;
    }
    if (ended) break;
    const auto now = clock.SteadyNow();
    if (now >= deadline) break;
    pump.WaitForEvents(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    pump.ProcessPendingEvents();
  }
  {
    std::lock_guard lock(state->mutex);
    // After this the worker no longer touches the pump, which the caller may destroy once this
    // returns.
    state->pump = nullptr;
  }
  if (!ended) {
    // Closes the live request, or the one the worker attaches later, so the worker can end on the
    // shared state alone.
    state->exchange.cancel.Cancel();
    return {};
  }
  // When the worker wrote no response record the marker check fails and the empty body is
  // returned; done, set under the mutex, makes the worker's writes visible here.
  std::optional<ExchangeResponse> response = TakeResponseRecord(state->exchange.buffer);
  if (!response) return {};
  if (header_text != nullptr) *header_text = std::move(response->header_text);
  if (answer != nullptr) *answer = state->exchange.answer;
  return std::move(response->body);
}

int RunningHttpWorkers() { return WorkerThreads::Get().Busy(); }

bool WaitForHttpWorkers(std::chrono::milliseconds limit) {
  return WorkerThreads::Get().WaitUntilNoneBusy(limit);
}

}  // namespace vellora
