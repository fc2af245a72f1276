#pragma once
// Base of the reference-counted states shared between handles and locks: a held lock keeps its
// mutex state alive after the mutex handle has gone.
#include <atomic>
#include <cstdint>

class GeThreadSafeRcObjectShare
{
public:
    GeThreadSafeRcObjectShare() = default;
    // A copy is a new object: the count never travels with it.
    GeThreadSafeRcObjectShare(const GeThreadSafeRcObjectShare&) {}
    // cppcheck-suppress operatorEqVarError ; assignment deliberately keeps this object's count
    GeThreadSafeRcObjectShare&
    operator=(const GeThreadSafeRcObjectShare&) // NOLINT(bugprone-unhandled-self-assignment)
    {
        return *this;
    }
    virtual ~GeThreadSafeRcObjectShare() = default;

    void AddRef();
    // Deletes the object when the count it leaves is 0.
    void Release();
    bool IsShared() const;
    int32_t Count() const;

private:
    // Every lock on a mutex adds and drops a reference, from producer and consumer threads
    // alike: the count is atomic and lives inside the state, beside the mutex it keeps alive,
    // so that taking a lock moves one cache line between threads rather than two.
    std::atomic<int32_t> count{0};
};
