// Locking contracts written where the compiler checks them: Clang's thread
// safety analysis (-Wthread-safety) proves that a member marked GUARDED_BY
// is touched only with its mutex held, and that a function marked REQUIRES
// is called only by one that holds it. Other compilers see empty macros.
#pragma once

#if defined(__clang__)
#define KV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KV_THREAD_ANNOTATION(x)
#endif

// On a class: objects of it are locks.
#define CAPABILITY(name) KV_THREAD_ANNOTATION(capability(name))
// On a class: an object holds a lock for its own lifetime.
#define SCOPED_CAPABILITY KV_THREAD_ANNOTATION(scoped_lockable)
// On a member: read or written only while `mutex` is held (shared for reads).
#define GUARDED_BY(mutex) KV_THREAD_ANNOTATION(guarded_by(mutex))
// On a pointer member: what it points to is guarded by `mutex`.
#define PT_GUARDED_BY(mutex) KV_THREAD_ANNOTATION(pt_guarded_by(mutex))
// On a function: the caller holds the lock (exclusively, or at least shared).
#define REQUIRES(...) KV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) KV_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// On a function: the caller must not hold the lock (the function takes it).
#define EXCLUDES(...) KV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// On a function: it takes or releases the lock.
#define ACQUIRE(...) KV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) KV_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) KV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) KV_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) KV_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
// On a function: returns only if the lock is held; tells the analysis so
// where it cannot see the lock taken (inside a lambda run in the scope).
#define ASSERT_CAPABILITY(x) KV_THREAD_ANNOTATION(assert_capability(x))
// On a function the analysis cannot follow; say why where it is used.
#define NO_THREAD_SAFETY_ANALYSIS KV_THREAD_ANNOTATION(no_thread_safety_analysis)
