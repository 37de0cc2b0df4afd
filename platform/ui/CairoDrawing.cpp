#include "platform/ui/CairoDrawing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

namespace plexora::platform::drawing {
namespace {

double clampComponent(double component) { return component > 0.0 ? std::min(component, 1.0) : 0.0; }

std::uint8_t premultiply(std::uint8_t component, std::uint8_t alpha) {
  return static_cast<std::uint8_t>((component * alpha + 127) / 255);
}

std::uint8_t unpremultiply(std::uint8_t component, std::uint8_t alpha) {
  return static_cast<std::uint8_t>(std::min(255, (component * 255 + alpha / 2) / alpha));
}

// Cairo's native ARGB lies in memory as B, G, R, A here: the alpha is the
// fourth byte of a pixel in both layouts, and the two differ by red and
// blue trading places.
static_assert(std::endian::native == std::endian::little);

// Opaque rows (a video's, a photo's), the common case, need no
// multiplication nor division: the two loops below run over whole rows.
bool opaqueRow(const std::uint8_t* row, std::uint32_t width) {
  std::uint8_t all = 0xFF;
  for (std::uint32_t x = 0; x < width; ++x) all &= row[std::size_t{x} * 4 + 3];
  return all == 0xFF;
}

// `from` and `to` may be the same row.
void swapRedAndBlue(const std::uint8_t* from, std::uint8_t* to, std::uint32_t width) {
  for (std::uint32_t x = 0; x < width; ++x) {
    std::uint32_t pixel;
    std::memcpy(&pixel, from + std::size_t{x} * 4, sizeof pixel);
    pixel = (pixel & 0xFF00FF00u) | (pixel & 0xFFu) << 16 | (pixel >> 16 & 0xFFu);
    std::memcpy(to + std::size_t{x} * 4, &pixel, sizeof pixel);
  }
}

bool isWhole(double value) { return value == std::round(value); }

// An opaque image that lands pixel for pixel on an image surface (not
// scaled, at a whole-pixel offset, inside clips of whole pixels) is written
// straight into the surface's pixels: what Cairo would make of it, in one
// pass where Cairo needs two (the conversion, then the copy). A window's
// video frame is drawn so, every frame. False where this does not apply;
// rows found opaque before a translucent one may have been written, which
// drawing the image again leaves as they are.
bool blitOpaqueImage(cairo_t* cairo, const Image& image, Rect r) {
  const cairo_operator_t op = cairo_get_operator(cairo);
  if (op != CAIRO_OPERATOR_OVER && op != CAIRO_OPERATOR_SOURCE) return false;
  cairo_surface_t* target = cairo_get_group_target(cairo);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  const cairo_format_t format = cairo_image_surface_get_format(target);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
  cairo_matrix_t matrix;
  cairo_get_matrix(cairo, &matrix);
  const double width = image.pixelWidth();
  const double height = image.pixelHeight();
  if (matrix.xy != 0.0 || matrix.yx != 0.0 || matrix.xx * r.width() != width || matrix.yy * r.height() != height) {
    return false;
  }
  double offsetX = 0.0;
  double offsetY = 0.0;
  cairo_surface_get_device_offset(target, &offsetX, &offsetY);
  double left = r.minX();
  double top = r.minY();
  cairo_user_to_device(cairo, &left, &top);
  left += offsetX;
  top += offsetY;
  if (!isWhole(left) || !isWhole(top)) return false;
  cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cairo);
  if (clips->status != CAIRO_STATUS_SUCCESS) {
    cairo_rectangle_list_destroy(clips);
    return false;
  }
  cairo_surface_flush(target);
  unsigned char* data = cairo_image_surface_get_data(target);
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(target));
  const double surfaceWidth = cairo_image_surface_get_width(target);
  const double surfaceHeight = cairo_image_surface_get_height(target);
  const auto rgba = image.rgba();
  const std::size_t rowBytes = std::size_t{image.pixelWidth()} * Image::kBytesPerPixel;
  bool opaque = data != nullptr;
  for (int i = 0; i < clips->num_rectangles && opaque; ++i) {
    const cairo_rectangle_t& clip = clips->rectangles[i];
    // Clip rectangles come in user space, on whole device pixels.
    double clipLeft = clip.x;
    double clipTop = clip.y;
    double clipRight = clip.x + clip.width;
    double clipBottom = clip.y + clip.height;
    cairo_user_to_device(cairo, &clipLeft, &clipTop);
    cairo_user_to_device(cairo, &clipRight, &clipBottom);
    const double x0 = std::max({std::round(std::min(clipLeft, clipRight) + offsetX), left, 0.0});
    const double y0 = std::max({std::round(std::min(clipTop, clipBottom) + offsetY), top, 0.0});
    const double x1 = std::min({std::round(std::max(clipLeft, clipRight) + offsetX), left + width, surfaceWidth});
    const double y1 = std::min({std::round(std::max(clipTop, clipBottom) + offsetY), top + height, surfaceHeight});
    if (!(x0 < x1) || !(y0 < y1)) continue;
    const auto columns = static_cast<std::uint32_t>(x1 - x0);
    const auto fromX = static_cast<std::size_t>(x0 - left);
    for (double y = y0; y < y1 && opaque; ++y) {
      const std::uint8_t* from =
          rgba.data() + static_cast<std::size_t>(y - top) * rowBytes + fromX * Image::kBytesPerPixel;
      // Checked row by row, while the row is at hand.
      opaque = opaqueRow(from, columns);
      if (opaque) {
        swapRedAndBlue(from, data + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0) * 4, columns);
      }
    }
  }
  cairo_rectangle_list_destroy(clips);
  cairo_surface_mark_dirty(target);
  return opaque;
}

}  // namespace

void setSourceColor(cairo_t* cairo, Color color) {
  cairo_set_source_rgba(cairo, clampComponent(color.red), clampComponent(color.green), clampComponent(color.blue),
                        clampComponent(color.alpha));
}

void addRoundedRect(cairo_t* cairo, Rect rect, double radius, RectCorner corners) {
  const Rect r = rect.standardized();
  const double limit = std::min(r.width(), r.height()) / 2.0;
  const double round = radius > 0.0 ? std::min(radius, limit) : 0.0;
  auto radiusAt = [&](RectCorner corner) { return (corners & corner) != 0 ? round : 0.0; };
  constexpr double kQuarter = std::numbers::pi / 2.0;
  cairo_new_sub_path(cairo);
  const double topLeft = radiusAt(kRectCornerTopLeft);
  const double topRight = radiusAt(kRectCornerTopRight);
  const double bottomRight = radiusAt(kRectCornerBottomRight);
  const double bottomLeft = radiusAt(kRectCornerBottomLeft);
  // Clockwise from the top-left corner; an arc of radius 0 is just its
  // corner point.
  cairo_arc(cairo, r.minX() + topLeft, r.minY() + topLeft, topLeft, 2 * kQuarter, 3 * kQuarter);
  cairo_arc(cairo, r.maxX() - topRight, r.minY() + topRight, topRight, 3 * kQuarter, 4 * kQuarter);
  cairo_arc(cairo, r.maxX() - bottomRight, r.maxY() - bottomRight, bottomRight, 0, kQuarter);
  cairo_arc(cairo, r.minX() + bottomLeft, r.maxY() - bottomLeft, bottomLeft, kQuarter, 2 * kQuarter);
  cairo_close_path(cairo);
}

SurfacePtr surfaceFromImage(const Image& image) {
  const std::uint32_t width = image.pixelWidth();
  const std::uint32_t height = image.pixelHeight();
  if (width == 0 || height == 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return nullptr;
  // Every picture of a window draws its video's frame, and a new surface
  // of that size would take fresh pages each time: the thread's buffer
  // keeps its pages, and is not cleared, as every pixel of it is written
  // below.
  thread_local std::unique_ptr<std::uint32_t[]> pixels;
  thread_local std::size_t capacity = 0;
  const std::size_t count = std::size_t{width} * height;
  if (count > capacity) {
    pixels = std::make_unique_for_overwrite<std::uint32_t[]>(count);
    capacity = count;
  }
  auto* data = reinterpret_cast<unsigned char*>(pixels.get());
  const std::size_t stride = std::size_t{width} * 4;
  const auto rgba = image.rgba();
  bool opaque = true;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* from = rgba.data() + std::size_t{y} * width * Image::kBytesPerPixel;
    auto* to = data + y * stride;
    if (opaqueRow(from, width)) {
      swapRedAndBlue(from, to, width);
      continue;
    }
    opaque = false;
    for (std::uint32_t x = 0; x < width; ++x, from += Image::kBytesPerPixel, to += 4) {
      const std::uint8_t alpha = from[3];
      const std::uint32_t argb = std::uint32_t{alpha} << 24 | std::uint32_t{premultiply(from[0], alpha)} << 16 |
                                 std::uint32_t{premultiply(from[1], alpha)} << 8 | premultiply(from[2], alpha);
      std::memcpy(to, &argb, sizeof argb);  // Cairo keeps pixels in native byte order.
    }
  }
  // An opaque picture (a video frame) said to be one is copied where it is
  // drawn, not blended.
  SurfacePtr surface(cairo_image_surface_create_for_data(data, opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                         static_cast<int>(width), static_cast<int>(height),
                                                         static_cast<int>(stride)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return surface;
}

std::shared_ptr<Image> imageFromSurface(cairo_surface_t* surface, double scale) {
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  if (cairo_image_surface_get_data(surface) == nullptr || width <= 0 || height <= 0) return nullptr;
  Bytes rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * Image::kBytesPerPixel);
  copySurfaceToRGBA(surface, rgba.data(), static_cast<std::size_t>(width) * Image::kBytesPerPixel);
  return Image::fromRGBA(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), scale, std::move(rgba));
}

void copySurfaceToRGBA(cairo_surface_t* surface, std::uint8_t* pixels, std::size_t stride) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  if (data == nullptr || width <= 0 || height <= 0) return;
  const auto surfaceStride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
  for (int y = 0; y < height; ++y) {
    const unsigned char* from = data + static_cast<std::size_t>(y) * surfaceStride;
    std::uint8_t* to = pixels + static_cast<std::size_t>(y) * stride;
    if (opaqueRow(from, static_cast<std::uint32_t>(width))) {
      swapRedAndBlue(from, to, static_cast<std::uint32_t>(width));
      continue;
    }
    for (int x = 0; x < width; ++x, from += 4, to += Image::kBytesPerPixel) {
      std::uint32_t argb;
      std::memcpy(&argb, from, sizeof argb);
      const auto alpha = static_cast<std::uint8_t>(argb >> 24);
      const auto red = static_cast<std::uint8_t>(argb >> 16);
      const auto green = static_cast<std::uint8_t>(argb >> 8);
      const auto blue = static_cast<std::uint8_t>(argb);
      if (alpha == 255) {
        to[0] = red;
        to[1] = green;
        to[2] = blue;
      } else if (alpha == 0) {
        to[0] = to[1] = to[2] = 0;
      } else {
        to[0] = unpremultiply(red, alpha);
        to[1] = unpremultiply(green, alpha);
        to[2] = unpremultiply(blue, alpha);
      }
      to[3] = alpha;
    }
  }
}

void drawImage(cairo_t* cairo, const Image& image, Rect rect) {
  const Rect r = rect.standardized();
  if (r.isEmpty() || !std::isfinite(r.width()) || !std::isfinite(r.height())) return;
  if (blitOpaqueImage(cairo, image, r)) return;
  const SurfacePtr surface = surfaceFromImage(image);
  if (!surface) return;
  cairo_save(cairo);
  cairo_translate(cairo, r.minX(), r.minY());
  cairo_scale(cairo, r.width() / image.pixelWidth(), r.height() / image.pixelHeight());
  cairo_set_source_surface(cairo, surface.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cairo), CAIRO_FILTER_GOOD);
  // Padding keeps the edge pixels from fading into the transparent
  // surroundings when the image is scaled.
  cairo_pattern_set_extend(cairo_get_source(cairo), CAIRO_EXTEND_PAD);
  cairo_rectangle(cairo, 0, 0, image.pixelWidth(), image.pixelHeight());
  cairo_fill(cairo);
  cairo_restore(cairo);
}

}  // namespace plexora::platform::drawing
