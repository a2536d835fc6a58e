/*
 * Exercises the image command from option parsing and size calculation to the re-encoded JPEG,
 * along with the strict base64 reader it depends on. Test pictures are drawn with libvips, saved
 * to memory in some format, encoded as base64 and passed in; the result is decoded again and its
 * size, bands and colours are examined. Option and size rules are plain tables that need no image.
 * Libvips must be initialised before any picture is made, which the Vips fixture does once for its
 * suite and the command test does itself.
 */
#include "commands/image_processing.hpp"

#include <vips/vips8>

#include "net/base64.hpp"
#include "project_fixture.hpp"

namespace corvalendix {

namespace {

using shell::json;
using testing::ProjectCommands;
using testing::write_bytes;
using vips::VImage;

std::string b64(const void* data, std::size_t size) {
  return base64::encode(std::span(static_cast<const unsigned char*>(data), size));
}
std::string b64(const std::string& bytes) { return b64(bytes.data(), bytes.size()); }

struct Vips : ::testing::Test {
  static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("image_processing_test"), 0); }
};

std::string saved(const VImage& img, const char* suffix) {
  void* buf = nullptr;
  size_t size = 0;
  // The suffix selects the output format. Libvips allocates the buffer and leaves it to the
  // caller, so the bytes are copied out before it is released with g_free.
  img.write_to_buffer(suffix, &buf, &size);
  std::string out(static_cast<const char*>(buf), size);
  g_free(buf);
  return out;
}

// A smooth colour picture of the given size.
VImage picture(int w, int h) {
  // Gives each pixel its own coordinates as two bands, which are then stretched towards 255: in a
  // picture 100 wide, the last column has x = 99 and a red of about 252. The third band is the
  // mean of the other two.
  VImage xy = VImage::xyz(w, h);
  VImage r = xy[0] * (255.0 / std::max(1, w)), g = xy[1] * (255.0 / std::max(1, h));
  return r.bandjoin(g)
      .bandjoin((r + g) / 2)
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

VImage decoded(const shell::Outcome& out) {
  static std::vector<std::string> keep;  // the image reads its buffer lazily
  std::vector<unsigned char> jpeg;
  EXPECT_TRUE(base64::decode(out.value().get<std::string>(), jpeg));
  EXPECT_GE(jpeg.size(), 3u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  // Libvips does not copy the buffer, so the bytes must outlive the image. When the vector grows,
  // its strings move, but a string of JPEG size keeps its heap block, so earlier pointers remain
  // valid.
  keep.emplace_back(jpeg.begin(), jpeg.end());
  return VImage::new_from_buffer(keep.back().data(), keep.back().size(), "");
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    // The mask is all ones when the lowest bit is set and zero otherwise, so the constant is mixed
    // in only when a one is shifted out.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// A PNG whose header declares the size and whose pixel data is missing.
std::string png_header_only(std::uint32_t w, std::uint32_t h) {
  // PNG stores its numbers with the highest byte first: 13 becomes 00 00 00 0D.
  auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // The explicit length is needed because the text contains zero bytes, at which a plain literal
  // would end. Width, height and these five bytes make up the 13 bytes declared below.
  std::string ihdr = "IHDR" + be32(w) + be32(h) + std::string("\x08\x06\x00\x00\x00", 5);
  std::string idat = "IDAT" + std::string("\x78\x9c", 2);
  // A chunk's length counts only its data, while its checksum covers the type and the data. The
  // checksums must match, or the file would be rejected before its declared size is considered.
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr)) + be32(2) + idat + be32(crc32(idat));
}

LargeDataOptions opts(std::uint32_t max_side, std::uint32_t thumbnail = 0) { return {max_side, thumbnail}; }

}  // namespace

TEST(LargeDataOptions, OnlyNonNegativeIntegersCount) {
  struct Case {
    std::optional<std::string> text;
    std::uint32_t max_side, thumbnail;
  };
  // Anything unusable falls back to 2048 and no thumbnail. A usable maxSize wins over
  // maxDimension, but 0 and 4097 are passed over: {"maxSize":0,"maxDimension":800} gives 800. If
  // size is present at all, even as null or text, thumbnailSize is not consulted.
  for (const auto& c : std::vector<Case>{
           {std::nullopt, 2048, 0},
           {"null", 2048, 0},
           {"[]", 2048, 0},
           {"not json", 2048, 0},
           {R"({"maxSize":1024} trailing)", 2048, 0},
           {R"({"maxDimension":1920.0})", 2048, 0},
           {R"({"maxDimension":-5})", 2048, 0},
           {R"({"maxSize":2097152,"maxDimension":1920,"quality":0.85})", 1920, 0},
           {R"({"maxSize":1024,"maxDimension":1920})", 1024, 0},
           {R"({"maxSize":0,"maxDimension":800})", 800, 0},
           {R"({"maxSize":4097})", 2048, 0},
           {R"({"maxDimension":4294967297})", 1, 0},  // the low 32 bits
           {R"({"size":"256","thumbnailSize":256})", 2048, 0},
           {R"({"size":null,"thumbnailSize":256})", 2048, 0},
           {R"({"thumbnailSize":256})", 2048, 256},
           {R"({"size":128,"thumbnailSize":256})", 2048, 128},
       }) {
    auto o = parse_large_data_options(c.text);
    EXPECT_EQ(o.max_side, c.max_side) << c.text.value_or("(none)");
    EXPECT_EQ(o.thumbnail, c.thumbnail) << c.text.value_or("(none)");
  }
}

TEST(LargeDataOptions, TargetSizes) {
  struct Case {
    ImageSize in;
    LargeDataOptions o;
    ImageSize out;
  };
  // The side limit only shrinks, while a thumbnail size also enlarges: 100x50 with 400 becomes
  // 400x200. The proportions are kept, no side falls below 1, and fractions are dropped, so
  // 2213x1000 ends at 2047x925, one short of the limit.
  for (const auto& c : std::vector<Case>{{{2213, 1000}, opts(2048), {2047, 925}},
                                         {{4000, 3000}, opts(2048), {2048, 1536}},
                                         {{1000, 800}, opts(2048), {1000, 800}},
                                         {{2048, 2048}, opts(2048), {2048, 2048}},
                                         {{100000, 1}, opts(2048), {2048, 1}},
                                         {{5, 5}, opts(0), {1, 1}},
                                         {{100, 50}, opts(2048, 400), {400, 200}},
                                         {{3000, 1}, opts(2048, 100), {100, 1}},
                                         {{50, 100}, opts(2048, 10), {5, 10}},
                                         {{77, 77}, opts(2048, 30), {30, 30}}})
    EXPECT_EQ(target_size(c.in, c.o), c.out) << c.in.width << "x" << c.in.height;
}

TEST_F(Vips, ReencodesToTheTargetSizeAsBaselineJpegWithoutSubsampling) {
  struct Case {
    int w, h;
    const char* format;
    std::optional<std::string> options;
    int out_w, out_h;
  };
  for (const auto& c : std::vector<Case>{{2213, 1000, ".png", std::nullopt, 2047, 925},
                                         {4000, 3000, ".png", std::nullopt, 2048, 1536},
                                         {1000, 800, ".png", std::nullopt, 1000, 800},
                                         {100, 50, ".png", R"({"thumbnailSize":400})", 400, 200},
                                         {3000, 1, ".png", R"({"thumbnailSize":100})", 100, 1},
                                         {4100, 2050, ".jpg", R"({"maxSize":512})", 512, 256},
                                         {300, 200, ".webp", R"({"maxSize":150})", 150, 100},
                                         {300, 200, ".gif", std::nullopt, 300, 200},
                                         {300, 200, ".tif", std::nullopt, 300, 200}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + c.format);
    // Takes the same route as a real request: the options arrive as JSON text and the picture as
    // base64, whatever its format.
    auto out = reencode_image(b64(saved(picture(c.w, c.h), c.format)), parse_large_data_options(c.options));
    ASSERT_TRUE(out.is_ok()) << out.error();
    VImage jpeg = decoded(out);
    EXPECT_EQ(jpeg.width(), c.out_w);
    EXPECT_EQ(jpeg.height(), c.out_h);
    EXPECT_EQ(jpeg.bands(), 3);
    // Full colour resolution is part of the contract. The absence of the interlaced field, for
    // which get_typeof returns 0, shows that the JPEG is not progressive.
    EXPECT_STREQ(jpeg.get_string("jpeg-chroma-subsample"), "4:4:4");
    EXPECT_FALSE(jpeg.get_typeof("interlaced"));
  }
}

TEST_F(Vips, AlphaIsDroppedAndDeepSamplesBecomeEightBit) {
  // Fully transparent pixels keep their stored colour.
  VImage red = VImage::black(64, 64)
                   .new_from_image({200, 30, 30, 0})
                   .cast(VIPS_FORMAT_UCHAR)
                   .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  // Blending with the zero alpha would replace the red by a background colour. The sample below
  // must stay near 200, 30, 30, with a tolerance of 4 for JPEG loss.
  VImage out = decoded(reencode_image(b64(saved(red, ".png")), {}));
  ASSERT_EQ(out.bands(), 3);
  auto px = out.getpoint(32, 32);
  EXPECT_NEAR(px[0], 200, 4);
  EXPECT_NEAR(px[1], 30, 4);
  EXPECT_NEAR(px[2], 30, 4);

  // Sixteen-bit grey plus an opaque alpha band. Dividing by 257 maps 65535 to 255, so 40000 should
  // come out near 155.6, in a single band because grey stays grey.
  VImage grey16 = VImage::black(40, 20)
                      .cast(VIPS_FORMAT_USHORT)
                      .new_from_image({40000, 65535})
                      .cast(VIPS_FORMAT_USHORT)
                      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16));
  out = decoded(reencode_image(b64(saved(grey16, ".png")), {}));
  EXPECT_EQ(out.bands(), 1);
  EXPECT_NEAR(out.getpoint(5, 5)[0], 40000 / 257.0, 2);
}

TEST_F(Vips, SameResultForADataUrlBareBase64AndSurroundingBlanks) {
  auto text = b64(saved(picture(64, 48), ".png"));
  auto bare = reencode_image(text, {});
  ASSERT_TRUE(bare.is_ok()) << bare.error();
  // The results are compared as whole base64 strings, so the wrapping around the payload must not
  // influence a single output byte.
  EXPECT_EQ(reencode_image("data:image/png;base64," + text, {}).value(), bare.value());
  EXPECT_EQ(reencode_image(" \n\t" + text + "\r\n ", {}).value(), bare.value());
  // A long run of blanks (ideographic spaces among them) after the text.
  std::string blanks;
  // Every third blank is an ideographic space, which takes three bytes in UTF-8, so trimming has
  // to recognise whole characters rather than single bytes.
  for (int i = 0; i < 400; ++i) blanks += i % 3 ? " " : "\u3000";
  EXPECT_EQ(reencode_image(text + blanks, {}).value(), bare.value());
  // Text after the blanks is still part of the payload: the call fails as before.
  EXPECT_FALSE(reencode_image(text + blanks + "x", {}).is_ok());
}

TEST_F(ProjectCommands, LargeDataErrorsAndPlaceholders) {
  // This test uses another fixture, so the suite setup of Vips does not apply and libvips is
  // initialised here.
  ASSERT_EQ(VIPS_INIT("image_processing_test"), 0);
  auto png = saved(picture(64, 48), ".png");
  auto jpg = saved(picture(640, 480), ".jpg");
  const std::string avif = std::string("\0\0\0\x1c", 4) + "ftypavif" + std::string(20, '\0');
  // Goes through the command by its name with JSON arguments, so argument reading is covered as
  // well. The options key is left out entirely when none are given.
  auto kelv = [&](const std::string& op, const std::string& data, std::optional<std::string> options = {}) {
    json args = {{"operation", op}, {"data", data}};
    if (options) args["options"] = *options;
    return call("process_large_data_kelv", args);
  };
  struct Case {
    std::string op, data, error_prefix;
    std::optional<std::string> options = std::nullopt;
  };
  std::string text = b64(png);
  // Operation names are case-sensitive. Removing the padding relies on the PNG's length not being
  // a multiple of three. The 30000x30000 header declares 900 million pixels, above 512 MiB even at
  // one byte each, so it must be refused by its declared size. Cut images must fail too, even when
  // a small thumbnail might not need the lost rows.
  for (const auto& c : std::vector<Case>{
           {"Process_Image", text, "不支持的操作类型: Process_Image"},
           {"process_image", text.substr(0, text.find('=')), "Base64 解码失败: "},
           {"process_image", text.substr(0, 8) + "\n" + text.substr(8),
            "Base64 解码失败: Invalid symbol 10, offset 8."},
           {"process_image", b64("hello, not an image"), "图片解码失败: The image format could not be determined"},
           {"process_image", b64(avif), "图片解码失败: The image format AVIF is not supported"},
           {"process_image", b64(png.substr(0, png.size() / 2)), "图片解码失败: "},
           // Cut near the end, and cut where a resampled picture may not need the lost rows.
           {"process_image", b64(png.substr(0, png.size() * 99 / 100)), "图片解码失败: "},
           {"process_image", b64(png.substr(0, png.size() * 9 / 10)), "图片解码失败: ", R"({"thumbnailSize":32})"},
           {"process_image", b64(jpg.substr(0, jpg.size() * 3 / 5)), "图片解码失败: "},
           {"process_image", b64(png_header_only(0, 10)), "图片解码失败: "},
           {"process_image", b64(png_header_only(30000, 30000)),
            "图片解码失败: the image needs more than 512 MiB of pixel memory"},
           {"process_file", (tmp / "missing").string(), "文件不存在: " + (tmp / "missing").string()},
           {"compress_data", "abc", "Base64 解码失败: Invalid padding"},
       }) {
    auto out = kelv(c.op, c.data, c.options);
    ASSERT_FALSE(out.is_ok()) << c.op << " " << c.error_prefix << " " << c.data.substr(0, 40);
    EXPECT_TRUE(out.error().starts_with(c.error_prefix)) << out.error();
  }

  // This operation hands its input back without checking it, whereas compress_data returns the
  // text unchanged only after it has passed the base64 check.
  EXPECT_EQ(kelv("process_video", "anything at all").value(), "anything at all");
  EXPECT_EQ(kelv("compress_data", "QUJD").value(), "QUJD");
  write_bytes(tmp / "file.bin", "ABC");
  EXPECT_EQ(kelv("process_file", (tmp / "file.bin").string()).value(), "QUJD");
  auto image = kelv("process_image", "data:image/png;base64," + text, R"({"thumbnailSize":32})");
  ASSERT_TRUE(image.is_ok()) << image.error();
  EXPECT_EQ(decoded(image).width(), 32);

  // A hundred megabytes of base64 go through the strict check.
  std::string big = base64::encode(std::vector<unsigned char>(75 << 20, 0x5A));
  auto same = kelv("compress_data", big);
  ASSERT_TRUE(same.is_ok()) << same.error();
  // Compared inside EXPECT_TRUE so that a mismatch does not print both texts of a hundred million
  // characters.
  EXPECT_TRUE(same.value().get<std::string>() == big);
}

TEST(Base64, StrictReading) {
  // A null reason marks valid text. Unused bits in the last symbol must be zero: in "QQ==" the
  // second Q is 010000 and its low four bits are dropped, but R is 010001 and is refused. Blanks,
  // line ends and the URL alphabet are not accepted, and padding may only stand at the very end.
  for (auto [text, reason] :
       std::initializer_list<std::pair<const char*, const char*>>{{"", nullptr},
                                                                  {"QQ==", nullptr},
                                                                  {"QUI=", nullptr},
                                                                  {"QUJD", nullptr},
                                                                  {"QQ", "Invalid padding"},
                                                                  {"QQ=", "Invalid input length: 3"},
                                                                  {"QR==", "Invalid last symbol 82, offset 1."},
                                                                  {"QUJ=", "Invalid last symbol 74, offset 2."},
                                                                  {"QQ==QQ==", "Invalid symbol 61, offset 2."},
                                                                  {"QU JD", "Invalid symbol 32, offset 2."},
                                                                  {"QUJD\n", "Invalid symbol 10, offset 4."},
                                                                  {"QU-_", "Invalid symbol 45, offset 2."}}) {
    auto got = base64::check(text);
    if (reason)
      EXPECT_EQ(got ? std::string("(valid)") : got.error().message, reason) << text;
    else
      EXPECT_TRUE(got) << text << ": " << got.error().message;
  }
}

}  // namespace corvalendix
