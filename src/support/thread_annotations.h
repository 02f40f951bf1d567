// Locks the compiler checks. Built with clang, -Wthread-safety proves that a
// field marked GUARDED_BY(m) is touched only with m held, that a function
// marked REQUIRES(m) is called only with m held and one marked EXCLUDES(m)
// only without it. Other compilers see plain code. The checks need a mutex
// type that says what it is, so types that own a lock hold a Mutex and take
// it with a MutexLock; std::mutex says nothing to the analysis.
#pragma once

#include <mutex>

#if defined(__clang__)
#define NURLO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define NURLO_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) NURLO_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY NURLO_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) NURLO_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) NURLO_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) NURLO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) NURLO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) NURLO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) NURLO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) NURLO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) NURLO_THREAD_ANNOTATION(assert_capability(x))
// For the few functions whose locking the analysis cannot follow (a scoped
// lock over another object's mutex); say why beside it.
#define NO_THREAD_SAFETY_ANALYSIS NURLO_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace nurlo {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  // Tells the analysis the caller holds the lock where it cannot see it: in
  // a condition variable's predicate, which runs with the lock taken.
  void assertHeld() const ASSERT_CAPABILITY(this) {}

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds the mutex for its scope. It may be released and taken again inside
// the scope, and hands a std::condition_variable what its wait needs.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() ACQUIRE() { lock_.lock(); }
  void unlock() RELEASE() { lock_.unlock(); }

  // For std::condition_variable::wait, which releases the lock while it
  // waits and holds it again when it returns.
  std::unique_lock<std::mutex>& forWait() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

// Lets a held mutex go for its scope and takes it again as the scope ends,
// also when an exception leaves it: for a function that must hold the lock
// again by the time it returns.
class SCOPED_CAPABILITY MutexUnlock {
 public:
  explicit MutexUnlock(Mutex& mutex) RELEASE(mutex) : mutex_(mutex) { mutex_.unlock(); }
  ~MutexUnlock() RELEASE() { mutex_.lock(); }
  MutexUnlock(const MutexUnlock&) = delete;
  MutexUnlock& operator=(const MutexUnlock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace nurlo
