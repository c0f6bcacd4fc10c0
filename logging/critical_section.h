// The log writer's lock: a recursive critical section and its scoped holder.
#pragma once

#include <mutex>

class CCriticalSection2 {
  public:
    CCriticalSection2() = default;
    CCriticalSection2(const CCriticalSection2&) = delete;
    CCriticalSection2& operator=(const CCriticalSection2&) = delete;
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }

  private:
    // Costs no allocation, so a writer that never logs stays cheap to build.
    std::recursive_mutex mutex_;
};

class CAutoCriticalSection {
  public:
    explicit CAutoCriticalSection(CCriticalSection2& cs) : cs_(cs) { cs_.Enter(); }
    ~CAutoCriticalSection() { cs_.Leave(); }
    CAutoCriticalSection(const CAutoCriticalSection&) = delete;
    CAutoCriticalSection& operator=(const CAutoCriticalSection&) = delete;

  private:
    CCriticalSection2& cs_;
};
