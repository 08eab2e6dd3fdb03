/*
 * Keeps a mutex-guarded, in-memory list of cookies in order of first setting, and saves those with
 * an expiry to a Netscape-format file. SetCookie parses Set-Cookie-style data through ParseCookie
 * and then replaces, removes or appends an entry under per-domain and total caps. The file is
 * rewritten whole only when a cookie with an expiry changed. LoadLocked reads the file at
 * construction and on Reopen. A file it cannot recognise is marked, so the next save renames it
 * aside instead of overwriting it.
 */
#include "platform/cookie_store.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <limits>
#include <string>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/safe_file.h"
#include "platform/url.h"

namespace vellora {
namespace {

constexpr std::string_view kFileHeader =
    "# Netscape HTTP Cookie File\n"
    "# Vellora's cookies that have an expiry; session cookies are never written here.\n";

bool IsIpAddress(std::string_view host) {
  // A host of digits and dots only, including the empty one, counts as an address and never
  // matches as a subdomain.
  return host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// The path a cookie gets when it names none: the request path up to its last "/".
std::string DefaultPath(std::string_view url_path) {
  // "/a/b/c" gives "/a/b", "/a" gives "/" because its last slash is at 0, and "" or "a" gives "/".
  if (url_path.empty() || url_path.front() != '/') return "/";
  const auto last = url_path.rfind('/');
  return last == 0 ? "/" : std::string(url_path.substr(0, last));
}

bool DomainMatches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return !IsIpAddress(host) && host.size() > domain.size() &&
         host.substr(host.size() - domain.size()) == domain &&
         host[host.size() - domain.size() - 1] == '.';
}

bool SameCookie(const Cookie& a, const Cookie& b) {
  // Value and expiry are not compared; two cookies differing only in those replace one another.
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

bool Expired(const Cookie& cookie, std::time_t now) {
  // An expires of 0 marks a session cookie, which never expires here. Parsing uses 1 for "already
  // expired", since that is always at or before now.
  return cookie.expires != 0 && cookie.expires <= now;
}

// A cookie as a server's Set-Cookie header would give it; nothing when it must be refused.
std::optional<Cookie> ParseCookie(const Url& url, std::string_view name, std::string_view data,
                                  std::time_t now) {
  if (name.size() + data.size() > CookieStore::kMaxCookieBytes) return {};
  // Without a ';' the value is all of data and no attributes remain. Otherwise each attribute
  // keeps its leading ';', which the loop strips.
  std::string_view value = data.substr(0, data.find(';'));
  std::string_view attributes = data.substr(value.size());
  if (TrimAscii(name).empty()) {
    // With no name given, "sid=42; path=/" gives the name "sid" and the value "42"; data with no
    // '=' is refused.
    const auto equals = value.find('=');
    if (equals == std::string_view::npos) return {};
    name = value.substr(0, equals);
    value = value.substr(equals + 1);
  }
  name = TrimAscii(name);
  value = TrimAscii(value);
  if (name.empty() || HasControlByte(name) || name.find_first_of("=;,") != std::string_view::npos ||
      HasControlByte(value)) {
    return {};
  }

  Cookie cookie;
  cookie.domain = url.host;
  // A host-only cookie on the default path unless a Domain or Path attribute changes it.
  cookie.path = DefaultPath(url.path);
  cookie.name = std::string(name);
  cookie.value = std::string(value);
  bool has_max_age = false;
  while (!attributes.empty()) {
    attributes.remove_prefix(1);  // the ';'
    const std::string_view attribute = attributes.substr(0, attributes.find(';'));
    attributes.remove_prefix(attribute.size());
    const auto equals = attribute.find('=');
    // An attribute without '=' gets an empty argument, which is how "secure" is read. Keys are
    // compared after lowering, so "Max-Age" and "max-age" are alike.
    const std::string key = LowerAscii(TrimAscii(attribute.substr(0, equals)));
    const std::string_view argument = equals == std::string_view::npos
                                          ? std::string_view()
                                          : TrimAscii(attribute.substr(equals + 1));
    // A control byte in any argument refuses the whole cookie, not just that attribute.
    if (HasControlByte(argument)) return {};
    if (key == "path") {
      if (!argument.empty() && argument.front() == '/') cookie.path = std::string(argument);
    } else if (key == "domain") {
      std::string domain = LowerAscii(argument);
      // "Domain=" and "Domain=." are ignored, leaving the host-only default.
      if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
      if (domain.empty()) continue;
      // A domain that does not cover the request host refuses the cookie rather than falling back
      // to the host.
      if (!DomainMatches(url.host, domain)) return {};
      // A bare top-level name would hand the cookie to every site under it.
      if (domain != url.host && domain.find('.') == std::string::npos) return {};
      cookie.domain = domain;
      cookie.include_subdomains = !IsIpAddress(domain);
    } else if (key == "max-age") {
      long long seconds = 0;
      const auto [end, error] =
          std::from_chars(argument.data(), argument.data() + argument.size(), seconds);
      // An out-of-range number still counts: negative means expired, and positive is capped. Text
      // that is not a whole number is skipped and leaves any earlier expiry. "Max-Age=0" gives 1
      // (expired), and "Max-Age=3600" gives now+3600.
      if (error == std::errc::result_out_of_range) {
        seconds = argument.starts_with('-') ? -1 : std::numeric_limits<int>::max();
      } else if (error != std::errc() || end != argument.data() + argument.size()) {
        continue;
      }
      has_max_age = true;
      cookie.expires = seconds <= 0 ? 1
                                    : now + static_cast<std::time_t>(std::min<long long>(
                                                seconds, std::numeric_limits<int>::max()));
    } else if (key == "expires" && !has_max_age) {
      const std::string date(argument);
      const std::time_t when = curl_getdate(date.c_str(), nullptr);
      // curl_getdate gives -1 for a date it cannot read, which leaves the expiry as it was. A
      // result at or before the epoch maps to 1, so it reads as expired and not as a session
      // cookie.
      if (when != -1) cookie.expires = when <= 0 ? 1 : when;
    } else if (key == "secure") {
      cookie.secure = true;
    }
  }
  return cookie;
}

}  // namespace

std::string NetscapeLine(const Cookie& cookie) {
  std::string line;
  // A subdomain cookie is written as ".a.cn\tTRUE\t/\tFALSE\t1700000000\tsid\t42";
  // ParseNetscapeLine strips that dot again.
  if (cookie.include_subdomains) line += '.';
  line += cookie.domain;
  line += cookie.include_subdomains ? "\tTRUE\t" : "\tFALSE\t";
  line += cookie.path;
  line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
  line += std::to_string(static_cast<long long>(cookie.expires));
  line += '\t';
  line += cookie.name;
  line += '\t';
  line += cookie.value;
  return line;
}

std::optional<Cookie> ParseNetscapeLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // HttpOnly lines are read as ordinary cookies; the flag itself is not kept.
  if (line.starts_with("#HttpOnly_")) line.remove_prefix(10);
  if (line.empty() || line.front() == '#') return {};
  std::vector<std::string_view> fields;
  while (fields.size() < 6) {
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) return {};
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  // The first six tabs split the fields, and everything after the sixth, tabs included, becomes
  // the value.
  fields.push_back(line);
  Cookie cookie;
  std::string_view domain = fields[0];
  if (domain.starts_with('.')) domain.remove_prefix(1);
  cookie.domain = LowerAscii(domain);
  // Only the exact text "TRUE" counts as true; "true" reads as false.
  cookie.include_subdomains = fields[1] == "TRUE";
  cookie.path = std::string(fields[2]);
  cookie.secure = fields[3] == "TRUE";
  long long expires = 0;
  const auto [end, error] =
      std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), expires);
  // The expiry must be a whole non-negative decimal number; 0 passes here and is filtered by the
  // caller.
  if (error != std::errc() || end != fields[4].data() + fields[4].size() || expires < 0) {
    return {};
  }
  cookie.expires = static_cast<std::time_t>(expires);
  cookie.name = std::string(fields[5]);
  cookie.value = std::string(fields[6]);
  // The domain of every cookie a server can set is a host name; "..x" would not even write back
  // as itself.
  if (!IsHostName(cookie.domain) || !cookie.path.starts_with('/') || HasControlByte(cookie.path) ||
      cookie.name.empty() || HasControlByte(cookie.name) || HasControlByte(cookie.value)) {
    return {};
  }
  return cookie;
}

// Loads without taking the lock, because the object is not yet reachable by other threads.
CookieStore::CookieStore(std::filesystem::path file) : file_(std::move(file)) { LoadLocked(); }

CookieStore& CookieStore::Process() {
  // Created on first use, with thread-safe initialisation as for any function-local static, and
  // never deleted.
  static CookieStore* const store = new CookieStore(RunDirectory() / "cookies.dat");
  return *store;
}

void CookieStore::Reopen(std::filesystem::path file) {
  std::lock_guard lock(mutex_);
  file_ = std::move(file);
  // Cookies held only in memory, session ones included, are lost on reopen.
  cookies_.clear();
  LoadLocked();
}

void CookieStore::LoadLocked() {
  // Runs before reading, so a leftover temporary never hides or shadows the real file.
  RemoveStaleTemporaries(file_);  // left by saves that a kill cut short
  unreadable_ = false;
  std::error_code error;
  const std::optional<std::string> bytes = ReadWholeFile(file_, error, kMaxFileBytes);
  if (!bytes) {
    // A missing file is a first start; anything else may be cookies we cannot read right now.
    unreadable_ = error != std::errc::no_such_file_or_directory;
    return;
  }
  const std::time_t now = std::time(nullptr);
  std::string_view rest = *bytes;
  // Ours starts with the Netscape header, as does curl's; a file without one and without a
  // single cookie line is someone else's.
  bool cookie_file = rest.empty() || rest.starts_with("# Netscape HTTP Cookie File") ||
                     rest.starts_with("# HTTP Cookie File");
  // Stops reading once kMaxCookies are kept; later lines are dropped and disappear at the next
  // save.
  while (!rest.empty() && cookies_.size() < kMaxCookies) {
    // The last line may lack a newline; npos is clamped to the size so it is still read.
    const auto end = std::min(rest.find('\n'), rest.size());
    std::optional<Cookie> cookie = ParseNetscapeLine(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    cookie_file = cookie_file || cookie.has_value();
    // Only cookies with an expiry belong in the file; anything else there is not ours.
    if (!cookie || cookie->expires == 0 || Expired(*cookie, now)) continue;
    const auto same = std::find_if(cookies_.begin(), cookies_.end(),
                                   [&](const Cookie& c) { return SameCookie(c, *cookie); });
    // A later line for the same cookie replaces the earlier one in its place.
    if (same != cookies_.end()) {
      *same = std::move(*cookie);
    } else {
      cookies_.push_back(std::move(*cookie));
    }
  }
  // A recognised file clears the flag set before the loop.
  unreadable_ = !cookie_file;
}

std::error_code CookieStore::KeepUnreadableAsideLocked() const {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::filesystem::path aside = file_;
  aside += std::string(".unreadable-") + stamp;
  // Never over an earlier one kept in the same second.
  for (int n = 2;
       std::filesystem::symlink_status(aside).type() != std::filesystem::file_type::not_found;
       ++n) {
    if (n > 100) return std::make_error_code(std::errc::file_exists);
    aside = file_;
    aside += std::string(".unreadable-") + stamp + "-" + std::to_string(n);
  }
  std::error_code error;
  std::filesystem::rename(file_, aside, error);
  if (error == std::errc::no_such_file_or_directory) error.clear();  // gone meanwhile
  return error;
}

std::error_code CookieStore::SaveLocked() const {
  if (unreadable_) {
    // If moving the file aside fails, nothing is written and unreadable_ stays set, so the next
    // save tries again.
    if (const std::error_code error = KeepUnreadableAsideLocked()) return error;
    unreadable_ = false;
  }
  std::string bytes(kFileHeader);
  const std::time_t now = std::time(nullptr);
  for (const Cookie& cookie : cookies_) {
    // Session and expired cookies are left out. The whole file is rewritten with owner-only
    // permissions.
    if (cookie.expires == 0 || Expired(cookie, now)) continue;
    bytes += NetscapeLine(cookie);
    bytes += '\n';
  }
  return WriteFileAtomically(file_, bytes, LinkPolicy::kFollow, 0600);
}

void CookieStore::DropExpiredLocked(std::time_t now) {
  std::erase_if(cookies_, [now](const Cookie& cookie) { return Expired(cookie, now); });
}

std::error_code CookieStore::SetCookie(const Text& url, const Text& name, const Text& data) {
  const std::time_t now = std::time(nullptr);
  const std::optional<Url> parts = ParseUrl(url.Bytes());
  // Parsing happens before the lock is taken. A URL that does not parse and a refused cookie both
  // give invalid_argument.
  std::optional<Cookie> cookie =
      parts ? ParseCookie(*parts, name.Bytes(), data.Bytes(), now) : std::nullopt;
  if (!cookie) return std::make_error_code(std::errc::invalid_argument);

  std::lock_guard lock(mutex_);
  // Tracks whether the file's contents could change: the new cookie has an expiry, or a cookie it
  // replaces or evicts had one. Changes to session cookies alone skip the save.
  bool persistent_change = cookie->expires != 0;
  const auto same = std::find_if(cookies_.begin(), cookies_.end(),
                                 [&](const Cookie& c) { return SameCookie(c, *cookie); });
  if (same != cookies_.end()) {
    persistent_change = persistent_change || same->expires != 0;
    // An expired setting, such as Max-Age=0, deletes the stored cookie of the same identity.
    if (Expired(*cookie, now)) {
      cookies_.erase(same);
    } else {
      *same = std::move(*cookie);  // keeps its place: the order is that of first setting
    }
  } else if (!Expired(*cookie, now)) {
    // Expired cookies go first, so they do not take slots in the caps below.
    DropExpiredLocked(now);
    const auto same_domain = [&](const Cookie& c) { return c.domain == cookie->domain; };
    if (static_cast<std::size_t>(std::count_if(cookies_.begin(), cookies_.end(), same_domain)) >=
        kMaxCookiesPerDomain) {
      // The first match is the domain's oldest, because the list keeps the order of first setting.
      const auto oldest = std::find_if(cookies_.begin(), cookies_.end(), same_domain);
      persistent_change = persistent_change || oldest->expires != 0;
      cookies_.erase(oldest);
    }
    if (cookies_.size() >= kMaxCookies) {
      persistent_change = persistent_change || cookies_.front().expires != 0;
      // The total cap evicts the oldest cookie of any domain.
      cookies_.erase(cookies_.begin());
    }
    cookies_.push_back(std::move(*cookie));
  } else {
    // A new cookie that is already expired changes nothing.
    persistent_change = false;  // removing a cookie that is not there
  }
  return persistent_change ? SaveLocked() : std::error_code();
}

std::vector<Cookie> CookieStore::Cookies() const {
  const std::time_t now = std::time(nullptr);
  std::lock_guard lock(mutex_);
  std::vector<Cookie> live;
  for (const Cookie& cookie : cookies_) {
    // Copies are returned, so callers never hold references into the locked list.
    if (!Expired(cookie, now)) live.push_back(cookie);
  }
  return live;
}

std::vector<std::string> CookieStore::NetscapeLines() const {
  std::vector<std::string> lines;
  // Unlike the saved file, this includes session cookies, written with an expiry of 0.
  for (const Cookie& cookie : Cookies()) lines.push_back(NetscapeLine(cookie));
  return lines;
}

}  // namespace vellora
