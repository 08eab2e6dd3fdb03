#pragma once

// Whole-file reads and crash-safe whole-file writes.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vellora {

// The file's bytes, or nothing with `error` set (a missing file gives no_such_file_or_directory,
// one longer than `max_bytes` file_too_large).
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::error_code& error,
                                         std::size_t max_bytes = std::string::npos);

// Replaces the file's contents with `bytes`: written to a temporary file in the same directory,
// flushed and synced, then renamed over the old file, so a crash or a failure at any step
// leaves either the old contents or the new ones, never a mixture. Temporary files that earlier
// writes of the file left when their process was killed are removed first. A symbolic link at
// `path` is kept and its target replaced, unless told otherwise. A new file gets `new_file_mode`
// less the umask (the kernel applies it: the umask is never read, which would mean changing it for
// every thread); an existing one keeps its mode. Returns the first error; on error the old file
// is untouched.
enum class LinkPolicy {
  kFollow,   // a link at `path` stays and its target gets the new contents
  kReplace,  // the link itself is replaced: for shared directories such as /tmp, where a link
             // planted at a known name must never redirect the write
};
// Whether the write waits until the contents and the new name are on the disk.
enum class Durability {
  kSynced,    // a power cut after the call leaves the new contents
  kUnsynced,  // for files the program writes afresh at every start: a cut may leave the old
              // contents or an empty file, never a mixture seen by a running program
};
// Who may read the file once written.
enum class FileAccess {
  kKeepMode,   // a new file gets `new_file_mode`, an existing one keeps its own
  kOwnerOnly,  // 0600 whatever the file had: for files that hold passwords; the contents are
               // never readable by others, not even for a moment
};
std::error_code WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                    LinkPolicy links = LinkPolicy::kFollow,
                                    mode_t new_file_mode = 0644,
                                    Durability durability = Durability::kSynced,
                                    FileAccess access = FileAccess::kKeepMode);

// Removes the temporary files that writes of `path` left beside it when their process died
// (killed or crashed between creating the file and renaming it). A write in progress, in this
// process or another, holds a lock on its temporary file, so its file is never taken. Only
// regular files of the current user named as WriteFileAtomically names them are touched. Returns
// how many were removed.
int RemoveStaleTemporaries(const std::filesystem::path& path,
                           LinkPolicy links = LinkPolicy::kFollow);

// For tests: the rename step calls this instead of ::rename while set (nullptr restores it).
using RenameFunction = int (*)(const char* from, const char* to);
void SetRenameFunctionForTesting(RenameFunction rename_function);

}  // namespace vellora
