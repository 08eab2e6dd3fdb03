#pragma once

// Bringing the window to the front on the window system the program runs on. A desktop lets a
// window take the focus only when the user asked for it: the launcher that started a later copy
// of the program hands it a token saying so (Wayland's XDG_ACTIVATION_TOKEN, X11's
// DESKTOP_STARTUP_ID), which the running program uses for its window.

#include <cstddef>
#include <string>
#include <string_view>

namespace vellora {

// Whether a launcher's token can be handed on and used: 1 to 200 characters of printable ASCII
// without blanks, quotes or backslashes.
inline constexpr std::size_t kMaxActivationTokenBytes = 200;
bool IsActivationToken(std::string_view token);

// Whether the program runs as a native Wayland client.
bool OnWayland();

// The token the launcher gave this start (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID); empty
// when none. Read it before the application object exists: Qt's X11 platform takes
// DESKTOP_STARTUP_ID out of the environment as it connects.
std::string LaunchActivationToken();

// Uses a later start's token for the window shown next: on Wayland the compositor lets the
// window come to the front with it; on X11 the launcher's start-up notification of that start
// ends (it would otherwise show the start as under way until it gives up). A token that is not
// one (see IsActivationToken) is ignored.
void UseActivationToken(const std::string& token);

}  // namespace vellora
