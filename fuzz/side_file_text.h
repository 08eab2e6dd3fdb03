#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text.h"

namespace vellora::fuzz {

// An input as ReadSideFile hands a side file's body on: GBK as it stands, cut at its first zero.
inline Text SideFileText(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bytes.resize(std::min(bytes.size(), bytes.find('\0')));
  return Text::FromGbk(std::move(bytes));
}

}  // namespace vellora::fuzz
