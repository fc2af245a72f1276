#include "trace/etm3/TdEtm3Deformat.h"

#include <cstddef>

namespace
{

constexpr size_t kFrameBytes = 16;
constexpr size_t kAuxiliaryIndex = 15;

// The capture read in stream order: its memory order is reversed.
class StreamView
{
public:
    explicit StreamView(std::span<const uint8_t> capture) : capture_(capture) {}
    size_t Size() const { return capture_.size(); }
    uint8_t operator[](size_t position) const { return capture_[capture_.size() - 1 - position]; }

    bool IsFullSync(size_t position) const
    {
        return Size() - position >= 4 && (*this)[position] == 0xFF && (*this)[position + 1] == 0xFF &&
               (*this)[position + 2] == 0xFF && (*this)[position + 3] == 0x7F;
    }
    bool IsHalfSync(size_t position) const
    {
        return Size() - position >= 2 && (*this)[position] == 0xFF && (*this)[position + 1] == 0x7F;
    }

private:
    std::span<const uint8_t> capture_;
};

// Frames are counted back from the first full synchronisation, so the bytes before it that
// form whole frames are kept too.
bool FindWalkStart(const StreamView& stream, size_t& start)
{
    for (size_t position = 0; position + 4 <= stream.Size(); ++position)
    {
        if (stream.IsFullSync(position))
        {
            start = position % kFrameBytes;
            return true;
        }
    }
    return false;
}

// The position of the auxiliary byte of the frame that starts at `position`: half
// synchronisations inside a frame take no place in it. False when the frame is not complete.
bool FindAuxiliaryByte(const StreamView& stream, size_t position, size_t& auxiliary)
{
    size_t frameIndex = 0;
    while (position < stream.Size())
    {
        if (stream.IsFullSync(position))
            return false;
        if (stream.IsHalfSync(position))
        {
            position += 2;
            continue;
        }
        if (frameIndex == kAuxiliaryIndex)
        {
            auxiliary = position;
            return true;
        }
        ++frameIndex;
        ++position;
    }
    return false;
}

class Splitter
{
public:
    Splitter(TdEtm3Streams& streams, uint8_t etmSourceId) : streams_(streams), etmSourceId_(etmSourceId) {}

    void Data(uint8_t byte)
    {
        if (currentId_ == etmSourceId_)
        {
            streams_.etmBytes.push_back(byte);
        }
        else if (currentId_ == kItmTraceSourceId)
        {
            streams_.itmBytes.push_back(byte);
            streams_.itmPositions.push_back(static_cast<uint32_t>(streams_.etmBytes.size()));
        }
        currentId_ = pendingId_;
    }

    // An ID byte whose auxiliary bit is set names the source from after the next data byte on.
    void IdChange(uint8_t id, bool delayed)
    {
        pendingId_ = id;
        if (!delayed)
            currentId_ = id;
    }

private:
    TdEtm3Streams& streams_;
    uint8_t etmSourceId_;
    uint8_t currentId_ = 0;
    uint8_t pendingId_ = 0;
};

} // namespace

TdEtm3Streams TdEtm3Deformat(std::span<const uint8_t> capture, uint8_t etmSourceId)
{
    TdEtm3Streams streams;
    const StreamView stream(capture);
    size_t position = 0;
    streams.synchronised = FindWalkStart(stream, position);
    if (!streams.synchronised)
        return streams;
    streams.etmBytes.reserve(stream.Size());

    Splitter splitter(streams, etmSourceId);
    size_t frameIndex = 0;
    size_t auxiliaryPosition = 0;
    bool frameComplete = false;
    while (position < stream.Size())
    {
        if (stream.IsFullSync(position))
        {
            frameIndex = 0;
            position += 4;
            continue;
        }
        if (stream.IsHalfSync(position))
        {
            position += 2;
            continue;
        }
        if (frameIndex == 0)
            frameComplete = FindAuxiliaryByte(stream, position, auxiliaryPosition);
        if (!frameComplete)
        {
            // The frame is cut off by the end of the capture or by a synchronisation: its
            // auxiliary byte is missing.
            ++position;
            frameIndex = (frameIndex + 1) % kFrameBytes;
            continue;
        }
        const uint8_t byte = stream[position];
        if (frameIndex == kAuxiliaryIndex)
        {
            frameIndex = 0;
            ++position;
            continue;
        }
        if (frameIndex % 2 == 1)
        {
            splitter.Data(byte);
        }
        else
        {
            const bool auxiliaryBit = ((stream[auxiliaryPosition] >> (frameIndex / 2)) & 1) != 0;
            if ((byte & 1) != 0)
                splitter.IdChange(static_cast<uint8_t>(byte >> 1), auxiliaryBit);
            else
                splitter.Data(static_cast<uint8_t>((byte & 0xFE) | (auxiliaryBit ? 1 : 0)));
        }
        ++frameIndex;
        ++position;
    }
    return streams;
}
