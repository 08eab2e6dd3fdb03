// The publisher's notice file, as the side panel reads it (taken as GBK, cut at a zero byte):
// without the marker the notice is the fallback; with it, the fallback or a piece of the file
// between stars that holds no star itself.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "side/side_files.h"
#include "side_file_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora;
  const Text body = fuzz::SideFileText(data, size);
  const Text notice = NoticeOfFile(body);
  if (FindText(body, "读取公告OK"_gbk) == -1) {
    FUZZ_CHECK(notice == FallbackNotice());
  } else if (notice != FallbackNotice()) {
    FUZZ_CHECK(body.Bytes().find(notice.Bytes()) != std::string::npos);
    FUZZ_CHECK(FindText(notice, Text::FromGbk("*")) == -1);
  }
  return 0;
}
