#include "platform/qt/window_activation.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vellora {
namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(
          connection,
          xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
          nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The freedesktop start-up notification "remove" message for `id`, to the root window in pieces
// of 20 bytes, as launchers listen for it.
void EndX11Startup(const std::string& id) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_atom_t begin = Atom(connection, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = Atom(connection, "_NET_STARTUP_INFO");
  if (screen == nullptr || begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE) return;
  // The message names a window of its sender: one that is never shown, made for it.
  const xcb_window_t sender = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, sender, screen->root, -100, -100, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  std::string message = "remove: ID=" + id;
  message.push_back('\0');
  for (std::size_t at = 0; at < message.size(); at += 20) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = sender;
    event.type = at == 0 ? begin : more;
    std::memcpy(event.data.data8, message.data() + at,
                std::min<std::size_t>(20, message.size() - at));
    xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                   reinterpret_cast<const char*>(&event));
  }
  xcb_destroy_window(connection, sender);
  xcb_flush(connection);
}

}  // namespace

bool IsActivationToken(std::string_view token) {
  // What launchers make (GNOME's "gnome-shell/vellora/1234-1-host_TIME5678", a UUID), and safe
  // in an X11 start-up message.
  return !token.empty() && token.size() <= kMaxActivationTokenBytes &&
         std::all_of(token.begin(), token.end(),
                     [](char c) { return c > ' ' && c < 0x7F && c != '"' && c != '\\'; });
}

bool OnWayland() { return QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }

std::string LaunchActivationToken() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* token = std::getenv(name);
    if (token != nullptr && IsActivationToken(token)) return token;
  }
  return std::string();
}

void UseActivationToken(const std::string& token) {
  if (!IsActivationToken(token)) return;
  if (OnWayland()) {
    // Qt's Wayland platform activates the next window it is asked to with this token.
    qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
  } else if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
    EndX11Startup(token);
  }
}

}  // namespace vellora
