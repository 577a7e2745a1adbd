#pragma once

// Owning pointers for GObjects and GLib allocations.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib-object.h>
#include <memory>

namespace penwold::platform::linux_gtk {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a "transfer full" return).
template <typename T>
GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

// Adds a reference to a borrowed object ("transfer none").
template <typename T>
GObjectPtr<T> retain(T* object) {
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* error) const {
        if (error) g_error_free(error);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// The product icon as a pixbuf (nullptr if it cannot be decoded).
GObjectPtr<GdkPixbuf> product_icon();

} // namespace penwold::platform::linux_gtk
