// An owning reference to a GObject, released with g_object_unref, or to one of GLib's own
// counted values (GBytes, GVariant) or errors, released their way.
#pragma once

#include <glib-object.h>

#include <utility>

namespace quorvel::shell::gtk {

// How a reference of each kind is taken over, added and dropped.
template <class T>
struct RefKind {
    static T* take(T* object) { return object; }
    static T* ref(T* object) { return static_cast<T*>(g_object_ref(object)); }
    static void unref(T* object) { g_object_unref(object); }
};
template <>
struct RefKind<GBytes> {
    static GBytes* take(GBytes* bytes) { return bytes; }
    static GBytes* ref(GBytes* bytes) { return g_bytes_ref(bytes); }
    static void unref(GBytes* bytes) { g_bytes_unref(bytes); }
};
// A floating variant, as the g_variant_new functions give, is taken over as a full reference.
template <>
struct RefKind<GVariant> {
    static GVariant* take(GVariant* variant) { return g_variant_take_ref(variant); }
    static GVariant* ref(GVariant* variant) { return g_variant_ref(variant); }
    static void unref(GVariant* variant) { g_variant_unref(variant); }
};
// An error has no count: another reference is a copy.
template <>
struct RefKind<GError> {
    static GError* take(GError* error) { return error; }
    static GError* ref(GError* error) { return g_error_copy(error); }
    static void unref(GError* error) { g_error_free(error); }
};

template <class T>
class GRef {
public:
    GRef() = default;
    // Takes over a reference the caller owns (as returned by *_new functions).
    static GRef adopt(T* object) {
        GRef ref;
        ref.object_ = object ? RefKind<T>::take(object) : nullptr;
        return ref;
    }
    // Adds a reference of its own.
    static GRef share(T* object) { return adopt(object ? RefKind<T>::ref(object) : nullptr); }

    GRef(const GRef& other) : object_(other.object_ ? RefKind<T>::ref(other.object_) : nullptr) {}
    GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GRef& operator=(GRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GRef() {
        if (object_) RefKind<T>::unref(object_);
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

}  // namespace quorvel::shell::gtk
