#pragma once
// What the kernel stand-in handed out and the driver must hand back: texts (String_Free),
// arrays (their release operation) and handles (their free operation). A release of
// something never issued or already released is reported at once; whatever is still out
// when the stand-in goes is reported as never freed.
#include "abi/DkResult.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Kinds of what the kernel hands out that more than one part of the stand-in issues or takes.
namespace KsOwnedKind
{
constexpr const char* kUleKind = "location expression";
constexpr const char* kLocationArrayKind = "location array";
} // namespace KsOwnedKind

class KsOwnership
{
public:
    KsOwnership() = default;
    ~KsOwnership();
    KsOwnership(const KsOwnership&) = delete;
    KsOwnership& operator=(const KsOwnership&) = delete;

    // A zero-terminated copy that stays allocated until the stand-in goes, so that a second
    // release is recognised even if the system would have reused the memory.
    char* IssueText(const std::string& text);
    void ReleaseText(const char* text, const char* releasedBy);

    // `kind` names the array's family ("symbol array"); it must be released as the same kind.
    void* IssueArray(size_t bytes, const std::string& kind);
    void ReleaseArray(const void* array, const std::string& kind, const char* releasedBy);

    DkHandle IssueHandle(const std::string& kind);
    void ReleaseHandle(DkHandle handle, const std::string& kind, const char* releasedBy);

    size_t Outstanding() const;
    // Reports every item still out as never freed (done by the stand-in when it goes).
    void ReportOutstanding();

private:
    struct Item
    {
        std::string kind;
        std::string description;
        bool released = false;
    };
    void Release(uintptr_t key, const std::string& kind, const char* releasedBy);

    mutable std::mutex mutex_;
    std::map<uintptr_t, Item> items_;
    std::vector<std::unique_ptr<char[]>> storage_;
    std::map<std::string, DkHandle> nextHandle_;
    bool reported_ = false;
};
