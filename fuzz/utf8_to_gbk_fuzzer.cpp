// UTF-8 to GBK, as every page body and every UTF-8 INI file is read: any bytes convert, a page
// is the prefix in front of its first NUL, and what came out converts back to itself (GBK ->
// UTF-8 -> GBK), so no character GBK holds is turned into another on the way.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/codepage.h"
#include "search/codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora;
  const std::string_view utf8(reinterpret_cast<const char*>(data), size);
  const std::string gbk = GbkFromUtf8(utf8);
  FUZZ_CHECK(gbk.size() <= 2 * utf8.size());
  FUZZ_CHECK(GbkFromUtf8(Utf8FromGbk(gbk)) == gbk);
  FUZZ_CHECK(GbkFromUtf16(Utf16FromGbk(gbk)) == gbk);

  const Text page = Utf8ToAnsi(utf8);
  FUZZ_CHECK(page.Bytes().find('\0') == std::string::npos);
  FUZZ_CHECK(gbk.starts_with(page.Bytes()));
  FUZZ_CHECK(page.Size() == gbk.size() || gbk[page.Size()] == '\0');
  return 0;
}
