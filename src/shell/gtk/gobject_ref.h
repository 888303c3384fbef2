// An owning reference to a GObject, released with g_object_unref.
#pragma once

#include <glib-object.h>

#include <utility>

namespace quorvel::shell::gtk {

template <class T>
class GRef {
public:
    GRef() = default;
    // Takes over a reference the caller owns (as returned by *_new functions).
    static GRef adopt(T* object) {
        GRef ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own.
    static GRef share(T* object) { return adopt(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }

    GRef(const GRef& other) : object_(other.object_ ? static_cast<T*>(g_object_ref(other.object_)) : nullptr) {}
    GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GRef& operator=(GRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GRef() {
        if (object_) g_object_unref(object_);
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

}  // namespace quorvel::shell::gtk
