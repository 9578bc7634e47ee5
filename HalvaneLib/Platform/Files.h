#pragma once
// Files the host writes for itself: whole-file replacement that never leaves
// a part behind, and the names of the hidden files it streams into first.
#include <filesystem>
#include <string>
#include <string_view>

namespace halvane {

// Writes bytes to a file atomically: a temporary file in the same folder
// (mode 0600), flushed to disk, then renamed over the target, and the rename
// made durable. Returns an error text, or an empty string on success; on
// failure the old file is left as it was.
std::string writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// Eight random hex digits, for names that must not collide.
std::string randomFileSuffix();

// A hidden file beside `target` for its content to arrive in before it is
// renamed into place: "<folder>/.<name>.<tag>-<random>".
std::filesystem::path temporarySiblingOf(const std::filesystem::path& target, std::string_view tag);

}  // namespace halvane
