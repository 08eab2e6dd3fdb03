#include "platform/internet.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ascii.h"
#include "platform/url.h"

namespace vellora {
namespace {

constexpr long kMaxRedirects = 10;
// Beyond this a response head is only counted, not kept: it is far past any use.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// Redirects, authentication and interim answers stay well below this; past it, each new head
// takes the place of the last one kept, so the final head is always there.
constexpr std::size_t kMaxHeads = 32;
// How long one wait for the socket may last before the loop looks around again; a Close
// wakes it at once.
constexpr int kPollMilliseconds = 1000;

// libcurl refuses blanks in a URL; bytes of GBK text pass as they are.
std::string EscapeBlanks(std::string_view path) {
  std::string escaped;
  for (const char c : path) {
    if (c == ' ') {
      escaped += "%20";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Lines that end with CR LF and hold no other control byte: a stray line break would start a
// header line of someone else's choosing.
bool AreHeaderLines(std::string_view headers) {
  while (!headers.empty()) {
    const std::size_t end = headers.find("\r\n");
    if (HasControlByte(headers.substr(0, end))) return false;
    if (end == std::string_view::npos) break;
    headers.remove_prefix(end + 2);
  }
  return true;
}

void InitCurlOnce() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

// Each transfer gets a copy of the store: libcurl then sends what applies, also after a
// redirect, while cookies that responses set never reach the store behind our back.
void LoadCookies(CURL* easy, const CookieStore& store) {
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  const std::vector<std::string> lines = store.NetscapeLines();
  // Newest first: among cookies of one path libcurl sends the last loaded first, and the
  // oldest cookie should go first.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, line->c_str());
  }
}

std::string StripLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return std::string(line);
}

// What goes on the wire beside the URL holds no control byte but the CR LF ending a header line.
bool IsSafeToSend(const Text& headers, const InternetConnection& connection) {
  const InternetSession& session = connection.Session();
  return AreHeaderLines(headers.Bytes()) && !HasControlByte(session.Agent().Bytes()) &&
         !HasControlByte(session.Proxy().Bytes()) &&
         !HasControlByte(connection.UserName().Bytes()) &&
         !HasControlByte(connection.Password().Bytes());
}

// Where the request goes and by which way: URL, HTTP version, protocols, redirects, the server's
// certificate and the proxy.
void SetDestination(CURL* easy, const std::string& url, HttpVersion version,
                    const InternetSession& session) {
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                   static_cast<long>(version == HttpVersion::k1_0 ? CURL_HTTP_VERSION_1_0
                                                                  : CURL_HTTP_VERSION_1_1));
  // A proxy serves HTTP only: through one, neither the request nor a redirect goes to https.
  const char* const protocols = session.Proxy().Empty() ? "http,https" : "http";
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!session.CaFile().empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, session.CaFile().c_str());
  }
  // An empty proxy also keeps the environment's proxy variables out.
  curl_easy_setopt(easy, CURLOPT_PROXY, session.Proxy().Bytes().c_str());
  curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
}

// When the transfer gives up, and who the request says it comes from.
void SetLimitsAndIdentity(CURL* easy, std::chrono::seconds stall_limit,
                          std::chrono::seconds time_limit, const InternetConnection& connection) {
  if (stall_limit.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall_limit.count()));
  }
  if (time_limit.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(time_limit.count()));
  }
  const Text& agent = connection.Session().Agent();
  if (!agent.Empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.Bytes().c_str());
  if (!connection.UserName().Empty()) {
    curl_easy_setopt(easy, CURLOPT_USERNAME, connection.UserName().Bytes().c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, connection.Password().Bytes().c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
  }
}

// The first line of `rest`, taken off it with the line breaks after it.
std::string TakeLine(std::string_view& rest) {
  const std::size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
  std::string line(rest.substr(0, end));
  rest.remove_prefix(end);
  while (!rest.empty() && (rest.front() == '\r' || rest.front() == '\n')) rest.remove_prefix(1);
  return line;
}

// The caller's header lines as libcurl takes them, and the entries that keep libcurl's own lines
// away.
curl_slist* HeaderList(std::string_view headers, std::string_view body) {
  curl_slist* list = nullptr;
  bool has_content_length = false;
  while (!headers.empty()) {
    const std::string line = TakeLine(headers);
    // libcurl writes the length itself, always right, and leaves it out when a redirect turns
    // the request into a GET: a stale length there would make the server wait for a body.
    if (StartsWithNoCase(line, "Content-Length:")) {
      has_content_length = true;
      continue;
    }
    if (!line.empty()) list = curl_slist_append(list, line.c_str());
  }
  // An entry without a value keeps libcurl's own line of that name away; a caller's line of
  // the same name still goes out.
  std::vector<const char*> removals = {"Expect:", "Content-Type:"};
  if (!has_content_length || body.empty()) removals.push_back("Content-Length:");
  for (const char* removal : removals) list = curl_slist_append(list, removal);
  return list;
}

void SetVerb(CURL* easy, const std::string& verb, std::string_view body) {
  if (verb == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (verb == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.data());
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
    if (!body.empty()) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.data());
    }
  }
}

}  // namespace

struct InternetRequest::Curl {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  bool added = false;

  ~Curl() {
    if (added) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
  }
};

InternetSession::InternetSession(Text agent, Text proxy, CookieStore& cookies)
    : agent_(std::move(agent)), proxy_(std::move(proxy)), cookies_(cookies) {}

InternetConnection::InternetConnection(const InternetSession& session, Text host, int port,
                                       Text user_name, Text password, UrlScheme scheme)
    : session_(session),
      host_(std::move(host)),
      port_(port),
      user_name_(std::move(user_name)),
      password_(std::move(password)),
      scheme_(scheme) {}

InternetRequest::InternetRequest(const InternetConnection& connection, Text verb, const Text& path,
                                 HttpVersion version)
    : verb_(std::move(verb)),
      version_(version),
      connection_(connection),
      curl_(std::make_unique<Curl>()) {
  InitCurlOnce();
  curl_->easy = curl_easy_init();
  curl_->multi = curl_multi_init();
  const std::string& host = connection.Host().Bytes();
  if (curl_->easy == nullptr || curl_->multi == nullptr || !IsHostName(host) ||
      connection.Port() < 1 || connection.Port() > 65535 || verb_.Empty() ||
      HasControlByte(verb_.Bytes()) || HasControlByte(path.Bytes())) {
    failed_ = true;
    return;
  }
  url_ = std::string(SchemeName(connection.Scheme())) + "://" + host + ":" +
         std::to_string(connection.Port()) +
         EscapeBlanks(path.Empty() ? std::string("/") : path.Bytes());
}

InternetRequest::~InternetRequest() = default;

bool InternetRequest::Send(const Text& headers, std::string_view body) {
  if (sent_ || failed_ || closed_ || !IsSafeToSend(headers, connection_)) {
    failed_ = true;
    return false;
  }
  sent_ = true;
  CURL* const easy = curl_->easy;
  const InternetSession& session = connection_.Session();
  SetDestination(easy, url_, version_, session);
  SetLimitsAndIdentity(easy, stall_limit_, time_limit_, connection_);
  curl_->headers = HeaderList(headers.Bytes(), body);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, curl_->headers);
  SetVerb(easy, verb_.Bytes(), body);

  LoadCookies(easy, session.Cookies());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &InternetRequest::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &InternetRequest::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);

  if (curl_multi_add_handle(curl_->multi, easy) != CURLM_OK) {
    failed_ = true;
    return false;
  }
  curl_->added = true;
  return Drive([this] { return body_started_; });
}

std::optional<std::size_t> InternetRequest::Read(char* block, std::size_t size) {
  if (!sent_ || failed_ || closed_) return std::nullopt;
  if (pending_offset_ == pending_.size()) {
    pending_.clear();
    pending_offset_ = 0;
    if (!Drive([this] { return !pending_.empty(); })) return std::nullopt;
  }
  const std::size_t count = std::min(size, pending_.size() - pending_offset_);
  std::memcpy(block, pending_.data() + pending_offset_, count);
  pending_offset_ += count;
  return count;
}

Text InternetRequest::RawHeaders() const {
  return heads_.empty() ? Text() : Text::FromGbk(heads_.back().text);
}

void InternetRequest::Close() {
  closed_ = true;
  // Thread-safe in libcurl; the multi handle lives as long as this object.
  if (curl_->multi != nullptr) curl_multi_wakeup(curl_->multi);
}

template <typename Ready>
bool InternetRequest::Drive(Ready ready) {
  while (!failed_) {
    if (closed_) {
      failed_ = true;
      break;
    }
    if (ready() || done_) break;
    int running = 0;
    if (curl_multi_perform(curl_->multi, &running) != CURLM_OK) {
      failed_ = true;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(curl_->multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      done_ = true;
      if (message->data.result != CURLE_OK) failed_ = true;
    }
    if (failed_ || ready() || done_) break;
    if (curl_multi_poll(curl_->multi, nullptr, 0, kPollMilliseconds, nullptr) != CURLM_OK) {
      failed_ = true;
    }
  }
  if (closed_) failed_ = true;
  return !failed_;
}

std::size_t InternetRequest::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* request = static_cast<InternetRequest*>(self);
  if (request->closed_) return 0;  // ends the transfer
  request->body_started_ = true;
  request->pending_.append(data, size * count);
  return size * count;
}

std::size_t InternetRequest::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* request = static_cast<InternetRequest*>(self);
  const std::string line = StripLineEnd(std::string_view(data, size * count));
  std::string& head = request->head_;
  if (line.starts_with("HTTP/")) {
    // Each response of a redirect chain (and each interim 1xx) starts over, and libcurl has
    // moved its URL to the one that answers by now.
    head.clear();
    char* url = nullptr;
    curl_easy_getinfo(request->curl_->easy, CURLINFO_EFFECTIVE_URL, &url);
    request->head_url_ = url != nullptr ? url : "";
  }
  if (line.empty()) {
    if (head.starts_with("HTTP/")) {
      std::vector<ResponseHead>& heads = request->heads_;
      if (heads.size() == kMaxHeads) heads.pop_back();
      heads.push_back({request->head_url_, head});
    }
    head.clear();
  } else if (head.size() + line.size() + 2 <= kMaxHeadBytes) {
    head += line;
    head += "\r\n";
  } else {
    head.append(line, 0, kMaxHeadBytes - std::min(head.size(), kMaxHeadBytes));
  }
  return size * count;
}

}  // namespace vellora
