// Bound callbacks: an object and one of its methods, as the components'
// events are; unassigned until set, and testable for assignment.
#pragma once

#include <functional>
#include <utility>

namespace Platform {

template <class... Args>
class TCallback {
public:
    TCallback() = default;
    TCallback(std::nullptr_t) {}

    // Binds a method of an object; the object must outlive the binding.
    template <class T>
    TCallback(T* object, void (T::*method)(Args...))
        : fn_([object, method](Args... args) { (object->*method)(std::forward<Args>(args)...); }),
          object_(object) {}

    // Binds any callable (a lambda of an application or a test).
    template <class F, class = std::enable_if_t<std::is_invocable_v<F&, Args...> &&
                                                !std::is_same_v<std::decay_t<F>, TCallback>>>
    TCallback(F f) : fn_(std::move(f)) {}

    bool Assigned() const { return static_cast<bool>(fn_); }
    explicit operator bool() const { return Assigned(); }
    void Clear() {
        fn_ = nullptr;
        object_ = nullptr;
    }
    // The bound object, or null for a plain callable.
    void* Object() const { return object_; }

    void operator()(Args... args) const { fn_(std::forward<Args>(args)...); }

private:
    std::function<void(Args...)> fn_;
    void* object_ = nullptr;
};

}  // namespace Platform
