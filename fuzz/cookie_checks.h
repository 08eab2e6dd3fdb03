#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/cookie_store.h"

namespace vellora::fuzz {

// Addresses that cookies are set from: an IP, a deep host, a port, upper case, a path.
const std::vector<std::string>& CookieUrls();

// What must hold of a store whatever servers told it, set from `urls` only: within its caps, no
// cookie twice, each for the host it came from or a domain above it (never a bare top-level
// name), each as its Netscape line reads back; and the file holds exactly its cookies that
// have an expiry (those that will not expire within the next minute are compared).
void CheckCookieStore(const CookieStore& store, const std::vector<std::string>& urls);

}  // namespace vellora::fuzz
