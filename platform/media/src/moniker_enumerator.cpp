/*
 * Enumerates a fixed list of monikers for IEnumMoniker callers. The list is immutable and shared
 * between an enumerator and its clones, while each clone has its own position, guarded by its own
 * mutex. Next, Skip and Reset move that position and never go past the end of the list.
 */
#include "moniker_enumerator.h"

#include <platform/base/exception_barrier.h>

#include <memory>
#include <mutex>

namespace vex::media::detail {
namespace {

class MonikerEnumerator final : public ComObject<IEnumMoniker> {
public:
    MonikerEnumerator(std::shared_ptr<const std::vector<ComPtr<IMoniker>>> list, std::size_t at)
        : list_(std::move(list)), at_(at) {}

    HRESULT Next(ULONG count, IMoniker **monikers, ULONG *fetched) override {
        // fetched may be null only when asking for a single moniker. Each moniker handed out is a
        // new reference for the caller, and S_FALSE means fewer than count were available.
        if (monikers == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
        std::lock_guard guard(lock_);
        ULONG n = 0;
        while (n < count && at_ < list_->size()) (*list_)[at_++].CopyTo(&monikers[n++]);
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        std::lock_guard guard(lock_);
        // at_ never exceeds the list size, so left is never negative. For example, at 3 of 5,
        // Skip(4) moves to 5 and returns S_FALSE.
        const std::size_t left = list_->size() - at_;
        at_ += std::min<std::size_t>(left, count);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        std::lock_guard guard(lock_);
        at_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMoniker **clone) override {
        if (clone == nullptr) return E_POINTER;
        return ExceptionBarrier([&] {
            std::lock_guard guard(lock_);
            *clone = new MonikerEnumerator(list_, at_);
            return S_OK;
        });
    }

private:
    std::mutex lock_;
    std::shared_ptr<const std::vector<ComPtr<IMoniker>>> list_;
    std::size_t at_;  // guarded by lock_
};

}  // namespace

IEnumMoniker *NewMonikerEnumerator(std::vector<ComPtr<IMoniker>> monikers) {
    return new MonikerEnumerator(
        std::make_shared<const std::vector<ComPtr<IMoniker>>>(std::move(monikers)), 0);
}

}  // namespace vex::media::detail
