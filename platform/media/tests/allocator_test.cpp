// Samples and the memory allocator.
#include <gtest/gtest.h>
#include <platform/media/allocator.h>
#include <platform/media/errors.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using vex::ComPtr;

// Creates an allocator and sets its buffers, size and alignment, and returns it uncommitted. A
// failure in either step marks the test failed without stopping it.
ComPtr<IMemAllocator> Allocator(LONG buffers, LONG size, LONG align = 1) {
    ComPtr<IMemAllocator> a;
    EXPECT_EQ(CMemAllocator::Create(a.ReleaseAndGetAddressOf()), S_OK);
    ALLOCATOR_PROPERTIES want{buffers, size, align, 0}, got{};
    EXPECT_EQ(a->SetProperties(&want, &got), S_OK);
    return a;
}

TEST(MemAllocator, RefusesWhatItCannotDo) {
    ComPtr<IMemAllocator> a;
    ASSERT_EQ(CMemAllocator::Create(a.ReleaseAndGetAddressOf()), S_OK);
    IMediaSample *sample = nullptr;
    // Before Commit no buffer is handed out, and Commit itself fails until properties are set.
    EXPECT_EQ(a->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(a->Commit(), VFW_E_SIZENOTSET);
    ALLOCATOR_PROPERTIES bad{2, 100, 3, 0}, got{};
    // An alignment of 3 is refused. An alignment of 16 is accepted, and the granted buffer size is
    // a multiple of it.
    EXPECT_EQ(a->SetProperties(&bad, &got), VFW_E_BADALIGN);
    ALLOCATOR_PROPERTIES good{2, 100, 16, 0};
    ASSERT_EQ(a->SetProperties(&good, &got), S_OK);
    EXPECT_EQ(got.cbBuffer % 16, 0);
    ASSERT_EQ(a->Commit(), S_OK);
    // Properties cannot change while the allocator is committed.
    EXPECT_EQ(a->SetProperties(&good, &got), VFW_E_ALREADY_COMMITTED);
    ASSERT_EQ(a->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    BYTE *p = nullptr;
    sample->GetPointer(&p);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    // After Decommit the outstanding sample still blocks SetProperties; only once it is released
    // does SetProperties succeed.
    a->Decommit();
    EXPECT_EQ(a->SetProperties(&good, &got), VFW_E_BUFFERS_OUTSTANDING);
    sample->Release();
    EXPECT_EQ(a->SetProperties(&good, &got), S_OK);
}

TEST(MemAllocator, GetBufferWaitsForAFreeSampleAndDecommitReleasesIt) {
    ComPtr<IMemAllocator> a = Allocator(1, 64);
    ASSERT_EQ(a->Commit(), S_OK);
    IMediaSample *first = nullptr;
    ASSERT_EQ(a->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
    IMediaSample *none = nullptr;
    // AM_GBF_NOWAIT makes the request for the only sample, which is lent out, fail at once with
    // VFW_E_TIMEOUT instead of waiting.
    EXPECT_EQ(a->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

    // A waiting GetBuffer gets the sample released by another thread...
    std::atomic<HRESULT> result{E_FAIL};
    IMediaSample *second = nullptr;
    std::thread waiter([&] { result = a->GetBuffer(&second, nullptr, nullptr, 0); });
    // The 20 ms sleep lets the waiter block in GetBuffer before the sample comes back. If it has
    // not blocked yet, it still gets the sample.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    first->Release();
    waiter.join();
    ASSERT_EQ(result.load(), S_OK);
    // With one buffer, the waiter can only get back the very sample that was released.
    EXPECT_EQ(second, first);  // the same (only) sample

    // ...and one still waiting when the allocator is decommitted fails at once.
    std::thread blocked([&] {
        IMediaSample *s = nullptr;
        result = a->GetBuffer(&s, nullptr, nullptr, 0);
    });
    // The only sample is held in second, so this thread blocks; the sleep lets it reach GetBuffer
    // before Decommit.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(a->Decommit(), S_OK);
    blocked.join();
    // Decommit wakes the blocked waiter, which returns VFW_E_NOT_COMMITTED.
    EXPECT_EQ(result.load(), VFW_E_NOT_COMMITTED);
    second->Release();  // memory freed after the last sample is back
}

TEST(MediaSample, TimesFlagsLengthAndType) {
    ComPtr<IMemAllocator> a = Allocator(1, 32);
    ASSERT_EQ(a->Commit(), S_OK);
    ComPtr<IMediaSample> s;
    ASSERT_EQ(a->GetBuffer(s.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME start = 0, stop = 0;
    // A fresh sample has no times set.
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME t0 = 100;
    s->SetTime(&t0, nullptr);
    // With only a start set, stop reads back as start + 1, here 101, with VFW_S_NO_STOP_TIME.
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(stop, 101);
    REFERENCE_TIME t1 = 200;
    s->SetTime(&t0, &t1);
    EXPECT_EQ(s->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, 200);
    // 33 is one byte past the 32-byte buffer.
    EXPECT_EQ(s->SetActualDataLength(33), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s->SetActualDataLength(10), S_OK);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    s->SetSyncPoint(TRUE);
    EXPECT_EQ(s->IsSyncPoint(), S_OK);
    AM_MEDIA_TYPE *type = nullptr;
    // S_FALSE means no type has been set on the sample.
    EXPECT_EQ(s->GetMediaType(&type), S_FALSE);
    CMediaType video(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
    s->SetMediaType(&video);
    ASSERT_EQ(s->GetMediaType(&type), S_OK);
    EXPECT_EQ(type->subtype, MEDIASUBTYPE_YUY2);
    // GetMediaType hands out a copy that the caller frees with DeleteMediaType.
    DeleteMediaType(type);

    ComPtr<IMediaSample2> s2;
    ASSERT_EQ(s.As(s2), S_OK);
    AM_SAMPLE2_PROPERTIES props{};
    ASSERT_EQ(s2->GetProperties(sizeof props, reinterpret_cast<BYTE *>(&props)), S_OK);
    EXPECT_EQ(props.lActual, 10);
    EXPECT_EQ(props.tStart, 100);
    // SetSyncPoint(TRUE) shows in the properties as AM_SAMPLE_SPLICEPOINT.
    EXPECT_TRUE(props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT);

    // A sample handed out again starts clean.
    s2.Reset();
    // Both references must go before GetBuffer; with one buffer, GetBuffer would otherwise wait
    // forever.
    s.Reset();
    ASSERT_EQ(a->GetBuffer(s.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    // The actual length goes back to the whole buffer rather than staying at 10.
    EXPECT_EQ(s->GetActualDataLength(), s->GetSize());
}

}  // namespace
