#pragma once

#include <filesystem>

namespace vellora::fuzz {

// A directory of this process's own for the files a target writes, made on first use and removed
// at exit: inside $VELLORA_FUZZ_SCRATCH when set (scripts/fuzz removes that after a crash too),
// else on /dev/shm when there is one, since every write syncs and tmpfs makes that cheap.
const std::filesystem::path& ScratchDirectory();

}  // namespace vellora::fuzz
