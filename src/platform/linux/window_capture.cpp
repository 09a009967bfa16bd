#include "platform/linux/window_capture.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/linux/x11_connection.hpp"

namespace dirudo::platform::linux_backend {

namespace {

// A local server answers a full-screen image well within this; one that
// has not answered by then is taken as stopped.
constexpr std::chrono::milliseconds kReplyWait{2000};
// A second capture of a window this soon after the first gets its pixels.
constexpr std::chrono::milliseconds kRecentFor{50};

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, FreeDeleter>;

template <class T>
Owned<T> await(xcb_connection_t* c, unsigned int sequence, bool& broken) {
  void* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  if (!wait_for_reply(c, sequence, kReplyWait, &reply, &error)) {
    broken = true;
    return nullptr;
  }
  std::free(error);
  return Owned<T>(static_cast<T*>(reply));
}

}  // namespace

template <class DrawRow>
void CapturedImage::lay_out_rows(std::uint32_t first, std::uint32_t count, std::uint8_t* out,
                                 DrawRow&& draw_row) const {
  const std::size_t out_stride = std::size_t{width_} * 4;
  const Visible& v = visible_;
  const std::uint32_t end = first + count;
  // What is off screen: the rows above and below, and each row's sides.
  const std::uint32_t top = std::clamp(v.y, first, end);
  const std::uint32_t bottom = std::clamp(v.y + v.height, top, end);
  std::memset(out, 0, (top - first) * out_stride);
  std::memset(out + (bottom - first) * out_stride, 0, (end - bottom) * out_stride);
  const std::size_t left = std::size_t{v.x} * 4;
  const std::size_t right = left + std::size_t{v.width} * 4;
  for (std::uint32_t row = top; row < bottom; ++row) {
    std::uint8_t* line = out + (row - first) * out_stride;
    std::memset(line, 0, left);
    std::memset(line + right, 0, out_stride - right);
    draw_row(pixels_.get() + std::size_t{row - v.y} * stride_, line + left);
  }
}

bool CapturedImage::draw_rgba(std::span<std::uint8_t> out) const {
  if (out.size() != std::size_t{width_} * 4 * height_ || !readable(format_)) return false;
  lay_out_rows(0, height_, out.data(), [&](const std::uint8_t* in, std::uint8_t* line) {
    convert_to_rgba(format_, in, stride_, visible_.width, 1, line, visible_.width * 4);
  });
  return true;
}

bool CapturedImage::draws_rows() const { return readable(format_); }

const std::uint8_t* CapturedImage::colour_rows(std::uint32_t first, std::uint32_t count,
                                               std::span<std::uint8_t> scratch) const {
  const Visible& v = visible_;
  if (!colours_in_low_bytes(format_)) {
    lay_out_rows(first, count, scratch.data(), [&](const std::uint8_t* in, std::uint8_t* line) {
      convert_to_rgba(format_, in, stride_, v.width, 1, line, v.width * 4);
    });
    return scratch.data();
  }
  // The server's own rows serve as they are where they cover the band.
  const std::size_t row_bytes = std::size_t{width_} * 4;
  if (v.x == 0 && v.width == width_ && stride_ == row_bytes && first >= v.y &&
      first + count <= v.y + v.height) {
    return pixels_.get() + std::size_t{first - v.y} * stride_;
  }
  lay_out_rows(first, count, scratch.data(), [&](const std::uint8_t* in, std::uint8_t* line) {
    std::memcpy(line, in, std::size_t{v.width} * 4);
  });
  return scratch.data();
}

// A shared-memory segment attached to the server, which writes window
// images into it. An image keeps the segment it was read into; a capture
// while one does takes another. Gone with its last holder.
struct ShmSegment {
  std::shared_ptr<xcb_connection_t> connection;
  xcb_shm_seg_t id = 0;
  int shm_id = -1;
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
  bool removed = false;  // marked for removal, once the server attached it
  // Whether an image reads it. Set by the capture; cleared with release
  // order by the image's last holder, so that its reads are done before
  // the server writes again.
  std::atomic<bool> lent{false};

  ShmSegment() = default;
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;
  ~ShmSegment() {
    if (data == nullptr) return;
    // Not flushed: the last holder may be any thread, and the request goes
    // out with the next capture's (a closed connection detaches anyway).
    if (xcb_connection_has_error(connection.get()) == 0) xcb_shm_detach(connection.get(), id);
    shmdt(data);
    if (!removed) shmctl(shm_id, IPC_RMID, nullptr);
  }
};

struct WindowCapture::Connection {
  // Shared with the segments, whose detach needs it.
  std::shared_ptr<xcb_connection_t> connection;
  xcb_screen_t* screen = nullptr;
  bool use_shm = false;
  std::shared_ptr<ShmSegment> segment;  // the last one made

  xcb_connection_t* c() const { return connection.get(); }
};

WindowCapture::WindowCapture(std::string display) : display_(std::move(display)) {}
WindowCapture::~WindowCapture() = default;

WindowCapture::Connection* WindowCapture::connection() {
  if (x_ && xcb_connection_has_error(x_->c())) x_.reset();
  if (x_) return x_.get();
  XConnection opened = open_x_connection(display_.empty() ? nullptr : display_.c_str());
  if (!opened.connection) return nullptr;
  auto x = std::make_unique<Connection>();
  x->screen = opened.screen;
  x->connection =
      std::shared_ptr<xcb_connection_t>(opened.connection.release(), XConnectionDeleter{});
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(x->c(), &xcb_shm_id);
  x->use_shm = shm && shm->present;
  x_ = std::move(x);
  return x_.get();
}

void WindowCapture::drop_connection() { x_.reset(); }

std::shared_ptr<const std::uint8_t> WindowCapture::shm_get(Connection& x, xcb_window_t window,
                                                           std::int16_t x0, std::int16_t y0,
                                                           std::uint16_t width,
                                                           std::uint16_t height,
                                                           std::uint32_t& size) {
  const std::size_t needed = std::size_t{width} * height * 4;
  std::shared_ptr<ShmSegment>& segment = x.segment;
  // Reused once no image reads it any more.
  const bool free = segment && !segment->lent.load(std::memory_order_acquire);
  if (!free || segment->size < needed) {
    segment.reset();
    auto made = std::make_shared<ShmSegment>();
    made->connection = x.connection;
    made->shm_id = shmget(IPC_PRIVATE, needed, IPC_CREAT | 0600);
    if (made->shm_id < 0) return nullptr;
    void* mapped = shmat(made->shm_id, nullptr, 0);
    if (mapped == reinterpret_cast<void*>(-1)) {
      shmctl(made->shm_id, IPC_RMID, nullptr);
      return nullptr;
    }
    made->data = static_cast<std::uint8_t*>(mapped);
    made->size = needed;
    made->id = xcb_generate_id(x.c());
    xcb_shm_attach(x.c(), made->id, static_cast<std::uint32_t>(made->shm_id), 0);
    segment = std::move(made);
  }
  bool broken = false;
  auto reply = await<xcb_shm_get_image_reply_t>(
      x.c(),
      xcb_shm_get_image(x.c(), window, x0, y0, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                        segment->id, 0)
          .sequence,
      broken);
  if (broken || !reply) return nullptr;
  if (!segment->removed) {
    // The server holds it now; gone with the last detach.
    shmctl(segment->shm_id, IPC_RMID, nullptr);
    segment->removed = true;
  }
  if (reply->size > segment->size) return nullptr;
  size = reply->size;
  segment->lent.store(true, std::memory_order_relaxed);
  return std::shared_ptr<const std::uint8_t>(
      segment->data, [held = segment](const std::uint8_t*) {
        held->lent.store(false, std::memory_order_release);
      });
}

std::unique_ptr<WindowImage> WindowCapture::capture(xcb_window_t window) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  {
    std::optional<Recent> recent = std::exchange(recent_, std::nullopt);
    if (recent && recent->window == window && now - recent->taken < kRecentFor) {
      return std::make_unique<CapturedImage>(std::move(recent->image));
    }
    // Dropped before the capture, so that its segment serves again.
  }
  std::unique_ptr<CapturedImage> image = capture_now(window);
  if (image) recent_ = Recent{window, now, *image};
  return image;
}

std::unique_ptr<CapturedImage> WindowCapture::capture_now(xcb_window_t window) {
  Connection* x = connection();
  if (!x) return nullptr;
  xcb_connection_t* c = x->c();
  const xcb_window_t root = x->screen->root;
  const auto attributes_cookie = xcb_get_window_attributes(c, window);
  const auto geometry_cookie = xcb_get_geometry(c, window);
  const auto position_cookie = xcb_translate_coordinates(c, window, root, 0, 0);
  bool broken = false;
  auto attributes = await<xcb_get_window_attributes_reply_t>(c, attributes_cookie.sequence, broken);
  auto geometry = broken ? nullptr : await<xcb_get_geometry_reply_t>(c, geometry_cookie.sequence, broken);
  auto position =
      broken ? nullptr : await<xcb_translate_coordinates_reply_t>(c, position_cookie.sequence, broken);
  if (broken) {
    drop_connection();
    return nullptr;
  }
  if (!attributes || !geometry || !position) return nullptr;
  if (attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
      attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
    return nullptr;
  }

  // The pixel layout: the window's visual gives the masks, the server's
  // formats the size of a pixel at the window's depth.
  const xcb_setup_t* setup = xcb_get_setup(c);
  PixelFormat format;
  format.msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  bool visual_found = false;
  for (auto d = xcb_screen_allowed_depths_iterator(x->screen); d.rem && !visual_found;
       xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id != attributes->visual) continue;
      format.red_mask = v.data->red_mask;
      format.green_mask = v.data->green_mask;
      format.blue_mask = v.data->blue_mask;
      visual_found = true;
      break;
    }
  }
  std::uint32_t scanline_pad = 32;
  bool depth_found = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
    if (f.data->depth != geometry->depth) continue;
    format.bits_per_pixel = f.data->bits_per_pixel;
    scanline_pad = f.data->scanline_pad;
    depth_found = true;
  }
  if (!visual_found || !depth_found) return nullptr;

  // GetImage wants a rectangle on the screen: a window partly off it (a
  // reparenting window manager lets it hang over an edge) is read where it
  // is visible, and the rest of its image stays transparent.
  const std::int32_t left = std::max<std::int32_t>(position->dst_x, 0);
  const std::int32_t top = std::max<std::int32_t>(position->dst_y, 0);
  const std::int32_t right =
      std::min<std::int32_t>(position->dst_x + geometry->width, x->screen->width_in_pixels);
  const std::int32_t bottom =
      std::min<std::int32_t>(position->dst_y + geometry->height, x->screen->height_in_pixels);
  if (right <= left || bottom <= top || geometry->width == 0 || geometry->height == 0) {
    return nullptr;
  }
  const auto x0 = static_cast<std::int16_t>(left - position->dst_x);
  const auto y0 = static_cast<std::int16_t>(top - position->dst_y);
  const auto width = static_cast<std::uint16_t>(right - left);
  const auto height = static_cast<std::uint16_t>(bottom - top);

  // The image keeps what the server wrote (the segment, or the plain
  // reply), unconverted until it is read.
  std::uint32_t size = 0;
  std::shared_ptr<const std::uint8_t> pixels;
  if (x->use_shm) pixels = shm_get(*x, window, x0, y0, width, height, size);
  if (!pixels && xcb_connection_has_error(c) == 0) {
    Owned<xcb_get_image_reply_t> plain = await<xcb_get_image_reply_t>(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, x0, y0, width, height, ~0u).sequence,
        broken);
    if (broken) {
      drop_connection();
      return nullptr;
    }
    if (plain) {
      // The window gives an image but the server never took our segment
      // (a remote display): no MIT-SHM on this connection.
      if (!x->segment || !x->segment->removed) x->use_shm = false;
      size = static_cast<std::uint32_t>(xcb_get_image_data_length(plain.get()));
      const std::uint8_t* data = xcb_get_image_data(plain.get());
      pixels = std::shared_ptr<const std::uint8_t>(
          std::shared_ptr<xcb_get_image_reply_t>(plain.release(), FreeDeleter{}), data);
    }
  }
  if (!pixels) return nullptr;

  const std::uint32_t row_bits = std::uint32_t{width} * format.bits_per_pixel;
  const std::uint32_t stride = (row_bits + scanline_pad - 1) / scanline_pad * scanline_pad / 8;
  const std::size_t bytes = std::size_t{stride} * height;
  if (bytes > size || !readable(format)) return nullptr;
  return std::make_unique<CapturedImage>(
      geometry->width, geometry->height,
      CapturedImage::Visible{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), width,
                             height},
      format, stride, std::move(pixels));
}

bool WindowCapture::images_possible(const std::vector<xcb_window_t>& windows) {
  {
    std::lock_guard lock(mutex_);
    Connection* x = connection();
    if (!x) return false;
    bool broken = false;
    auto pixel = await<xcb_get_image_reply_t>(
        x->c(),
        xcb_get_image(x->c(), XCB_IMAGE_FORMAT_Z_PIXMAP, x->screen->root, 0, 0, 1, 1, ~0u)
            .sequence,
        broken);
    if (broken) {
      drop_connection();
      return false;
    }
    if (pixel) return true;
  }
  for (xcb_window_t w : windows) {
    if (capture(w)) return true;
  }
  return false;
}

}  // namespace dirudo::platform::linux_backend
