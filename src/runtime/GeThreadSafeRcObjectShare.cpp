#include "runtime/GeThreadSafeRcObjectShare.h"

GeThreadSafeRcObjectShare::GeThreadSafeRcObjectShare() : block(new RefBlock) {}

GeThreadSafeRcObjectShare::GeThreadSafeRcObjectShare(const GeThreadSafeRcObjectShare&) : block(new RefBlock)
{
}

GeThreadSafeRcObjectShare::~GeThreadSafeRcObjectShare()
{
    delete block;
}

void GeThreadSafeRcObjectShare::AddRef()
{
    std::lock_guard<std::mutex> lock(block->guard);
    ++block->count;
}

void GeThreadSafeRcObjectShare::Release()
{
    int32_t left;
    {
        std::lock_guard<std::mutex> lock(block->guard);
        left = --block->count;
    }
    // Outside the block's mutex: the destructor deletes the block and its mutex.
    if (left == 0)
        delete this;
}

bool GeThreadSafeRcObjectShare::IsShared() const
{
    return Count() > 1;
}

int32_t GeThreadSafeRcObjectShare::Count() const
{
    std::lock_guard<std::mutex> lock(block->guard);
    return block->count;
}
