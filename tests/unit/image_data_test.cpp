// Images from raw pixels and from PNG, JPEG and ICO data, and the data that must be refused.
#include "image/image_data.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temporary_folder.hpp"

namespace {

namespace image = framework::image;
using Bytes = std::vector<std::uint8_t>;

const std::string fixtures = KELVADORE_IMAGE_FIXTURES;

Bytes read_fixture(const std::string& name) {
  std::ifstream in(fixtures + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The 3×2 picture of pixels.png and pixels.ico: red, green, blue; half-transparent white,
// black, fully transparent.
const Bytes fixture_pixels = {255, 0,   0,   255, 0, 255, 0, 255, 0,  0,  255, 255,
                              255, 255, 255, 128, 0, 0,   0, 255, 10, 20, 30,  0};

TEST(ImageDecode, ReadsPngIcoAndJpegIntoRgba) {
  for (const char* name : {"pixels.png", "pixels.ico"}) {
    auto decoded = image::decode(read_fixture(name));
    ASSERT_TRUE(decoded) << name << ": " << decoded.error();
    EXPECT_EQ(decoded->width, 3u) << name;
    EXPECT_EQ(decoded->height, 2u) << name;
    // A fully transparent pixel's colour is not kept by every encoder.
    Bytes visible = decoded->rgba;
    ASSERT_EQ(visible.size(), 24u);
    EXPECT_EQ(visible[23], 0) << name;
    EXPECT_EQ(Bytes(visible.begin(), visible.begin() + 20),
              Bytes(fixture_pixels.begin(), fixture_pixels.begin() + 20))
        << name;
  }

  // JPEG is lossy and has no alpha: an opaque picture close to the colour it was made of.
  auto jpeg = image::decode(read_fixture("pixels.jpg"));
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_EQ(jpeg->width, 8u);
  EXPECT_EQ(jpeg->height, 8u);
  ASSERT_EQ(jpeg->rgba.size(), 8u * 8u * 4u);
  for (std::size_t i = 0; i < jpeg->rgba.size(); i += 4) {
    EXPECT_NEAR(jpeg->rgba[i], 200, 4);
    EXPECT_NEAR(jpeg->rgba[i + 1], 40, 4);
    EXPECT_NEAR(jpeg->rgba[i + 2], 40, 4);
    EXPECT_EQ(jpeg->rgba[i + 3], 255);
  }
}

TEST(ImageDecode, RefusesWhatIsNotAnImageOfTheThreeFormats) {
  EXPECT_EQ(image::decode({}).error(), "the image data is empty");
  const std::string text = "not an image at all";
  EXPECT_EQ(image::decode(Bytes(text.begin(), text.end())).error(),
            "unsupported image format: expected PNG, JPEG or ICO data");
  // GIF and BMP decode with the platform's loaders, but pages may not hand them over.
  EXPECT_EQ(image::decode(Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}).error(),
            "unsupported image format: expected PNG, JPEG or ICO data");

  Bytes png = read_fixture("pixels.png");
  Bytes truncated(png.begin(), png.begin() + 40);
  auto cut = image::decode(truncated);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().starts_with("invalid PNG image: ")) << cut.error();

  Bytes corrupted = png;
  corrupted[20] ^= 0xff;  // inside the header chunk, which its checksum covers
  auto bad = image::decode(corrupted);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid PNG image: ")) << bad.error();

  Bytes jpeg = read_fixture("pixels.jpg");
  auto bad_jpeg = image::decode(Bytes(jpeg.begin(), jpeg.begin() + 3));
  ASSERT_FALSE(bad_jpeg);
  EXPECT_TRUE(bad_jpeg.error().starts_with("invalid JPEG image: ")) << bad_jpeg.error();
}

TEST(ImageDecode, StopsAtTheAnnouncedSizeBeforeTakingMemory) {
  // A 74-byte file announcing 100000×100000 pixels: 40 GB once decoded.
  auto huge = image::decode(read_fixture("huge.png"));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(),
            "an image of 100000x100000 pixels is larger than the limit of 67108864 pixels");
}

TEST(ImageDecode, ReadsRegularFilesOnly) {
  auto decoded = image::decode_file(fixtures + "/pixels.png");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->rgba.size(), 24u);

  EXPECT_EQ(image::decode_file("/nonexistent/x.png").error(),
            "failed to open /nonexistent/x.png: No such file or directory (os error 2)");
  EXPECT_EQ(image::decode_file(fixtures).error(), fixtures + " is not a file");
  EXPECT_EQ(image::decode_file(fixtures + "/huge.png").error(),
            fixtures +
                "/huge.png: an image of 100000x100000 pixels is larger than the limit of "
                "67108864 pixels");

  // A named pipe nobody writes to would block a reader forever.
  testing_support::TemporaryFolder folder;
  const auto pipe = folder.path() / "pipe.png";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(image::decode_file(pipe).error(), pipe.native() + " is not a file");

  const auto empty = folder.path() / "empty.png";
  std::ofstream{empty};
  EXPECT_EQ(image::decode_file(empty).error(), empty.native() + " is empty");
}

TEST(ImageFromRgba, TakesExactlyWidthTimesHeightPixels) {
  auto made = image::from_rgba(fixture_pixels, 3, 2);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->rgba, fixture_pixels);
  EXPECT_EQ(made->width, 3u);
  EXPECT_EQ(made->height, 2u);

  EXPECT_EQ(image::from_rgba(fixture_pixels, 2, 2).error(),
            "24 bytes of RGBA are not an image of 2x2 pixels (16 bytes)");
  EXPECT_EQ(image::from_rgba(fixture_pixels, 6, 0).error(), "an image of 6x0 pixels is empty");
  EXPECT_EQ(image::from_rgba({}, 0, 0).error(), "an image of 0x0 pixels is empty");
  // A product that wraps around in 64 bits must not pass for a small one.
  EXPECT_EQ(
      image::from_rgba(fixture_pixels, std::uint64_t{1} << 32, std::uint64_t{1} << 32).error(),
      "an image of 4294967296x4294967296 pixels is larger than the limit of 67108864 pixels");
}

}  // namespace
