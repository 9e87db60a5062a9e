/*
 * Keeps a list of owned CParamLimit entries behind one lock, so each call sees the list whole.
 * Callers replace, grow or empty the list, then test a value against it, map between values and
 * labels, or copy it out. Each entry answers whether it equals a value and hands out its value and
 * label through Get. Lookups by value or by label search from the last entry back, so when two
 * entries match, the one appended later answers. A miss gives E_UNEXPECTED.
 */
#include <module_config/valid_values.h>
#include <platform/base/text.h>

#include <algorithm>

namespace ModuleConfig {

LONG CValidValues::Size() const {
    std::lock_guard guard(lock_);
    return static_cast<LONG>(entries_.size());
}

void CValidValues::Assign(std::vector<std::unique_ptr<CParamLimit>> entries) {
    std::lock_guard guard(lock_);
    entries_ = std::move(entries);
}

void CValidValues::Append(std::unique_ptr<CParamLimit> entry) {
    std::lock_guard guard(lock_);
    entries_.push_back(std::move(entry));
}

void CValidValues::Clear() {
    std::lock_guard guard(lock_);
    entries_.clear();
}

bool CValidValues::Contains(const VARIANT *value) const {
    std::lock_guard guard(lock_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const auto &entry) { return entry->Equals(value); });
}

HRESULT CValidValues::LabelOf(const VARIANT *value, BSTR *label) const {
    std::lock_guard guard(lock_);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if ((*it)->Equals(value)) return (*it)->Get(nullptr, label);
    return E_UNEXPECTED;
}

HRESULT CValidValues::ValueOf(LPCOLESTR label, VARIANT *value) const {
    std::lock_guard guard(lock_);
    const std::u16string_view wanted = vex::WideView(label);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if ((*it)->Label() == wanted) return (*it)->Get(value, nullptr);
    return E_UNEXPECTED;
}

HRESULT CValidValues::Copy(LONG *count, VARIANT *values, BSTR *labels) const {
    std::lock_guard guard(lock_);
    // Only as many entries as *count allows are copied, and a negative count copies none. For
    // example, *count 10 with 3 entries copies 3 and reports 3, while *count 2 copies the first 2.
    const LONG n = std::clamp<LONG>(*count, 0, static_cast<LONG>(entries_.size()));
    for (LONG i = 0; i < n; ++i) {
        const HRESULT hr =
            entries_[i]->Get(values ? &values[i] : nullptr, labels ? &labels[i] : nullptr);
        if (FAILED(hr)) {
            // Give back the labels already handed out.
            for (LONG j = 0; labels && j < i; ++j) {
                SysFreeString(labels[j]);
                labels[j] = nullptr;
            }
            *count = 0;
            // On failure the reported count is zero, so the caller is left owning no label from
            // this call.
            return hr;
        }
    }
    *count = n;
    return S_OK;
}

}  // namespace ModuleConfig
