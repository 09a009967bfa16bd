// Locks that stay broken once a fatal failure has unwound through a holder:
// the data they guard may be half-updated, so every later attempt to take
// them fails fatally too instead of exposing that state.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>

#include "support/fatal.hpp"

namespace dirudo::support {

namespace detail {

// Marks the lock broken if the scope it guards is left by an exception.
class BreakOnUnwind {
 public:
  explicit BreakOnUnwind(std::atomic<bool>& broken) noexcept
      : broken_(&broken), exceptions_at_entry_(std::uncaught_exceptions()) {}
  BreakOnUnwind(BreakOnUnwind&& other) noexcept
      : broken_(other.broken_), exceptions_at_entry_(other.exceptions_at_entry_) {
    other.broken_ = nullptr;
  }
  BreakOnUnwind(const BreakOnUnwind&) = delete;
  BreakOnUnwind& operator=(const BreakOnUnwind&) = delete;
  BreakOnUnwind& operator=(BreakOnUnwind&&) = delete;
  ~BreakOnUnwind() {
    if (broken_ != nullptr && std::uncaught_exceptions() > exceptions_at_entry_) {
      broken_->store(true, std::memory_order_release);
    }
  }

 private:
  std::atomic<bool>* broken_;
  int exceptions_at_entry_;
};

}  // namespace detail

// A value behind a mutex that breaks as described above. Access goes through
// lock(), whose guard releases the mutex when it goes out of scope.
template <class T>
class Guarded {
 public:
  class Access {
   public:
    T* operator->() const noexcept { return value_; }
    T& operator*() const noexcept { return *value_; }

   private:
    friend class Guarded;
    Access(std::mutex& m, std::atomic<bool>& broken, T& value)
        : lock_(m), unwind_(broken), value_(&value) {}
    // Destruction order matters: the unwind check runs before the unlock.
    std::unique_lock<std::mutex> lock_;
    detail::BreakOnUnwind unwind_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  Access lock() {
    check_not_broken();
    Access access(mutex_, broken_, value_);
    check_not_broken();  // it may have broken while we waited
    return access;
  }

  bool broken() const noexcept { return broken_.load(std::memory_order_acquire); }

  // For destructors only, when no other thread can hold a reference.
  T& unguarded() noexcept { return value_; }

 private:
  void check_not_broken() const {
    if (broken()) fatal(kBrokenLockText);
  }

  std::mutex mutex_;
  std::atomic<bool> broken_{false};
  T value_{};
};

// A value behind a reader/writer lock with the same broken state.
template <class T>
class SharedGuarded {
 public:
  class ReadAccess {
   public:
    const T* operator->() const noexcept { return value_; }
    const T& operator*() const noexcept { return *value_; }

   private:
    friend class SharedGuarded;
    ReadAccess(std::shared_mutex& m, std::atomic<bool>& broken, const T& value)
        : lock_(m), unwind_(broken), value_(&value) {}
    std::shared_lock<std::shared_mutex> lock_;
    detail::BreakOnUnwind unwind_;
    const T* value_;
  };

  class WriteAccess {
   public:
    T* operator->() const noexcept { return value_; }
    T& operator*() const noexcept { return *value_; }

   private:
    friend class SharedGuarded;
    WriteAccess(std::shared_mutex& m, std::atomic<bool>& broken, T& value)
        : lock_(m), unwind_(broken), value_(&value) {}
    std::unique_lock<std::shared_mutex> lock_;
    detail::BreakOnUnwind unwind_;
    T* value_;
  };

  SharedGuarded() = default;
  explicit SharedGuarded(T value) : value_(std::move(value)) {}

  ReadAccess read() const {
    check_not_broken();
    ReadAccess access(mutex_, broken_, value_);
    check_not_broken();
    return access;
  }

  WriteAccess write() {
    check_not_broken();
    WriteAccess access(mutex_, broken_, value_);
    check_not_broken();
    return access;
  }

  bool broken() const noexcept { return broken_.load(std::memory_order_acquire); }
  T& unguarded() noexcept { return value_; }

 private:
  void check_not_broken() const {
    if (broken()) fatal(kBrokenLockText);
  }

  mutable std::shared_mutex mutex_;
  mutable std::atomic<bool> broken_{false};
  T value_{};
};

}  // namespace dirudo::support
