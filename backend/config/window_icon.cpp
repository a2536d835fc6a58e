// The window icon: resources/window-icon.png, compiled in and decoded once with gdk-pixbuf.
#include "config/window_icon.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/logging.hpp"

namespace corvalendix::config {

namespace {

#include "config/window_icon_png.inc"

// Straight RGBA rows of kWindowIconSize² pixels; empty when the picture does not decode.
std::vector<std::uint8_t> decode_icon(const unsigned char* png, std::size_t size) {
  // Each failure is logged and becomes an empty vector, so the caller never sees an exception from
  // a bad picture.
  auto fail = [](const std::string& why) {
    shell::log("app_lib")->error("window icon not loaded: {}", why);
    return std::vector<std::uint8_t>{};
  };
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (!loader) {
    std::string why = error ? error->message : "no PNG loader";
    g_clear_error(&error);
    return fail(why);
  }
  const bool written = gdk_pixbuf_loader_write(loader, png, size, &error);
  // Closing also reports data that ended too early. After a failed write `error` is already set,
  // and a GError that is set must not be passed on again, so the close gets null and the first
  // cause is kept.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  if (!written || !closed) {
    std::string why = error ? error->message : "the picture does not decode";
    g_clear_error(&error);
    g_object_unref(loader);
    return fail(why);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);  // owned by the loader
  std::vector<std::uint8_t> out;
  // The copy below relies on these checks: four 8-bit channels and 32 pixels make 128 bytes a row,
  // 4096 in all.
  if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || !gdk_pixbuf_get_has_alpha(pixbuf) ||
      gdk_pixbuf_get_n_channels(pixbuf) != 4 || gdk_pixbuf_get_width(pixbuf) != int(kWindowIconSize) ||
      gdk_pixbuf_get_height(pixbuf) != int(kWindowIconSize)) {
    g_object_unref(loader);
    return fail("not a 32x32 RGBA picture");
  }
  // Rows may be padded; the window wants them packed.
  const std::size_t row = kWindowIconSize * 4;
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  out.resize(row * kWindowIconSize);
  // Source rows start `stride` bytes apart, packed ones 128. Copying only `row` bytes matters for
  // the last row too, which may lack its padding.
  for (std::size_t y = 0; y < kWindowIconSize; ++y) std::memcpy(out.data() + y * row, pixels + y * stride, row);
  // Must follow the copy, as dropping the loader can free the pixels.
  g_object_unref(loader);
  return out;
}

}  // namespace

std::span<const std::uint8_t> window_icon_rgba() {
  // The static keeps the span valid between calls. A failed decode is kept as well and not tried
  // again.
  static const std::vector<std::uint8_t> pixels = decode_icon(kWindowIconPng, sizeof kWindowIconPng);
  return pixels;
}

}  // namespace corvalendix::config
