/*
 * Gives the process one private scratch directory, made on the first call and deleted with its
 * contents at normal exit. Base picks its parent: a non-empty $VELLORA_FUZZ_SCRATCH, else /dev/shm
 * when that is a directory, else TempDirectory().
 */
#include "scratch_dir.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace vellora::fuzz {
namespace {

std::filesystem::path Base() {
  if (const char* scratch = std::getenv("VELLORA_FUZZ_SCRATCH"); scratch != nullptr && *scratch) {
    return scratch;
  }
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  return TempDirectory();
}

struct Scratch {
  Scratch() {
    std::string pattern = (Base() / "vellora-fuzz-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the new directory's path;
    // failure aborts.
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

}  // namespace

const std::filesystem::path& ScratchDirectory() {
  static const Scratch scratch;
  return scratch.path;
}

}  // namespace vellora::fuzz
