#pragma once
// The shared record behind the driver's value-like kernel handles (contexts, values,
// expressions, statements, source positions and their kin): copies share one record, and the
// last copy to go destroys it. A record whose handle the driver owns releases it in its own
// destructor. The count is a plain integer: these handles are used inside the entries, which
// the access lock serialises.
#include <cstdint>
#include <utility>

template <typename Record> class DkShared
{
public:
    // A new record, built from the arguments, with one owner.
    template <typename... Args>
    explicit DkShared(std::in_place_t, Args&&... args) : block_(new Block{std::forward<Args>(args)...})
    {
    }
    DkShared(const DkShared& other) noexcept : block_(other.block_) { ++block_->references; }
    DkShared& operator=(const DkShared& other) noexcept
    {
        // Taken first, so that assigning a record to one of its own owners keeps it.
        ++other.block_->references;
        Drop();
        block_ = other.block_;
        return *this;
    }
    ~DkShared() { Drop(); }

    Record& operator*() const { return block_->record; }
    Record* operator->() const { return &block_->record; }
    uint32_t Owners() const { return block_->references; }

private:
    struct Block
    {
        template <typename... Args> explicit Block(Args&&... args) : record{std::forward<Args>(args)...} {}
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;

        uint32_t references = 1;
        Record record;
    };

    void Drop() noexcept
    {
        if (--block_->references == 0)
            delete block_;
    }

    Block* block_;
};
