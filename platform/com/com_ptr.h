// Owning interface pointer: one reference held, released at the end of its scope.
#pragma once

#include <concepts>
#include <cstddef>
#include <utility>

#include "platform/com/unknown.h"

namespace qx {

template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a reference of its own; the caller keeps the one it had (see Attach).
    explicit ComPtr(T* p) : p_(p) { AddRefHeld(); }
    ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    // Upcasts only (ComPtr<IDispatch> to ComPtr<IUnknown>): no QueryInterface needed.
    template <class U>
    requires std::convertible_to<U*, T*> ComPtr(const ComPtr<U>& other)
        : ComPtr(static_cast<T*>(other.get())) {}
    template <class U>
    requires std::convertible_to<U*, T*> ComPtr(ComPtr<U>&& other)
    noexcept : p_(other.Detach()) {}

    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    void Reset() {
        if (T* old = std::exchange(p_, nullptr)) old->Release();
    }
    // Takes over a reference the caller owns (an [out] result), without AddRef.
    void Attach(T* owned) {
        Reset();
        p_ = owned;
    }
    // Hands the reference to the caller, who must Release it.
    [[nodiscard]] T* Detach() { return std::exchange(p_, nullptr); }
    // Releases what is held and hands out the slot for a callee's [out] argument.
    T** Out() {
        Reset();
        return &p_;
    }

    // QueryInterface for iid as U; empty when the object lacks it (or this is empty).
    template <class U>
    ComPtr<U> As(REFIID iid) const {
        ComPtr<U> result;
        if (p_ != nullptr) {
            void* object = nullptr;
            if (SUCCEEDED(p_->QueryInterface(iid, &object))) result.Attach(static_cast<U*>(object));
        }
        return result;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

  private:
    void AddRefHeld() {
        if (p_ != nullptr) p_->AddRef();
    }

    T* p_ = nullptr;
};

}  // namespace qx
