/*
 * Implements a GInputStream type that reads a descriptor with pread, keeping its own position and,
 * when bounded, a count of bytes left. The factory function creates the object and fills in its
 * fields before handing it out. Each read then advances the position and lowers the count, and a
 * read of 0 bytes marks the end. Close and finalize both release the descriptor and leave -1
 * behind.
 */
#include "FileRegionInputStream.h"

#include <cerrno>

#include <unistd.h>

extern "C" {

typedef struct {
  GInputStream parent_instance;
  int fd;
  guint64 position;
  guint64 remaining;
  gboolean bounded;
} HalvaneFileRegionStream;

typedef struct {
  GInputStreamClass parent_class;
} HalvaneFileRegionStreamClass;

static GType halvane_file_region_stream_get_type(void);
G_DEFINE_TYPE(HalvaneFileRegionStream, halvane_file_region_stream, G_TYPE_INPUT_STREAM)

static gssize halvane_file_region_stream_read(GInputStream* stream, void* buffer, gsize count,
                                              GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<HalvaneFileRegionStream*>(stream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  // With 10 bytes left, a request for 4096 is cut to 10; with none left it becomes 0, which ends
  // the stream.
  if (self->bounded && static_cast<guint64>(count) > self->remaining) count = static_cast<gsize>(self->remaining);
  if (count == 0) return 0;
  ssize_t got;
  do {
    got = pread(self->fd, buffer, count, static_cast<off_t>(self->position));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    // Saved first, because the GLib calls below may change errno.
    const int code = errno;
    g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
    return -1;
  }
  self->position += static_cast<guint64>(got);
  if (self->bounded) self->remaining -= static_cast<guint64>(got);
  return got;
}

static gboolean halvane_file_region_stream_close(GInputStream* stream, GCancellable*, GError**) {
  auto* self = reinterpret_cast<HalvaneFileRegionStream*>(stream);
  if (self->fd >= 0) close(self->fd);
  self->fd = -1;
  return TRUE;
}

static void halvane_file_region_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<HalvaneFileRegionStream*>(object);
  // After a close the field is -1, so a number the system has since reused is not closed here.
  if (self->fd >= 0) close(self->fd);
  self->fd = -1;
  G_OBJECT_CLASS(halvane_file_region_stream_parent_class)->finalize(object);
}

static void halvane_file_region_stream_class_init(HalvaneFileRegionStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = halvane_file_region_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = halvane_file_region_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = halvane_file_region_stream_close;
}

// GObject zeroes the fields, and 0 is a valid descriptor that finalize would close.
static void halvane_file_region_stream_init(HalvaneFileRegionStream* self) { self->fd = -1; }

}  // extern "C"

namespace halvane::gtk {

GInputStream* newFileRegionInputStream(int fd, uint64_t offset, std::optional<uint64_t> length) {
  auto* stream = static_cast<HalvaneFileRegionStream*>(g_object_new(halvane_file_region_stream_get_type(), nullptr));
  stream->fd = fd;
  stream->position = offset;
  stream->bounded = length.has_value();
  stream->remaining = length.value_or(0);
  return G_INPUT_STREAM(stream);
}

}  // namespace halvane::gtk
