// Decoding through gdk-pixbuf, restricted to the three formats pages may hand over. gdk-pixbuf
// decodes off the main thread without the toolkit.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "../../../../src/gtk/gobject_ptr.hpp"
#include "../image_data.hpp"
#include "framework/text.hpp"
#include "framework/unique_fd.hpp"

namespace framework::image {
namespace {

// Owns the GError a GLib call may fill through out() and frees it when the holder goes; message()
// falls back to a fixed text when no error was set.
class ErrorHolder {
 public:
  ErrorHolder() = default;
  ErrorHolder(const ErrorHolder&) = delete;
  ErrorHolder& operator=(const ErrorHolder&) = delete;
  ~ErrorHolder() {
    if (error_) g_error_free(error_);
  }
  GError** out() { return &error_; }
  std::string message() const { return error_ ? error_->message : "unknown error"; }

 private:
  GError* error_ = nullptr;
};

// The gdk-pixbuf loader type for each format; the empty fallback is reached only for a value
// outside the enum.
const char* loader_type(Format format) {
  switch (format) {
    case Format::png:
      return "png";
    case Format::jpeg:
      return "jpeg";
    case Format::ico:
      return "ico";
  }
  return "";
}

// One image decoded from data handed over in pieces. The size is checked as soon as the
// data announces it, before any pixel memory is taken.
class Decoder {
 public:
  // When no loader can be made, the reason is kept in failure_ and every later write or finish
  // returns it. Otherwise size-prepared is connected with this as user data, which is why the
  // Decoder can be neither copied nor moved while its loader lives.
  explicit Decoder(Format format) : format_(format) {
    ErrorHolder error;
    loader_ = gtk::GObjectPtr<GdkPixbufLoader>::adopt(
        gdk_pixbuf_loader_new_with_type(loader_type(format), error.out()));
    if (!loader_) {
      failure_ =
          framework::format("cannot decode {} images: {}", format_name(format), error.message());
      return;
    }
    g_signal_connect(loader_.get(), "size-prepared", G_CALLBACK(on_size_prepared), this);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() {
    // A loader must be closed before it goes, even when decoding failed.
    if (loader_ && !closed_) gdk_pixbuf_loader_close(loader_.get(), nullptr);
  }

  // Feeds one piece of data. Once failure_ is set, by construction or by the size check, it fails
  // without touching the loader.
  Result<void> write(std::span<const std::uint8_t> bytes) {
    if (failure_) return fail(*failure_);
    ErrorHolder error;
    if (!gdk_pixbuf_loader_write(loader_.get(), bytes.data(), bytes.size(), error.out()))
      return fail(failure_text(error));
    return {};
  }

  // closed_ is set before closing, so the destructor never closes the loader a second time, even
  // when this close fails.
  Result<RgbaImage> finish() {
    if (failure_) return fail(*failure_);
    ErrorHolder error;
    closed_ = true;
    if (!gdk_pixbuf_loader_close(loader_.get(), error.out())) return fail(failure_text(error));
    // The pixbuf belongs to the loader, so it is converted while loader_ still holds it.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader_.get());
    if (!pixbuf)
      return fail(framework::format("invalid {} image: no picture", format_name(format_)));
    return to_rgba(pixbuf);
  }

 private:
  // Runs during a write once the data announces its size. Negative sizes are clamped to 0, which
  // check_dimensions refuses as empty; 10000x10000 is 100000000 pixels, above max_pixels
  // (67108864), so failure_ is set and the loader is told to produce no picture.
  static void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer self_ptr) {
    auto* self = static_cast<Decoder*>(self_ptr);
    auto fits = check_dimensions(static_cast<std::uint64_t>(std::max(width, 0)),
                                 static_cast<std::uint64_t>(std::max(height, 0)));
    if (fits) return;
    self->failure_ = fits.error();
    // A size of zero makes every loader stop before it allocates the picture.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }

  // A size failure recorded during the write takes precedence over the GError's text.
  std::string failure_text(const ErrorHolder& error) const {
    if (failure_) return *failure_;
    return framework::format("invalid {} image: {}", format_name(format_), error.message());
  }

  // Rows are stride bytes apart, which may exceed width times channels, so each row is addressed
  // on its own; three-channel pixels get alpha 0xff. For width 3, 3 channels and stride 12, row y
  // starts at y*12 and pixel x at x*3 within it.
  Result<RgbaImage> to_rgba(GdkPixbuf* pixbuf) const {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4))
      return fail(
          framework::format("invalid {} image: unsupported pixel layout", format_name(format_)));
    // The finished picture's own size is checked again, which also bounds the resize below to
    // max_pixels times 4 bytes.
    if (auto fits = check_dimensions(static_cast<std::uint64_t>(std::max(width, 0)),
                                     static_cast<std::uint64_t>(std::max(height, 0)));
        !fits)
      return fail(fits.error());
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    RgbaImage image{{}, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::uint8_t* out = image.rgba.data();
    for (int y = 0; y < height; ++y) {
      const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 0; x < width; ++x) {
        const guint8* pixel = row + static_cast<std::ptrdiff_t>(x) * channels;
        *out++ = pixel[0];
        *out++ = pixel[1];
        *out++ = pixel[2];
        *out++ = channels == 4 ? pixel[3] : 0xff;
      }
    }
    return image;
  }

  Format format_;
  gtk::GObjectPtr<GdkPixbufLoader> loader_;
  std::optional<std::string> failure_;
  bool closed_ = false;
};

std::string unsupported_format() {
  return "unsupported image format: expected PNG, JPEG or ICO data";
}

}  // namespace

// The whole buffer goes to the decoder in one write; the format comes from its first bytes only.
Result<RgbaImage> decode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail("the image data is empty");
  const auto format = sniff_format(bytes);
  if (!format) return fail(unsupported_format());
  Decoder decoder(*format);
  if (auto written = decoder.write(bytes); !written) return fail(written.error());
  return decoder.finish();
}

Result<RgbaImage> decode_file(const std::filesystem::path& path) {
  // Opened without waiting, so that a named pipe cannot hold the thread before it is refused.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.is_open())
    return fail(
        framework::format("failed to open {}: {}", path.native(), system_error_text(errno)));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0)
    return fail(
        framework::format("failed to read {}: {}", path.native(), system_error_text(errno)));
  // Directories, pipes and devices are refused here, after the non-blocking open.
  if (!S_ISREG(status.st_mode)) return fail(framework::format("{} is not a file", path.native()));

  std::optional<Decoder> decoder;
  // filled counts bytes not yet handed to the decoder; it stays above zero across reads only while
  // the first bytes are gathered for sniffing.
  std::array<std::uint8_t, 64 * 1024> buffer;
  std::size_t filled = 0;
  while (true) {
    const ssize_t got = ::read(file.get(), buffer.data() + filled, buffer.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(
          framework::format("failed to read {}: {}", path.native(), system_error_text(errno)));
    }
    filled += static_cast<std::size_t>(got);
    const bool at_end = got == 0;
    // The format is read from the first bytes, which may take more than one read to arrive.
    if (!decoder) {
      // Waits for 8 bytes, the length of the PNG signature, unless the file ends first; a shorter
      // file is sniffed as it is, so 3 bytes can still match JPEG.
      if (filled < 8 && !at_end) continue;
      if (filled == 0) return fail(framework::format("{} is empty", path.native()));
      const auto format = sniff_format(std::span(buffer.data(), filled));
      if (!format) return fail(framework::format("{}: {}", path.native(), unsupported_format()));
      decoder.emplace(*format);
    }
    if (filled > 0) {
      if (auto written = decoder->write(std::span(buffer.data(), filled)); !written)
        return fail(framework::format("{}: {}", path.native(), written.error()));
      filled = 0;
    }
    // A read of zero bytes marks the end of the file; finish closes the loader and converts the
    // picture.
    if (at_end) {
      auto image = decoder->finish();
      if (!image) return fail(framework::format("{}: {}", path.native(), image.error()));
      return image;
    }
  }
}

}  // namespace framework::image
