// Critical sections, semaphores and mutexes, and timed waits on them.
#pragma once

#include <platform/base/win_types.h>

#include <memory>

// A recursive lock for the threads of one process.
struct CRITICAL_SECTION {
    void *impl = nullptr;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION *;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Semaphores and mutexes of this process. Named objects (shared between processes) are not
// provided: a name gives null with ERROR_NOT_SUPPORTED.
HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                       LPCWSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

HANDLE CreateMutex(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// Waits until the object is signalled or the time runs out. A mutex whose owning thread ended
// without releasing it is acquired with WAIT_ABANDONED.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Waits for any one (WAIT_OBJECT_0 + index of the first signalled) or for all of the objects.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll, DWORD milliseconds);
