#pragma once
// A GInputStream over a region of an open file: reads start at `offset` and
// end after `length` bytes (or at the end of the file when unbounded). Takes
// over the file descriptor and closes it with the stream.
#include <gio/gio.h>

#include <cstdint>
#include <optional>

namespace halvane::gtk {

GInputStream* newFileRegionInputStream(int fd, uint64_t offset, std::optional<uint64_t> length);

}  // namespace halvane::gtk
