/*
 * Turns a base64 image into a smaller base64 JPEG, encodes files as base64, and answers two
 * operations that return their input. The image path decodes the text, picks one libvips loader
 * from the leading bytes, works out the target size, then builds a lazy resize and colour
 * conversion that is computed in strips before the JPEG is saved. Images point into buffers they
 * do not own, so declaration order matters. Failures come back as error outcomes whose prefix
 * names the stage. The state kept between calls is the one-time libvips start and its result.
 */
#include "commands/image_processing.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <vips/vips8>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "commands/file_data_url.hpp"
#include "commands/file_io.hpp"
#include "commands/project_container.hpp"
#include "net/base64.hpp"
#include "shell/logging.hpp"

namespace corvalendix {

namespace {

using vips::VImage;

// In bytes: 512 << 20 is 536870912. The unsigned 64-bit literal matches the 64-bit product it is
// compared with.
constexpr std::uint64_t kMaxPixelBuffer = 512ull << 20;
constexpr int kJpegQuality = 75;

enum class Format { Png, Jpeg, Gif, WebP, Tiff, Dds, Bmp, Ico, Hdr, Avif, Exr, Qoi, Pnm, Farbfeld };

struct Sniffed {
  Format format;
  const char* name;
};

// The length test must come first, because substr throws when `at` lies past the end. Short input
// simply does not match.
bool starts(std::string_view bytes, std::string_view magic, std::size_t at = 0) {
  return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

// The format by its leading bytes, in a fixed order of tests.
std::optional<Sniffed> sniff(std::string_view b) {
  using namespace std::string_view_literals;
  if (starts(b, "\x89PNG\r\n\x1a\n"sv)) return Sniffed{Format::Png, "PNG"};
  if (starts(b, "\xFF\xD8\xFF"sv)) return Sniffed{Format::Jpeg, "JPEG"};
  if (starts(b, "GIF89a"sv) || starts(b, "GIF87a"sv)) return Sniffed{Format::Gif, "GIF"};
  // The four bytes between the two tags hold the RIFF length, which differs per file, so they are
  // skipped.
  if (starts(b, "RIFF"sv) && starts(b, "WEBP"sv, 8)) return Sniffed{Format::WebP, "WebP"};
  if (starts(b, "MM\x00\x2A"sv) || starts(b, "II\x2A\x00"sv)) return Sniffed{Format::Tiff, "TIFF"};
  if (starts(b, "DDS "sv)) return Sniffed{Format::Dds, "DDS"};
  if (starts(b, "BM"sv)) return Sniffed{Format::Bmp, "BMP"};
  // The sv suffix keeps the zero bytes in the pattern. As a plain C string it would end at the
  // first zero, become empty and match any input.
  if (starts(b, "\x00\x00\x01\x00"sv)) return Sniffed{Format::Ico, "ICO"};
  if (starts(b, "#?RADIANCE"sv)) return Sniffed{Format::Hdr, "Radiance HDR"};
  if (starts(b, "ftypavif"sv, 4)) return Sniffed{Format::Avif, "AVIF"};
  if (starts(b, "\x76\x2F\x31\x01"sv)) return Sniffed{Format::Exr, "OpenEXR"};
  if (starts(b, "qoif"sv)) return Sniffed{Format::Qoi, "QOI"};
  if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return Sniffed{Format::Pnm, "PNM"};
  if (starts(b, "farbfeld"sv)) return Sniffed{Format::Farbfeld, "farbfeld"};
  return std::nullopt;
}

// The libvips loader a sniffed format may go to; no other loader ever sees the bytes.
const char* loader_for(Format f) {
  switch (f) {
    case Format::Png: return "pngload_buffer";
    case Format::Jpeg: return "jpegload_buffer";
    case Format::Gif: return "gifload_buffer";
    case Format::WebP: return "webpload_buffer";
    case Format::Tiff: return "tiffload_buffer";
    case Format::Hdr: return "radload_buffer";
    case Format::Pnm: return "ppmload_source";
    case Format::Dds:
    case Format::Bmp:
    case Format::Ico:
    case Format::Qoi:
    case Format::Farbfeld: return "magickload_buffer";
    case Format::Avif:
    // Recognised but not decoded: the null return lets reencode_image name the format in its error
    // instead of calling it unknown.
    case Format::Exr: return nullptr;
  }
  return nullptr;
}

Result<void> vips_ready() {
  // The first call decides for the life of the process. A failed start is stored and returned to
  // later callers without another attempt, and call_once makes concurrent first callers wait for
  // that result.
  static std::once_flag once;
  static Result<void> failure;
  std::call_once(once, [] {
    if (VIPS_INIT("corvalendix") != 0) {
      failure = fail(ErrorKind::Internal, vips_error_buffer());
      vips_error_clear();
      return;
    }
    // Cached operations would keep whole decoded images alive between calls.
    vips_cache_set_max(0);
  });
  return failure;
}

// libvips reports several lines; one line reads better after a prefix.
std::string vips_reason(const std::exception& e) {
  std::string text = e.what();
  vips_error_clear();  // the buffer collects every message until cleared
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::replace(text.begin(), text.end(), '\n', ';');
  return text.empty() ? "unknown libvips error" : text;
}

shell::Outcome decode_failure(const std::string& reason) { return shell::Outcome::err("图片解码失败: " + reason); }

// Runs exactly the loader of the sniffed format, so no other decoder ever probes the bytes.
VImage open_image(const char* loader, std::string_view bytes, vips::VOption* options) {
  VImage out;
  // Sequential: the loader streams its rows into the pipeline as they are asked for.
  options->set("fail_on", VIPS_FAIL_ON_TRUNCATED)->set("access", VIPS_ACCESS_SEQUENTIAL);
  if (std::string_view(loader).ends_with("_source")) {
    auto source = vips::VSource::new_from_memory(bytes.data(), bytes.size());
    VImage::call(loader, options->set("source", source)->set("out", &out));
    return out;
  }
  // The blob only points at the bytes: there is no copy, and the null free function leaves them to
  // the caller. They must therefore outlive every image opened from them, since pixels are read
  // long after this function returns.
  VipsBlob* blob = vips_blob_new(nullptr, bytes.data(), bytes.size());
  try {
    VImage::call(loader, options->set("buffer", blob)->set("out", &out));
  } catch (...) {
    // The loader holds its own reference to the blob, so this one is dropped on both the failing
    // and the normal path.
    vips_area_unref(VIPS_AREA(blob));
    throw;
  }
  vips_area_unref(VIPS_AREA(blob));
  return out;
}

// The largest JPEG shrink-on-load that does not go below the target: the decoder scales in
// the DCT domain, so the full-size picture is never held, and the resampler does the rest.
int jpeg_shrink(ImageSize from, ImageSize to) {
  // The smaller of the two ratios decides, so neither side falls below the target. From 4000x3000
  // to 600x450 the factor is about 6.7, which picks 4: the decoder yields 1000x750 and the
  // resampler finishes.
  double factor = std::min(double(from.width) / to.width, double(from.height) / to.height);
  for (int s : {8, 4, 2})
    if (factor >= s) return s;
  return 1;
}

// The finished pipeline computed a strip at a time on this thread: the loader streams and the
// full-size picture is never held, and a loader's error reaches the caller (a worker pool can
// lose one and pass a broken image on as a good one).
std::vector<unsigned char> pull_strips(const VImage& img) {
  constexpr int kStripRows = 128;
  const auto line = static_cast<std::size_t>(VIPS_IMAGE_SIZEOF_LINE(img.get_image()));
  std::vector<unsigned char> out(line * static_cast<std::size_t>(img.height()));
  vips::VRegion region = img.region();
  // Strips go strictly downwards because the loader is sequential. A height of 300 gives strips of
  // 128, 128 and 44 rows.
  for (int top = 0; top < img.height(); top += kStripRows) {
    const int rows = std::min(kStripRows, img.height() - top);
    region.prepare(0, top, img.width(), rows);
    // Rows are copied one by one because a region's row stride need not equal the packed line
    // length that the output uses.
    for (int y = top; y < top + rows; ++y)
      std::memcpy(out.data() + static_cast<std::size_t>(y) * line, VIPS_REGION_ADDR(region.get_region(), 0, y), line);
  }
  return out;
}

// 8-bit grey or 8-bit RGB with the alpha band dropped (its colour values stay as stored).
VImage saveable(VImage img) {
  // Alpha is taken to be the last band, so keeping the first bands - 1 removes it. This comes
  // before the band count is used to tell grey from colour: grey with alpha has two bands and
  // becomes one.
  if (img.has_alpha()) img = img.extract_band(0, VImage::option()->set("n", img.bands() - 1));
  const auto interpretation = img.interpretation();
  const auto format = img.format();
  bool grey = img.bands() < 3;
  if (grey && img.bands() > 1) img = img.extract_band(0);
  // CMYK needs a real conversion, since its first three bands are inks and not red, green and
  // blue. It is tested before the sample format so that 16-bit CMYK takes this path too.
  if (interpretation == VIPS_INTERPRETATION_CMYK && !grey) {
    img = img.colourspace(VIPS_INTERPRETATION_sRGB);
  } else if (format == VIPS_FORMAT_USHORT) {
    // A plain cast would clip 16-bit samples at 255 and turn nearly everything white. The
    // colourspace conversion scales them down to 8 bits.
    img = img.colourspace(grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
  } else if (format == VIPS_FORMAT_FLOAT || format == VIPS_FORMAT_DOUBLE) {
    // Float samples in a known colour space are converted by libvips. Other float images are taken
    // as 0 to 1 and multiplied by 255, so 0.5 becomes 127.5 and the cast below makes it 127.
    if (interpretation == VIPS_INTERPRETATION_scRGB || interpretation == VIPS_INTERPRETATION_XYZ ||
        interpretation == VIPS_INTERPRETATION_LAB)
      img = img.colourspace(grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
    else
      img = img.linear(255.0, 0.0);  // samples from 0 to 1
  }
  if (img.bands() > 3) img = img.extract_band(0, VImage::option()->set("n", 3));
  // The cast clips, so a scaled float sample of 2.0, now 510, ends as 255 and does not wrap round.
  if (img.format() != VIPS_FORMAT_UCHAR) img = img.cast(VIPS_FORMAT_UCHAR);
  // The bands may have changed without their label, so the interpretation is set again to match
  // the one or three bands that remain.
  return img.copy(
      VImage::option()->set("interpretation", img.bands() == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
}

// fileio::trim_unicode_space without walking a whole picture's text: the end is found in a
// window from the back, which starts on a byte that is no UTF-8 continuation byte and so
// where the walk from the front also starts a character.
std::string_view trim_space(std::string_view text) {
  // Leading blanks are skipped one character at a time, by the byte length that unicode_space_at
  // reports; zero means no blank.
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto n = fileio::unicode_space_at(text, begin);
    if (!n) break;
    begin += n;
  }
  // If the last 256 bytes are all blank the window doubles, until it holds a visible character or
  // would reach `begin`. In that last case the whole remainder is trimmed directly.
  for (std::size_t window = 256; begin + window < text.size(); window *= 2) {
    std::size_t from = text.size() - window;
    while (from > begin && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) --from;
    auto tail = fileio::trim_unicode_space(text.substr(from));
    if (!tail.empty())
      return text.substr(begin, static_cast<std::size_t>(tail.data() + tail.size() - text.data()) - begin);
  }
  return fileio::trim_unicode_space(text.substr(begin));
}

// Text without a comma is taken as bare base64. Otherwise the part between the first and second
// comma counts: "data:image/png;base64,AAAA" gives "AAAA", and "a,b,c" gives "b".
std::string_view payload_of(std::string_view data) {
  data = trim_space(data);
  auto comma = data.find(',');
  if (comma == std::string_view::npos) return data;
  data.remove_prefix(comma + 1);
  return data.substr(0, data.find(','));
}

// Only a JSON integer of zero or more counts. Negative numbers, fractions such as 100.0 and quoted
// numbers read as if the key were absent.
std::optional<std::uint32_t> option_u32(const container::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

shell::Outcome process_file(const std::string& path) {
  std::error_code ec;
  // Tested before opening so that a missing path gets its own message; a path that cannot be
  // examined gets the same one.
  if (!std::filesystem::exists(path, ec) || ec) return shell::Outcome::err("文件不存在: " + path);
  // Opened without blocking and kept only as a regular file within the bound; what opens
  // but is no such file fails as a read, as a folder always did.
  fileio::Fd owned;
  if (int err = shell::open_regular_path(path, owned)) {
    bool opened = err == EISDIR || err == shell::kNotRegular || err == EFBIG;
    return shell::Outcome::err((opened ? "读取文件失败: " : "无法打开文件: ") + fileio::os_error_text(err));
  }
  auto encoded = encode_file_base64(owned.get(), {});
  if (auto* err = fileio::error_code(encoded))
    return shell::Outcome::err("读取文件失败: " + fileio::os_error_text(*err));
  const auto& text = (*encoded);
  // The file size is worked out from the base64 length: every 4 characters stand for 3 bytes, less
  // one per padding sign. "TQ==" gives 3 - 2 = 1.
  std::size_t bytes = text.size() / 4 * 3 - (text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0);
  shell::log("app_lib")->info("[Kelv大数据处理] 文件处理完成，大小: {} bytes", bytes);
  return shell::Outcome::ok(std::move((*encoded)));
}

}  // namespace

LargeDataOptions parse_large_data_options(const std::optional<std::string>& text) {
  LargeDataOptions options;
  if (!text) return options;
  auto parsed = container::parse_json(*text);
  if (!parsed || !parsed->is_object()) return options;
  const auto& o = *parsed;
  // maxSize counts only from 1 to 4096. Outside that range maxDimension is looked up instead, and
  // if that is absent too the default stays: {"maxSize": 5000} alone leaves 2048.
  auto max_size = option_u32(o, "maxSize");
  if (max_size && *max_size >= 1 && *max_size <= 4096)
    options.max_side = *max_size;
  else if (auto max_dimension = option_u32(o, "maxDimension"))
    options.max_side = *max_dimension;
  // A present "size" decides alone, usable or not.
  options.thumbnail = o.contains("size") ? option_u32(o, "size").value_or(0)
                                         : option_u32(o, "thumbnailSize").value_or(0);
  return options;
}

// A thumbnail edge overrides max_side and fixes the longer side, enlarging small images too. With
// an edge of 200, 4000x3000 becomes 200x150 and 50x50 becomes 200x200. Very thin images keep at
// least one pixel: 5000x10 at 100 would give a height of 0 and gets 1.
ImageSize target_size(ImageSize d, const LargeDataOptions& options) {
  const std::uint64_t w = d.width, h = d.height, t = options.thumbnail;
  if (t > 0) {
    if (w > h)
      return {static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(std::max<std::uint64_t>(1, h * t / w))};
    return {static_cast<std::uint32_t>(std::max<std::uint64_t>(1, w * t / h)), static_cast<std::uint32_t>(t)};
  }
  const std::uint32_t m = options.max_side;
  if (d.width <= m && d.height <= m) return d;
  // Without a thumbnail, images are only ever shrunk. 4096x1000 with a limit of 2048 gives r = 0.5
  // and so 2048x500. Fractions are cut off, not rounded.
  float r = std::min(static_cast<float>(m) / static_cast<float>(std::max(d.width, d.height)), 1.0f);
  auto side = [r](std::uint32_t v) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(static_cast<float>(v) * r));
  };
  return {side(d.width), side(d.height)};
}

shell::Outcome reencode_image(std::string_view data, const LargeDataOptions& options) {
  // The loaders read straight from this buffer without a copy. It is declared before the images so
  // that it is destroyed after them.
  std::vector<unsigned char> decoded;
  if (auto done = base64::decode(payload_of(data), decoded); !done)
    return shell::Outcome::err("Base64 解码失败: " + done.error().message);
  const std::string_view bytes(reinterpret_cast<const char*>(decoded.data()), decoded.size());
  auto sniffed = sniff(bytes);
  if (!sniffed) return decode_failure("The image format could not be determined");
  const char* loader = loader_for(sniffed->format);
  if (!loader) return decode_failure(std::string("The image format ") + sniffed->name + " is not supported");
  if (auto ready = vips_ready(); !ready) return decode_failure("libvips could not start: " + ready.error().message);

  // Owns the resampled pixels until the call ends; declared first so it outlives every image.
  std::vector<unsigned char> pixels;
  VImage img;
  ImageSize size{}, target{};
  try {
    img = open_image(loader, bytes, VImage::option());
    if (img.width() <= 0 || img.height() <= 0) return decode_failure("the image has no pixels");
    size = {static_cast<std::uint32_t>(img.width()), static_cast<std::uint32_t>(img.height())};
    // Computed in 64 bits from the declared size before this function asks for any pixels, so a
    // small file claiming huge dimensions is turned away early. 16384x8192 with four 8-bit bands
    // is exactly 512 MiB and still passes.
    std::uint64_t buffer = std::uint64_t(size.width) * size.height * img.bands() * vips_format_sizeof(img.format());
    if (buffer > kMaxPixelBuffer) return decode_failure("the image needs more than 512 MiB of pixel memory");
    target = target_size(size, options);
    // The target comes from the full size, so the first open has to happen without shrink. The
    // second open replaces that image, and its smaller size is what the resize below measures
    // from.
    if (sniffed->format == Format::Jpeg) {
      if (int shrink = jpeg_shrink(size, target); shrink > 1)
        img = open_image(loader, bytes, VImage::option()->set("shrink", shrink));
    }
  } catch (const vips::VError& e) {
    return decode_failure(vips_reason(e));
  }

  try {
    if (ImageSize{static_cast<std::uint32_t>(img.width()), static_cast<std::uint32_t>(img.height())} != target) {
      // The two scales are computed separately because rounding the target sides can change the
      // aspect ratio slightly. A gap of 0 turns off the preliminary box shrink, leaving the whole
      // reduction to the linear kernel.
      img = img.resize(double(target.width) / img.width(), VImage::option()
                                                               ->set("vscale", double(target.height) / img.height())
                                                               ->set("kernel", VIPS_KERNEL_LINEAR)
                                                               ->set("gap", 0.0));
    }
    img = saveable(img);
  } catch (const vips::VError& e) {
    return shell::Outcome::err("JPEG 编码失败: " + vips_reason(e));
  }

  try {
    // libvips is lazy, so the steps above mostly describe work and the file's pixels are decoded
    // here. That is why a damaged file found at this point is reported as a decoding failure and
    // not as a JPEG one.
    pixels = pull_strips(img);
    // The new image borrows `pixels` and knows only size, bands and sample format. The
    // interpretation is carried over from the old image, which is still readable because the
    // assignment happens last.
    img = VImage::new_from_memory(pixels.data(), pixels.size(), img.width(), img.height(), img.bands(), img.format())
              .copy(VImage::option()->set("interpretation", img.interpretation()));
  } catch (const vips::VError& e) {
    return decode_failure(vips_reason(e));
  }

  try {
    // libvips derives its output size from the scales, so the result is checked against the
    // promised size before anything is encoded.
    if (std::uint32_t(img.width()) != target.width || std::uint32_t(img.height()) != target.height)
      return shell::Outcome::err("JPEG 编码失败: resampled to " + std::to_string(img.width()) + "x" +
                                 std::to_string(img.height()) + " instead of " + std::to_string(target.width) + "x" +
                                 std::to_string(target.height));
    // Turning subsampling off stores colour at full resolution, and strip leaves out metadata such
    // as EXIF.
    VipsBlob* jpeg = img.jpegsave_buffer(vips::VImage::option()
                                             ->set("Q", kJpegQuality)
                                             ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF)
                                             ->set("interlace", false)
                                             ->set("optimize_coding", false)
                                             ->set("strip", true));
    std::size_t length = 0;
    // This pointer leads into the blob's own memory, so the blob may be released only after the
    // base64 copy has been made.
    const void* jpeg_bytes = vips_blob_get(jpeg, &length);
    std::string encoded = base64::encode(std::span(static_cast<const unsigned char*>(jpeg_bytes), length));
    vips_area_unref(VIPS_AREA(jpeg));
    return shell::Outcome::ok(std::move(encoded));
  } catch (const vips::VError& e) {
    return shell::Outcome::err("JPEG 编码失败: " + vips_reason(e));
  }
}

shell::Outcome process_large_data_kelv(const std::string& operation, const std::string& data,
                                       const std::optional<std::string>& options) {
  auto log = shell::log("app_lib");
  log->info("[Kelv大数据处理] 操作: {}, 数据大小: {} bytes", operation, data.size());
  if (operation == "process_image") return reencode_image(data, parse_large_data_options(options));
  if (operation == "process_file") return process_file(data);
  if (operation == "process_video") {
    log->info("[Kelv大数据处理] 视频处理（当前为占位实现）");
    return shell::Outcome::ok(data);
  }
  // The input is returned unchanged, but only once it passes the base64 check; process_video
  // returns its input without one.
  if (operation == "compress_data") {
    if (auto checked = base64::check(data); !checked)
      return shell::Outcome::err("Base64 解码失败: " + checked.error().message);
    log->info("[Kelv大数据处理] 数据压缩（当前为占位实现）");
    return shell::Outcome::ok(data);
  }
  return shell::Outcome::err("不支持的操作类型: " + operation);
}

}  // namespace corvalendix
