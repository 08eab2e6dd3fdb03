/*
 * Creates a uniquely named directory with mkdtemp and removes it recursively on destruction,
 * ignoring errors; the helpers write and read whole files as raw bytes.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vellora::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vellora-test-XXXXXX").string();
  // mkdtemp fills in the trailing XXXXXX in place, which is why the pattern is a mutable string
  // rather than a path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file leaves the stream failed, so both iterators meet at once and the result is
  // empty.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteScript(const std::filesystem::path& path, std::string_view body) {
  WriteBytes(path, "#!/bin/sh\n" + std::string(body));
  // owner_all replaces every permission bit: only the owner may read, write and run the script.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace vellora::testing
