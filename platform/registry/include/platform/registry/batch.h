// For the suite's own tools (vexreg import): several registry calls as one transaction, and
// the rules the calls apply to names, so that input can be judged before anything changes.
#pragma once

#include <platform/base/win_types.h>

#include <cstddef>
#include <string_view>

namespace vex::registry {

// Limits of names and keys. A key lies at most kMaxKeyDepth levels below its root;
// RegCreateKeyEx refuses a deeper key with ERROR_INVALID_PARAMETER.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;
inline constexpr std::size_t kMaxKeyDepth = 512;

// What RegCreateKeyEx would say of a subkey path below a root ("A\B\C"): ERROR_SUCCESS,
// ERROR_BAD_PATHNAME (an empty name inside), ERROR_INVALID_PARAMETER (a name over 255
// characters, or deeper than kMaxKeyDepth levels).
LONG CheckKeyPath(std::u16string_view path);

// What RegSetValueEx would say of a value name: ERROR_SUCCESS or ERROR_INVALID_PARAMETER.
LONG CheckValueName(std::u16string_view name);

// Runs the registry calls the creating thread makes while it lives as one write
// transaction: Commit keeps all their changes, anything else (a failed Commit, the batch
// going out of scope, the process dying) keeps none. Each call inside still succeeds or
// fails on its own and sees the changes made before it. Other threads of the process wait
// for the batch to end; other processes wait as they wait for any writer. A child forked
// while a batch is open must not call the registry before it execs.
//
//   vex::registry::WriteBatch batch;
//   if (batch.Status() != ERROR_SUCCESS) return batch.Status();
//   ... RegCreateKeyEx, RegSetValueEx ...
//   return batch.Commit();
class WriteBatch {
public:
    WriteBatch();
    ~WriteBatch();
    WriteBatch(const WriteBatch &) = delete;
    WriteBatch &operator=(const WriteBatch &) = delete;

    // ERROR_SUCCESS when the transaction began, else why not (ERROR_ACCESS_DENIED for a
    // read-only store, ERROR_BUSY, ERROR_CANTOPEN ...).
    LONG Status() const { return status_; }
    // Commits; ERROR_SUCCESS or the store's error (nothing is then kept).
    LONG Commit();

private:
    void Finish();

    LONG status_;
    bool active_ = false;
};

}  // namespace vex::registry
