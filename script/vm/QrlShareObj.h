#pragma once
// Intrusive reference counting for script values and their containers.  The
// script machine runs on one thread, so the counts are plain integers.
#include <cstdint>
#include <utility>

class QrlShareObjBase {
 public:
  QrlShareObjBase() = default;
  // A copy is a new object: it starts unshared whatever the source's count.
  QrlShareObjBase(const QrlShareObjBase&) : m_iRefCount(0) {}
  QrlShareObjBase& operator=(const QrlShareObjBase&) { return *this; }
  virtual ~QrlShareObjBase() = default;

  void IncRefCount() { ++m_iRefCount; }
  // Drops one reference and destroys the object when it was the last.
  void DecRefCount() {
    if (--m_iRefCount == 0) delete this;
  }
  int32_t GetRefCount() const { return m_iRefCount; }

 private:
  int32_t m_iRefCount = 0;
};

// Holder of one counted reference (possibly null).
template <class T>
class QrlShareObj {
 public:
  QrlShareObj() = default;
  QrlShareObj(std::nullptr_t) {}
  // Takes a new reference to p (which may have been created with count 0).
  QrlShareObj(T* p) : m_p(p) {
    if (m_p) m_p->IncRefCount();
  }
  QrlShareObj(const QrlShareObj& o) : m_p(o.m_p) {
    if (m_p) m_p->IncRefCount();
  }
  QrlShareObj(QrlShareObj&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
  template <class U>
  QrlShareObj(const QrlShareObj<U>& o) : m_p(o.Get()) {
    if (m_p) m_p->IncRefCount();
  }
  ~QrlShareObj() { Release(); }

  QrlShareObj& operator=(const QrlShareObj& o) {
    Assign(o.m_p);
    return *this;
  }
  QrlShareObj& operator=(QrlShareObj&& o) noexcept {
    if (this != &o) {
      T* old = m_p;
      m_p = o.m_p;
      o.m_p = nullptr;
      if (old) old->DecRefCount();
    }
    return *this;
  }
  QrlShareObj& operator=(T* p) {
    Assign(p);
    return *this;
  }

  // Equal targets change nothing; otherwise the new target is taken before
  // the old one is released, so assigning a member of the old target is safe.
  void Assign(T* p) {
    if (p == m_p) return;
    if (p) p->IncRefCount();
    T* old = m_p;
    m_p = p;
    if (old) old->DecRefCount();
  }
  void Release() {
    T* old = m_p;
    m_p = nullptr;
    if (old) old->DecRefCount();
  }

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  bool operator==(const QrlShareObj& o) const { return m_p == o.m_p; }
  bool operator==(std::nullptr_t) const { return m_p == nullptr; }

 private:
  T* m_p = nullptr;
};
