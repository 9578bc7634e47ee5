#pragma once
// Uniform type identifiers ("public.image", "com.adobe.pdf") as the MIME
// types a file chooser filters by. A MIME type ("text/csv", "image/*")
// passes through; an identifier the table lacks is logged and dropped.
#include <optional>
#include <string>
#include <vector>

namespace halvane {

struct DocumentFilter {
  // Every file may be picked (public.data, public.item, public.content, or
  // no usable type at all).
  bool allFiles = false;
  // Otherwise the MIME types (wildcards like "image/*" allowed), in order,
  // without repeats.
  std::vector<std::string> mimeTypes;
};

// The MIME types of one identifier ("*/*" for all files), or none.
std::optional<std::vector<std::string>> mimeTypesForIdentifier(const std::string& identifier);

// The filter for the page's document types.
DocumentFilter documentFilter(const std::vector<std::string>& identifiers);

}  // namespace halvane
