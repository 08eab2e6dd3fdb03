/*
 * Turns the bytes of a request head into a LoggedRequest (method, path, version, and headers in
 * the order and case they arrived) and writes each one as a JSON line to an optional file, keeping
 * a copy in memory when keep_ is set. One mutex guards the file and the kept entries, so OpenFile,
 * Add, Entries and Clear may be called from the server's worker threads at the same time.
 */
#include "request_log.h"

#include <cerrno>
#include <cstring>

#include "pages.h"
#include "platform/ascii.h"

namespace vellora::sample_site {

// Header names are compared without regard to case, and the first match wins, so a repeated header
// yields its first value.
std::optional<std::string> LoggedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsNoCase(key, name)) return value;
  }
  return std::nullopt;
}

std::string JsonString(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
    } else if (const std::size_t n = c >= 0x80 ? Utf8SequenceLength(bytes, i) : 0; n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    }
  }
  out += '"';
  return out;
}

std::string LoggedRequest::ToJson() const {
  std::string json = "{\"method\":" + JsonString(method) + ",\"path\":" + JsonString(path) +
                     ",\"version\":" + JsonString(version) + ",\"headers\":[";
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i > 0) json += ',';
    json += '[' + JsonString(headers[i].first) + ',' + JsonString(headers[i].second) + ']';
  }
  json += "]}";
  return json;
}

// The request line needs two separate spaces. The method comes before the first, the version after
// the last, and the path is everything between. Header lines follow up to the first empty line. A
// line with no colon is kept as a name with an empty value.
std::optional<LoggedRequest> ParseRequestHead(std::string_view head) {
  std::size_t line_end = head.find('\n');
  std::string_view line = TrimAscii(head.substr(0, line_end), " \t\r");
  const std::size_t first_space = line.find(' ');
  const std::size_t last_space = line.rfind(' ');
  if (first_space == std::string_view::npos || last_space == first_space) return std::nullopt;
  LoggedRequest request;
  request.method = std::string(line.substr(0, first_space));
  request.path = std::string(line.substr(first_space + 1, last_space - first_space - 1));
  request.version = std::string(line.substr(last_space + 1));
  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 1;
    line_end = head.find('\n', start);
    line = head.substr(start, line_end == std::string_view::npos ? head.npos : line_end - start);
    // Both CR LF and bare LF line ends are accepted.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      request.headers.emplace_back(std::string(TrimAscii(line)), "");
    } else {
      request.headers.emplace_back(std::string(line.substr(0, colon)),
                                   std::string(TrimAscii(line.substr(colon + 1))));
    }
  }
  return request;
}

RequestLog::~RequestLog() {
  if (file_ != nullptr) std::fclose(file_);
}

// The new file is opened before the lock is taken and is truncated. A file opened earlier is
// closed and replaced.
std::optional<std::string> RequestLog::OpenFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return "cannot write " + path + ": " + std::strerror(errno);
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = file;
  return std::nullopt;
}

void RequestLog::Add(LoggedRequest request) {
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) {
    const std::string line = request.ToJson() + "\n";
    std::fwrite(line.data(), 1, line.size(), file_);
    // Flushed per line so a reader sees a request as soon as it has arrived.
    std::fflush(file_);
  }
  // Entries are kept only when keep_ is set, so a log that only writes a file does not grow in
  // memory.
  if (keep_) entries_.push_back(std::move(request));
}

// Returns a copy, so callers can read it while requests keep arriving.
std::vector<LoggedRequest> RequestLog::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void RequestLog::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace vellora::sample_site
