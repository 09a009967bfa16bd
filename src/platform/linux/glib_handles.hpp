// Owning handles for the GLib values the D-Bus clients (GIO's GDBus) get
// back: an error and a variant, released however the call ends.
#pragma once

#include <glib.h>

#include <memory>
#include <string>

namespace dirudo::platform::linux_backend {

template <class T, void (*Free)(T*)>
struct GFree {
  void operator()(T* p) const {
    if (p) Free(p);
  }
};

using ErrorPtr = std::unique_ptr<GError, GFree<GError, g_error_free>>;

inline void unref_variant(GVariant* v) { g_variant_unref(v); }
using VariantPtr = std::unique_ptr<GVariant, GFree<GVariant, unref_variant>>;

// An error's message, or words for none.
inline std::string error_text(const GError* error) {
  return error && error->message ? error->message : "unknown error";
}
inline std::string error_text(const ErrorPtr& error) { return error_text(error.get()); }

}  // namespace dirudo::platform::linux_backend
