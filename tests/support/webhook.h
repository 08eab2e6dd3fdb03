#pragma once

// A webhook of a test's own on 127.0.0.1: Apprise's json:// posts land here, and the test reads
// what arrived. Also the JSON text Apprise writes for a string, to look for in a post.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/http_server.h"

namespace vellora::testing {

class Webhook {
 public:
  struct Post {
    std::string path;
    std::string authorization;
    std::string body;
    std::chrono::steady_clock::time_point at;
  };

  Webhook() {
    server_.Routes().Post(".*", [this](const httplib::Request& request, httplib::Response&) {
      {
        const std::lock_guard lock(mutex_);
        posts_.push_back({request.path, request.get_header_value("Authorization"), request.body,
                          std::chrono::steady_clock::now()});
      }
      arrived_.notify_all();
    });
    server_.Start();
  }

  // "json://" + user part + "127.0.0.1:port" + path.
  std::string Address(const std::string& path, const std::string& user = {}) const {
    return "json://" + user + "127.0.0.1:" + std::to_string(server_.Port()) + path;
  }

  bool WaitForPosts(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return posts_.size() >= count; });
  }

  std::vector<Post> Posts() const {
    const std::lock_guard lock(mutex_);
    return posts_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Post> posts_;
  // Last, so it stops serving before what its handler reads goes.
  HttpServer server_;
};

// A UTF-8 string as Python's json module writes it by default: ASCII only, every other
// character as \uXXXX (pairs above the basic plane), and '"', '\\' and control characters
// escaped.
inline std::string PythonJsonString(const std::string& utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto unit = [](std::string& out, unsigned value) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
  };
  std::string out = "\"";
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    unsigned code = byte;
    int length = 1;
    if (byte >= 0xF0) {
      code = byte & 0x07;
      length = 4;
    } else if (byte >= 0xE0) {
      code = byte & 0x0F;
      length = 3;
    } else if (byte >= 0xC0) {
      code = byte & 0x1F;
      length = 2;
    }
    for (int k = 1; k < length && i + k < utf8.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += static_cast<std::size_t>(length);
    if (code == '"' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code == '\t') {
      out += "\\t";
    } else if (code < 0x20 || (code >= 0x7F && code < 0x10000)) {
      unit(out, code);
    } else if (code >= 0x10000) {
      code -= 0x10000;
      unit(out, 0xD800 + (code >> 10));
      unit(out, 0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char>(code);
    }
  }
  return out + "\"";
}

}  // namespace vellora::testing
