#include "platform/linux/x11/window_capture.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/linux/x11/x11_connection.hpp"

namespace dirudo::platform::linux_backend {

namespace {

// A local server answers a full-screen image well within this; one that
// has not answered by then is taken as stopped.
constexpr std::chrono::milliseconds kReplyWait{2000};
// A second capture of a window this soon after the first gets its pixels.
constexpr std::chrono::milliseconds kRecentFor{50};
// Windows whose drawing is watched, so that an image taken again of one
// that has not drawn since is the last one's: a speaker pass captures its
// meeting's window and, now and then, another candidate.
constexpr std::size_t kTrackedWindows = 2;

// Numbers what the server wrote for each capture; 0 is "unknown".
std::atomic<std::uint64_t> next_content_id{1};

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

bool CapturedImage::laid_out_as(std::uint32_t width, std::uint32_t height, Visible visible,
                                const PixelFormat& format) const {
  return width_ == width && height_ == height && visible_.x == visible.x &&
         visible_.y == visible.y && visible_.width == visible.width &&
         visible_.height == visible.height && format_.bits_per_pixel == format.bits_per_pixel &&
         format_.msb_first == format.msb_first && format_.red_mask == format.red_mask &&
         format_.green_mask == format.green_mask && format_.blue_mask == format.blue_mask;
}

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

// A window whose drawing the server reports: a DAMAGE object on it,
// cleared at each capture, and the image taken then.
struct WindowCapture::Tracked {
  xcb_window_t window = 0;
  xcb_damage_damage_t damage = 0;
  std::optional<CapturedImage> image;
};

struct WindowCapture::Connection {
  // Shared with the segments, whose detach needs it.
  std::shared_ptr<xcb_connection_t> connection;
  xcb_screen_t* screen = nullptr;
  bool use_shm = false;
  bool shm_worked = false;  // the server has written into a segment of ours
  // Two, so that the server can write one while the image kept of a window
  // that has not drawn since still reads the other.
  std::array<std::shared_ptr<ShmSegment>, 2> segments;
  // Whether the server reports windows' drawing (DAMAGE, with XFIXES
  // regions), and the region each report is read into.
  bool use_damage = false;
  xcb_xfixes_region_t region = 0;
  std::vector<Tracked> tracked;  // the most recently used last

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
  x->use_damage = start_damage(*x);
  x_ = std::move(x);
  return x_.get();
}

bool WindowCapture::start_damage(Connection& x) {
  xcb_connection_t* c = x.c();
  const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
  const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (!damage || !damage->present || !fixes || !fixes->present) return false;
  // Each extension serves a client only once it has said which version it
  // speaks; regions need XFIXES 2.
  const auto damage_cookie = xcb_damage_query_version(c, 1, 1);
  const auto fixes_cookie = xcb_xfixes_query_version(c, 2, 0);
  bool broken = false;
  auto damage_version = await<xcb_damage_query_version_reply_t>(c, damage_cookie.sequence, broken);
  auto fixes_version =
      broken ? nullptr : await<xcb_xfixes_query_version_reply_t>(c, fixes_cookie.sequence, broken);
  if (!damage_version || !fixes_version || fixes_version->major_version < 2) return false;
  x.region = xcb_generate_id(c);
  xcb_xfixes_create_region(c, x.region, 0, nullptr);
  return true;
}

WindowCapture::Tracked& WindowCapture::track(Connection& x, xcb_window_t window) {
  auto found = std::find_if(x.tracked.begin(), x.tracked.end(),
                            [&](const Tracked& t) { return t.window == window; });
  if (found != x.tracked.end()) {
    std::rotate(found, found + 1, x.tracked.end());
    return x.tracked.back();
  }
  if (x.tracked.size() >= kTrackedWindows) {
    // Gone with its window already if that was destroyed; the error that
    // destroying it again gives is dropped with the events.
    xcb_damage_destroy(x.c(), x.tracked.front().damage);
    x.tracked.erase(x.tracked.begin());
  }
  Tracked made;
  made.window = window;
  made.damage = xcb_generate_id(x.c());
  // Reports nothing the capture does not ask for but one event when the
  // window first draws after a clear; the capture's waits drop those.
  xcb_damage_create(x.c(), made.damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
  x.tracked.push_back(std::move(made));
  return x.tracked.back();
}

void WindowCapture::drop_connection() { x_.reset(); }

std::shared_ptr<const std::uint8_t> WindowCapture::shm_get(Connection& x, xcb_window_t window,
                                                           std::int16_t x0, std::int16_t y0,
                                                           std::uint16_t width,
                                                           std::uint16_t height,
                                                           std::uint32_t& size) {
  const std::size_t needed = std::size_t{width} * height * 4;
  // A segment is reused once no image reads it any more: a free one that is
  // large enough, else a free or empty slot gets a new one, else (both
  // lent) the first slot does, its images keeping the old one.
  const auto free = [](const std::shared_ptr<ShmSegment>& s) {
    return !s || !s->lent.load(std::memory_order_acquire);
  };
  std::shared_ptr<ShmSegment>* slot = nullptr;
  for (auto& s : x.segments) {
    if (s && free(s) && s->size >= needed) {
      slot = &s;
      break;
    }
  }
  for (auto& s : x.segments) {
    if (slot == nullptr && free(s)) slot = &s;
  }
  if (slot == nullptr) slot = &x.segments[0];
  std::shared_ptr<ShmSegment>& segment = *slot;
  if (!segment || !free(segment) || segment->size < needed) {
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
  x.shm_worked = true;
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
  // Whether the window drew since its last capture, asked in the same round
  // trip: its damage moves into the region and is cleared, before the image
  // below is read, so drawing from here on shows at the next capture. The
  // region is first set non-empty, so that a damage object the server no
  // longer has (its window destroyed, the number used again) reads as
  // drawn.
  Tracked* tracked = x->use_damage ? &track(*x, window) : nullptr;
  xcb_xfixes_fetch_region_cookie_t region_cookie{};
  if (tracked) {
    const xcb_rectangle_t anything{0, 0, 1, 1};
    xcb_xfixes_set_region(c, x->region, 1, &anything);
    xcb_damage_subtract(c, tracked->damage, XCB_NONE, x->region);
    region_cookie = xcb_xfixes_fetch_region(c, x->region);
  }
  bool broken = false;
  auto attributes = await<xcb_get_window_attributes_reply_t>(c, attributes_cookie.sequence, broken);
  auto geometry = broken ? nullptr : await<xcb_get_geometry_reply_t>(c, geometry_cookie.sequence, broken);
  auto position =
      broken ? nullptr : await<xcb_translate_coordinates_reply_t>(c, position_cookie.sequence, broken);
  auto region = broken || !tracked
                    ? nullptr
                    : await<xcb_xfixes_fetch_region_reply_t>(c, region_cookie.sequence, broken);
  if (broken) {
    drop_connection();
    return nullptr;
  }
  const bool drew = !region || xcb_xfixes_fetch_region_rectangles_length(region.get()) != 0;
  if (tracked && drew) tracked->image.reset();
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
  const CapturedImage::Visible visible{static_cast<std::uint32_t>(x0),
                                       static_cast<std::uint32_t>(y0), width, height};
  // Nothing drawn and nothing moved on or off the screen: the last image's
  // pixels are the window's.
  if (tracked && tracked->image &&
      tracked->image->laid_out_as(geometry->width, geometry->height, visible, format)) {
    return std::make_unique<CapturedImage>(*tracked->image);
  }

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
      if (!x->shm_worked) x->use_shm = false;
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
  auto image = std::make_unique<CapturedImage>(
      geometry->width, geometry->height, visible, format, stride, std::move(pixels),
      next_content_id.fetch_add(1, std::memory_order_relaxed));
  if (tracked) tracked->image = *image;
  return image;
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
