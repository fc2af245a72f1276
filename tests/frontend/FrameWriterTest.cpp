// The sending side of a front-end connection: a full queue holds its posters back while the peer
// reads, however slowly, and lets go of a peer that has stopped reading once it has taken in
// nothing for the stall limit.
#include "veskservices/VksFrameWriter.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{

constexpr auto kWriterTestLimit = 10s; // only ever reached when something is broken
constexpr size_t kWriterQueueBytes = size_t{1} << 20;
constexpr size_t kWriterFrameBytes = size_t{64} << 10;

// A connected pair of stream sockets: the writer's end and the peer's.
class WriterSocketPair
{
public:
    WriterSocketPair()
    {
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_);
        // Only a writer that hangs keeps the peer's read waiting this long.
        const timeval limit{static_cast<time_t>(kWriterTestLimit.count()), 0};
        ::setsockopt(ends_[1], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~WriterSocketPair()
    {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    WriterSocketPair(const WriterSocketPair&) = delete;
    WriterSocketPair& operator=(const WriterSocketPair&) = delete;

    int Writer() const { return ends_[0]; }
    int Peer() const { return ends_[1]; }

private:
    int ends_[2] = {-1, -1};
};

// Frame n: its bytes all n's low byte, so that the peer sees the order they came in.
std::string NumberedFrame(size_t n)
{
    return std::string(kWriterFrameBytes, static_cast<char>(n & 0xFF));
}

// Waits, with a bound only a hang reaches, until the condition holds.
template <class Condition> bool WaitUntilHolds(const Condition& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kWriterTestLimit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

// Far more than the queue holds, posted while the peer reads nothing until the queue is full and
// then reads a little at a time: every frame arrives, in order, and no post is refused.
TEST(FrameWriter, AFullQueueHoldsThePosterBackWhileThePeerReadsSlowly)
{
    WriterSocketPair sockets;
    VksFrameWriter writer(sockets.Writer(), kWriterQueueBytes);
    constexpr size_t kFrames = 8 * kWriterQueueBytes / kWriterFrameBytes;
    std::atomic<size_t> posted{0};
    std::vector<VksFrameWriter::Posted> answers;
    std::thread poster(
        [&]
        {
            for (size_t n = 0; n < kFrames; ++n)
            {
                answers.push_back(writer.Post(NumberedFrame(n)));
                ++posted;
            }
        });
    // The peer begins to read once the queue has no room for another frame.
    EXPECT_TRUE(WaitUntilHolds(
        [&] { return writer.QueuedBytes() + kWriterFrameBytes > kWriterQueueBytes || posted == kFrames; }));
    std::string received;
    char piece[4096];
    while (received.size() < kFrames * kWriterFrameBytes)
    {
        const ssize_t got = ::recv(sockets.Peer(), piece, sizeof piece, 0);
        if (got <= 0)
            break;
        received.append(piece, static_cast<size_t>(got));
    }
    poster.join();
    ASSERT_EQ(received.size(), kFrames * kWriterFrameBytes);
    for (size_t n = 0; n < kFrames; ++n)
        ASSERT_EQ(received.substr(n * kWriterFrameBytes, kWriterFrameBytes), NumberedFrame(n))
            << "frame " << n;
    for (const VksFrameWriter::Posted answer : answers)
        EXPECT_TRUE(answer == VksFrameWriter::Posted::Sent || answer == VksFrameWriter::Posted::Queued);
}

// A peer that takes in nothing: the post that finds the queue full waits the stall limit, is
// refused as stalled, and nothing more goes.
TEST(FrameWriter, APeerThatTakesInNothingIsGivenUpAfterTheStallLimit)
{
    WriterSocketPair sockets;
    VksFrameWriter writer(sockets.Writer(), kWriterQueueBytes, 100ms);
    VksFrameWriter::Posted answer = VksFrameWriter::Posted::Sent;
    // The sockets' buffers, the queue, and then one more: bounded, since the queue is.
    for (size_t n = 0; n < 64 * kWriterQueueBytes / kWriterFrameBytes; ++n)
    {
        answer = writer.Post(NumberedFrame(n));
        if (answer != VksFrameWriter::Posted::Sent && answer != VksFrameWriter::Posted::Queued)
            break;
    }
    EXPECT_EQ(answer, VksFrameWriter::Posted::Stalled);
    EXPECT_EQ(writer.QueuedBytes(), 0u) << "what waited is dropped";
    EXPECT_EQ(writer.Post(NumberedFrame(0)), VksFrameWriter::Posted::Closed);
    // As the connection does once it gives the peer up: the writer's own blocked write ends.
    ::shutdown(sockets.Writer(), SHUT_RDWR);
}
