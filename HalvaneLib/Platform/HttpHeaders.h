#pragma once
// Header lists as requests and responses carry them (name, value) in order,
// names compared without regard to ASCII case.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name, or none.
std::optional<std::string> httpHeaderValue(const HttpHeaders& headers, std::string_view name);
bool hasHttpHeader(const HttpHeaders& headers, std::string_view name);
// Replaces every header of that name by one with this value.
void setHttpHeader(HttpHeaders& headers, const std::string& name, const std::string& value);
// Adds the header unless one of that name is there.
void addHttpHeaderIfMissing(HttpHeaders& headers, const std::string& name, const std::string& value);

}  // namespace halvane
