#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vellora {

// The directory that holds the program file (read from /proc/self/exe), never the working
// directory.
std::filesystem::path ProgramDirectory();

// Where the data files live, and whether they can be saved there.
struct RunDirectoryChoice {
  std::filesystem::path path;
  bool writable = false;
};

// The program's directory, so that a copied program keeps its data beside it. An installed
// program (a `bin` directory beside `share/vellora`) or one in a directory the user cannot write
// uses the user's data directory, `$XDG_DATA_HOME/vellora` (else `~/.local/share/vellora`),
// created here.
RunDirectoryChoice ChooseRunDirectory(const std::filesystem::path& program_dir);

// ChooseRunDirectory for this program, decided once per process.
const RunDirectoryChoice& ProgramRunDirectory();
std::filesystem::path RunDirectory();

// The music alert: `ts.mp3` in the run directory, else the default an installation ships in
// `share/vellora` beside the program's `bin`.
std::filesystem::path AlertSoundPath(const std::filesystem::path& run_dir,
                                     const std::filesystem::path& program_dir);

// The temporary-files directory: the environment variable "temp" as on Windows, else TMPDIR,
// else /tmp.
std::filesystem::path TempDirectory();

// The user's own directory in the temporary-files directory ("vellora-" and the user id), made
// 0700 and refused (empty) when someone else owns it or others may enter it: in a shared sticky
// /tmp another user could not replace a file the first user left, nor read ours.
std::filesystem::path PrivateTempDirectory();

// Writes `bytes` to `name` in the user's private temporary directory, replacing what is there; a
// link planted at that name is replaced, never followed. Returns the path, or nothing.
std::optional<std::filesystem::path> WriteTempFile(std::string_view name, std::string_view bytes);

}  // namespace vellora
