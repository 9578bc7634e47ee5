#pragma once
// The one JSON value type used everywhere in Halvane. Ordered objects keep the
// key order of records whose order matters; booleans stay distinct from
// numbers, 64-bit integers survive, and byte arguments use the binary type.
#include <nlohmann/json.hpp>

namespace halvane {
using Json = nlohmann::ordered_json;
}  // namespace halvane
