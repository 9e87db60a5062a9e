// IAsyncReader: the pull transport. A source pin that offers it does not push; the filter
// downstream (a parser) asks it for byte ranges.
//
// Positions travel in a sample's times: start = first byte * UNITS, stop = (last byte + 1) *
// UNITS, so that (stop - start) / UNITS is the length asked for. A request that runs past the
// end of the stream comes back short (S_FALSE) with its stop time and actual length cut to what
// was read.
//
//   RequestAllocator  the allocator the consumer must take its request samples from; the
//                     consumer commits and decommits it
//   Request           queues a read into the sample (the caller keeps its reference until
//                     WaitForNext hands the sample back); VFW_E_WRONG_STATE while flushing,
//                     VFW_E_SAMPLE_TIME_NOT_SET without times, VFW_E_BADALIGN for positions
//                     that are not whole bytes, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) for a
//                     start at or past the end
//   WaitForNext       the next completed request, with the user value given to Request;
//                     VFW_E_TIMEOUT (and no sample) when none completes in time or, while
//                     flushing, none is left; a request cancelled by a flush comes back with
//                     its sample and VFW_E_WRONG_STATE
//   SyncReadAligned   a request read at once on the calling thread
//   SyncRead          reads bytes at a position into a buffer; S_FALSE when fewer were there
//   Length            the stream's total length and the length available now
//   BeginFlush        cancels outstanding requests and releases a waiting WaitForNext; until
//                     EndFlush, Request fails and WaitForNext returns at once
//   EndFlush          allows requests again
#pragma once

#include <platform/media/interfaces.h>

struct IAsyncReader : IUnknown {
    static constexpr IID iid = vex::MakeGuid("56A868AA-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT RequestAllocator(IMemAllocator *preferred, ALLOCATOR_PROPERTIES *properties,
                                     IMemAllocator **actual) = 0;
    virtual HRESULT Request(IMediaSample *sample, DWORD_PTR user) = 0;
    virtual HRESULT WaitForNext(DWORD milliseconds, IMediaSample **sample, DWORD_PTR *user) = 0;
    virtual HRESULT SyncReadAligned(IMediaSample *sample) = 0;
    virtual HRESULT SyncRead(LONGLONG position, LONG length, BYTE *buffer) = 0;
    virtual HRESULT Length(LONGLONG *total, LONGLONG *available) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;

protected:
    ~IAsyncReader() = default;
};
