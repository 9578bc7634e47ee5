#include "HLVPluginResources.h"

#include "HLVPlugin.h"
#include "Platform/Bundle.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace halvane {

namespace {

// Reads a quoted string starting at text[pos] == '"'; advances pos past it.
std::optional<std::string> readQuoted(const std::string& text, std::size_t& pos) {
  if (pos >= text.size() || text[pos] != '"') return std::nullopt;
  std::string out;
  for (++pos; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c == '"') {
      ++pos;
      return out;
    }
    if (c == '\\' && pos + 1 < text.size()) {
      char next = text[++pos];
      switch (next) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        default:
          out += next;
          break;
      }
      continue;
    }
    out += c;
  }
  return std::nullopt;
}

void skipSpaceAndComments(const std::string& text, std::size_t& pos) {
  while (pos < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[pos]))) {
      ++pos;
    } else if (text.compare(pos, 2, "//") == 0) {
      pos = text.find('\n', pos);
      if (pos == std::string::npos) pos = text.size();
    } else if (text.compare(pos, 2, "/*") == 0) {
      pos = text.find("*/", pos + 2);
      pos = pos == std::string::npos ? text.size() : pos + 2;
    } else {
      return;
    }
  }
}

}  // namespace

std::optional<std::string> HLVPluginResources::lookUpStringsFile(const std::filesystem::path& file,
                                                                 const std::string& key) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::size_t pos = 0;
  while (pos < text.size()) {
    skipSpaceAndComments(text, pos);
    auto entryKey = readQuoted(text, pos);
    if (!entryKey) return std::nullopt;  // not a table we understand
    skipSpaceAndComments(text, pos);
    if (pos >= text.size() || text[pos] != '=') return std::nullopt;
    ++pos;
    skipSpaceAndComments(text, pos);
    auto value = readQuoted(text, pos);
    if (!value) return std::nullopt;
    skipSpaceAndComments(text, pos);
    if (pos < text.size() && text[pos] == ';') ++pos;
    if (*entryKey == key) return value;
    skipSpaceAndComments(text, pos);
  }
  return std::nullopt;
}

std::string HLVPluginResources::pluginLocalizedString(const HLVPlugin& plugin, const Bundle& mainBundle,
                                                      const std::string& key,
                                                      const std::vector<std::string>& preferredLanguages) {
  auto resourceBundle = mainBundle.pathForResource(plugin.className(), "bundle");
  if (!resourceBundle) return key;
  std::vector<std::filesystem::path> tables;
  for (const auto& language : preferredLanguages) tables.push_back(*resourceBundle / (language + ".lproj"));
  tables.push_back(*resourceBundle / "Base.lproj");
  tables.push_back(*resourceBundle);
  for (const auto& folder : tables) {
    if (auto value = lookUpStringsFile(folder / "Localizable.strings", key)) return *value;
  }
  return key;
}

std::string HLVPluginResources::pluginImageResourceName(const HLVPlugin& plugin, const std::string& name) {
  return plugin.className() + ".bundle/" + name;
}

std::optional<std::filesystem::path> HLVPluginResources::pluginImageResource(const HLVPlugin& plugin,
                                                                             const Bundle& mainBundle,
                                                                             const std::string& name) {
  const std::string folder = plugin.className() + ".bundle";
  if (auto path = mainBundle.pathForResource(name, "", folder)) return path;
  return mainBundle.pathForResource(name, "png", folder);
}

}  // namespace halvane
