#pragma once
// Owning pointers for GLib and GObject values. Private to this folder and
// included by .cpp files only, so GLib's headers never reach Qt code.

#include <gio/gio.h>

#include <memory>

namespace mildas::desktop::detail {

struct GObjectUnref final {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct GFree final {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
};
struct GErrorFree final {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
struct GStrvFree final {
    void operator()(gchar** strings) const noexcept { g_strfreev(strings); }
};
// A list of GObjects: every element is unreferenced, then the list freed.
struct GObjectListFree final {
    void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};

template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;
using GObjectListPtr = std::unique_ptr<GList, GObjectListFree>;

} // namespace mildas::desktop::detail
