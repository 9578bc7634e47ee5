#pragma once
// File-name extension → MIME type: a built-in table of the web's types,
// then the platform's type registry (shared-mime-info in the GTK backend).
#include <functional>
#include <optional>
#include <string>

namespace halvane {

// The preferred MIME type of an extension (any letter case, no dot), or none.
std::optional<std::string> mimeTypeForExtension(const std::string& extension);

// Installs the platform registry consulted for extensions the table lacks.
using MimeTypeLookup = std::function<std::optional<std::string>(const std::string& extension)>;
void setPlatformMimeTypeLookup(MimeTypeLookup lookup);

}  // namespace halvane
