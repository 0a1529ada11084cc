#pragma once

#include <filesystem>
#include <string_view>

/// Writes the whole file through a temporary file in the target's folder,
/// flushed and renamed over the target. On failure the target is untouched
/// and no temporary file remains. Returns whether it succeeded.
bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);
