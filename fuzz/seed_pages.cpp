// Writes the sample site's pages and side files into a seed corpus: fuzz_seed_pages fuzz/corpus
// (each page into the folder of the target that reads it).

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "flights.h"
#include "pages.h"

namespace {

namespace site = vellora::sample_site;

bool Write(const std::filesystem::path& dir, std::string_view name, const std::string& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path corpus = argv[1];
  // A fixed clock, so the fares (and the seeds) are the same on every run.
  const std::chrono::system_clock::time_point now{std::chrono::seconds(1357866303)};
  const auto page = [&](int flights, int page_number, const site::RouteSettings& settings = {}) {
    const site::SearchRequest request{"北京", "上海", "20130120", page_number};
    return site::RenderResultPage(
        request, site::FlightsFor(request.begin, request.end, request.date, now, flights),
        settings);
  };
  site::RouteSettings odd_total;
  odd_total.total_text = " 3.7页 ";

  const std::filesystem::path pages = corpus / "result_page";
  bool ok = Write(pages, "three_flights.html", page(3, 1)) &&
            Write(pages, "first_of_twelve.html", page(60, 1)) &&
            Write(pages, "second_of_twelve.html", page(60, 2)) &&
            Write(pages, "malformed.html", site::MalformPage(page(7, 1))) &&
            Write(pages, "expired.html", site::RenderExpiredPage()) &&
            Write(pages, "no_flights.html", page(0, 1)) &&
            Write(pages, "odd_total.html", page(3, 1, odd_total)) &&
            Write(corpus / "notice", "note.txt", site::NoteFile("12:00")) &&
            Write(corpus / "link_file", "link.txt", site::LinkFile("127.0.0.1:8080")) &&
            Write(corpus / "counter_page", "count.js", site::CounterPage(36, 12872)) &&
            // The codecs get a UTF-8 page and the publisher's GBK files.
            Write(corpus / "utf8_to_gbk", "three_flights.html", page(3, 1)) &&
            Write(corpus / "gbk_to_utf8", "note.txt", site::NoteFile("12:00")) &&
            Write(corpus / "gbk_to_utf8", "link.txt", site::LinkFile("127.0.0.1:8080"));
  if (!ok) {
    std::fprintf(stderr, "cannot write the seeds under %s\n", corpus.c_str());
    return 1;
  }
  return 0;
}
