#pragma once

#include <optional>

namespace vellora {

// Reads the command line: `--help` and `--version` print and end the program (code 0), anything
// else given ends it with a message and code 2. Nothing when the program should start.
std::optional<int> HandleCommandLine(int argc, char** argv);

}  // namespace vellora
