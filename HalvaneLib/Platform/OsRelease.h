#pragma once
// The operating system's name and version, from os-release(5): /etc/os-release,
// else /usr/lib/os-release (the first that exists is the one in force).
//
// Thread rule: any thread; reads the disk.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace halvane {

// The value of KEY=value in an os-release text, unquoted (shell-style double
// or single quotes, backslash escapes inside double quotes); "" when absent.
std::string osReleaseValue(const std::string& text, const std::string& key);

// The text of the os-release file in force, read through `readFile` (a test
// or a confined reader passes its own), or none.
using OsReleaseReader = std::function<std::optional<std::string>(const std::filesystem::path&)>;
std::optional<std::string> osReleaseText(const OsReleaseReader& readFile);
std::optional<std::string> osReleaseText();

}  // namespace halvane
