// The compound-file binary format: a tree of storages and streams to bytes and back.
#pragma once

#include <platform/base/win_types.h>
#include <platform/com/guid.h>

#include <memory>
#include <string>
#include <vector>

namespace vex::storage {

// Storages nest at most this deep below the root: deeper files are refused when read, and
// CreateStorage refuses to go deeper.
inline constexpr std::size_t kMaxStorageDepth = 256;

// The largest stream: Write and SetSize refuse to go beyond it (STG_E_MEDIUMFULL).
inline constexpr unsigned long long kMaxStreamSize = 0x7FFFFFFF;

// One element of a compound file.
struct Node {
    std::u16string name;
    bool isStorage = false;
    std::vector<BYTE> data;                       // streams
    std::vector<std::shared_ptr<Node>> children;  // storages
    CLSID clsid{};
    DWORD stateBits = 0;
    FILETIME created{};
    FILETIME modified{};
    bool openExclusively = false;  // an IStream / IStorage has it open
    bool reverted = false;         // dropped by Revert: its open objects are dead
};

// Order of elements within a storage: shorter names first, then by upper-case code units.
bool ElementNameLess(const std::u16string &a, const std::u16string &b);

// Serialises the tree (root is a storage) as a version 3 compound file.
std::vector<BYTE> WriteCompoundFile(const Node &root);

// Parses a compound file of version 3 or 4. S_OK, STG_E_FILEALREADYEXISTS when the bytes are
// not a compound file, STG_E_DOCFILECORRUPT when its structure is damaged.
HRESULT ReadCompoundFile(const std::vector<BYTE> &bytes, Node &root);

}  // namespace vex::storage
