#pragma once
#include <string>
#include <vector>

namespace halvane::tool {

// halvane package <app-folder> --out FOLDER: a Debian package of the app.
int packageCommand(const std::vector<std::string>& args);

}  // namespace halvane::tool
