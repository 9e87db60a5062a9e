/*
 * Tests the Win32-style synchronisation objects: semaphores, mutexes with owner and abandonment
 * rules, waits on several objects, handle validation and critical sections. std::thread provides
 * the second owner or releaser each case needs. HandleCloser closes a handle when its scope ends,
 * so a failed ASSERT still releases it.
 */
#include <gtest/gtest.h>
#include <platform/base/clock.h>
#include <platform/base/errors.h>
#include <platform/base/handles.h>
#include <platform/base/sync.h>

#include <atomic>
#include <thread>

namespace {

struct HandleCloser {
    HANDLE h;
    ~HandleCloser() { CloseHandle(h); }
};

TEST(Semaphore, CountsAndRefusesReleasesAboveItsMaximum) {
    // Initial count 1 and maximum 2. The first zero-timeout wait takes the count, and the second
    // finds it empty.
    HANDLE s = CreateSemaphore(nullptr, 1, 2, nullptr);
    ASSERT_NE(s, nullptr);
    HandleCloser closer{s};
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    LONG previous = -1;
    // Adding 2 from 0 reaches the maximum, and the previous count 0 is reported.
    EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(previous, 0);
    // One more would make 3, which is above the maximum, so the release fails and the count stays
    // at 2.
    EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    // An initial count above the maximum is rejected.
    EXPECT_EQ(CreateSemaphore(nullptr, 3, 2, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Semaphore, TimedWaitEndsOnReleaseFromAnotherThreadOrOnTimeout) {
    HANDLE s = CreateSemaphore(nullptr, 0, 1024, nullptr);
    HandleCloser closer{s};
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(WaitForSingleObject(s, 50), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount64() - start, 49u);

    // The release arrives after about 20 ms, so the 5000 ms wait should end early with success.
    std::thread releaser([s] {
        Sleep(20);
        ReleaseSemaphore(s, 1, nullptr);
    });
    EXPECT_EQ(WaitForSingleObject(s, 5000), WAIT_OBJECT_0);
    releaser.join();
}

TEST(Mutex, IsRecursiveForItsOwnerAndReleasedOnlyByIt) {
    // The mutex is created already owned. The wait below adds a second level, so two releases are
    // needed before it is free.
    HANDLE m = CreateMutex(nullptr, TRUE, nullptr);
    HandleCloser closer{m};
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // second level
    // Another thread can neither take the mutex nor release it while this thread owns it.
    std::thread other([m] {
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
        EXPECT_FALSE(ReleaseMutex(m));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    });
    other.join();
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    // A third release fails because the two levels are already undone.
    EXPECT_FALSE(ReleaseMutex(m));
    std::thread taker([m] {
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(m));
    });
    taker.join();
}

TEST(Mutex, OwnerThreadEndingAbandonsIt) {
    HANDLE m = CreateMutex(nullptr, FALSE, nullptr);
    HandleCloser closer{m};
    // The thread takes the mutex and ends without releasing it.
    std::thread owner([m] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); });
    owner.join();
    // The next waiter gets the mutex together with WAIT_ABANDONED and must release it as usual.
    EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // abandonment is reported once
    EXPECT_TRUE(ReleaseMutex(m));
}

TEST(WaitForMultiple, AnyGivesTheFirstSignalledAndAllTakesEveryObject) {
    HANDLE a = CreateSemaphore(nullptr, 0, 10, nullptr);
    HANDLE b = CreateSemaphore(nullptr, 1, 10, nullptr);
    HandleCloser ca{a}, cb{b};
    const HANDLE both[] = {a, b};
    // b alone holds a count, so the wait-any returns its index 1 and takes that count. The next
    // wait-any therefore times out.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10), WAIT_TIMEOUT);
    ReleaseSemaphore(a, 1, nullptr);
    // A wait-all takes nothing until every object is signalled. Once both are, it takes one count
    // from each, leaving both empty as checked below.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), WAIT_TIMEOUT);  // b still empty
    ReleaseSemaphore(b, 1, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
}

TEST(Handles, ClosedOrForeignHandlesAreRefused) {
    HANDLE s = CreateSemaphore(nullptr, 0, 1, nullptr);
    EXPECT_TRUE(CloseHandle(s));
    // A second close fails, and waits on the closed handle give WAIT_FAILED.
    EXPECT_FALSE(CloseHandle(s));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_FAILED);
    // Named objects are refused with ERROR_NOT_SUPPORTED.
    EXPECT_EQ(CreateMutex(nullptr, FALSE, u"Global\\Named"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(CriticalSection, ExcludesOtherThreadsAndNests) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    long counter = 0;
    // Each thread enters twice and leaves twice per step. A total of exactly 2 × 20000 shows that
    // no increment was lost and that nesting works.
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            EnterCriticalSection(&cs);
            EnterCriticalSection(&cs);
            ++counter;
            LeaveCriticalSection(&cs);
            LeaveCriticalSection(&cs);
        }
    };
    std::thread t1(work), t2(work);
    t1.join();
    t2.join();
    EXPECT_EQ(counter, 40000);
    EnterCriticalSection(&cs);
    // While this thread holds the section, a try from another thread must fail rather than wait.
    std::thread probe([&] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); });
    probe.join();
    LeaveCriticalSection(&cs);
    DeleteCriticalSection(&cs);
}

}  // namespace
