#include "UserDefaults.h"

#include "Logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace halvane {

namespace fs = std::filesystem;

std::string writeFileAtomically(const fs::path& file, std::string_view bytes) {
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  if (ec) return "cannot create " + file.parent_path().string() + ": " + ec.message();

  std::random_device random;
  const fs::path temp = file.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot create " + temp.string() + ": " + std::strerror(errno);

  auto fail = [&](const char* what) {
    std::string error = std::string(what) + " " + temp.string() + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return error;
  };
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    written += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("cannot flush");
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    return "cannot close " + temp.string() + ": " + std::strerror(errno);
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    std::string error = "cannot replace " + file.string() + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return error;
  }
  // Make the rename itself durable.
  if (file.has_parent_path()) {
    const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return {};
}

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) {
  std::error_code ec;
  if (!fs::exists(file_, ec)) return;
  std::ifstream in(file_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  Json parsed = Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (in.bad() || parsed.is_discarded() || !parsed.is_object()) {
    fs::path aside = file_.string() + ".corrupt";
    fs::rename(file_, aside, ec);
    logError("ERROR: user defaults file {} is not a JSON object; moved aside to {}", file_.string(), aside.string());
    return;
  }
  values_ = std::move(parsed);
}

UserDefaults::~UserDefaults() { synchronize(); }

std::optional<Json> UserDefaults::object(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
  auto value = object(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool UserDefaults::boolean(const std::string& key, bool fallback) const {
  auto value = object(key);
  return value && value->is_boolean() ? value->get<bool>() : fallback;
}

int64_t UserDefaults::integer(const std::string& key, int64_t fallback) const {
  auto value = object(key);
  return value && value->is_number_integer() ? value->get<int64_t>() : fallback;
}

double UserDefaults::real(const std::string& key, double fallback) const {
  auto value = object(key);
  return value && value->is_number() ? value->get<double>() : fallback;
}

void UserDefaults::set(const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
  dirty_ = true;
}

void UserDefaults::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  dirty_ = values_.erase(key) > 0 || dirty_;
}

bool UserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  if (!dirty_) return true;
  const std::string error = writeFileAtomically(file_, values_.dump(2, ' ', false, Json::error_handler_t::replace));
  if (!error.empty()) {
    logError("ERROR: cannot save user defaults: {}", error);
    return false;
  }
  dirty_ = false;
  return true;
}

}  // namespace halvane
