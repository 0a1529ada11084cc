#pragma once

// Whether the window has a display to open on, asked before the
// application object is made: Qt ends the program when its platform
// cannot be opened, and a start without a display is told so instead.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DisplayCheck {

/// Reads one environment variable; nothing when it is unset.
using Environment = std::function<std::optional<std::string>(const char* name)>;

/// Returns the platforms Qt would try, in order: those given with
/// "-platform NAME" among `arguments`, else in QT_QPA_PLATFORM, else the
/// default ones; each without its options (after ":").
std::vector<std::string> platforms(const std::vector<std::string>& arguments, const Environment& environment);

/// Tells whether one of `platforms` can show a window: X11 ("xcb") needs
/// DISPLAY, Wayland WAYLAND_DISPLAY or WAYLAND_SOCKET or the default socket
/// in XDG_RUNTIME_DIR (`exists` tells whether a file is there); any other
/// platform is taken to need no display server.
bool available(const std::vector<std::string>& platforms, const Environment& environment,
               const std::function<bool(const std::string& path)>& exists);

}  // namespace DisplayCheck
