/*
 * Works out which Qt platforms would be tried, then looks for signs of a display server that one
 * of them could use. The list from `platforms` feeds `available`, and both read the environment
 * through the function they are given.
 */
#include "desktop/DisplayCheck.h"

namespace DisplayCheck {

namespace {

bool isSet(const Environment& environment, const char* name) {
  const std::optional<std::string> value = environment(name);
  return value && !value->empty();
}

}  // namespace

std::vector<std::string> platforms(const std::vector<std::string>& arguments, const Environment& environment) {
  std::string names;
  // Ends one short of the last argument, so a trailing option without a value is ignored; when the
  // option is repeated, the last one counts.
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "--") break;
    if (arguments[i] == "-platform" || arguments[i] == "--platform") names = arguments[i + 1];
  }
  if (names.empty()) names = environment("QT_QPA_PLATFORM").value_or(std::string());
#if defined(__APPLE__)
  if (names.empty()) names = "cocoa";
#elif defined(_WIN32)
  if (names.empty()) names = "windows";
#else
  // The desktop's own first: Qt prefers Wayland in a Wayland session.
  if (names.empty()) {
    names = environment("XDG_SESSION_TYPE").value_or(std::string()) == "wayland" ? "wayland;xcb" : "xcb;wayland";
  }
#endif
  std::vector<std::string> list;
  std::size_t start = 0;
  while (start <= names.size()) {
    // Without another ";" the end is the text's size, so the next start passes it and ends the
    // loop: "wayland;xcb" ends at 7, then 11, and start becomes 12.
    const std::size_t end = std::min(names.find(';', start), names.size());
    std::string name = names.substr(start, end - start);
    name = name.substr(0, name.find(':'));
    if (!name.empty()) list.push_back(std::move(name));
    start = end + 1;
  }
  return list;
}

bool available(const std::vector<std::string>& platforms, const Environment& environment,
               const std::function<bool(const std::string& path)>& exists) {
  for (const std::string& platform : platforms) {
    if (platform == "xcb") {
      if (isSet(environment, "DISPLAY")) return true;
    } else if (platform.starts_with("wayland")) {
      // The prefix match above also admits names such as "wayland-egl".
      if (isSet(environment, "WAYLAND_DISPLAY") || isSet(environment, "WAYLAND_SOCKET")) return true;
      const std::optional<std::string> runtime = environment("XDG_RUNTIME_DIR");
      if (runtime && !runtime->empty() && exists(*runtime + "/wayland-0")) return true;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace DisplayCheck
