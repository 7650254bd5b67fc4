// A scoped hold on a critical section: entered when made, left when it goes out of scope.
#pragma once

#include "platform/sync/sync.h"

class CritSecLock {
  public:
    explicit CritSecLock(CRITICAL_SECTION* section) : section_(section) {
        EnterCriticalSection(section_);
    }
    ~CritSecLock() { LeaveCriticalSection(section_); }
    CritSecLock(const CritSecLock&) = delete;
    CritSecLock& operator=(const CritSecLock&) = delete;

  private:
    CRITICAL_SECTION* section_;
};
