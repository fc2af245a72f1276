// The sending side of a front-end connection: a full queue holds its posters back while the peer
// reads, however slowly; a frame of a key folds into the waiting one of its key, and the socket is
// given little it cannot send, so that frames wait where they can fold; a poster hears that the
// peer took its frame only once the peer has read it; and a peer that has stopped reading is let
// go once it has taken in nothing for the stall limit while anything waits, and one that takes
// something in, however seldom, within that limit each time never is.
#include "veskservices/VksFrameWriter.h"
#include "win/WinTicks.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{

// Only a hang reaches it: a case under the thread sanitizer on a machine whose cores are all busy takes
// seconds for what is otherwise instant.
constexpr auto kWriterTestLimit = 5min;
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
        const timeval limit{static_cast<time_t>(std::chrono::seconds(kWriterTestLimit).count()), 0};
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

namespace
{

// A frame the peer can tell apart in the stream: a 4-byte length, then the text.
std::string Framed(const std::string& text)
{
    const uint32_t size = htonl(static_cast<uint32_t>(text.size()));
    return std::string(reinterpret_cast<const char*>(&size), sizeof size) + text;
}

// Reads frames until one whose text is `last` (or the stream ends); their texts in order.
std::vector<std::string> ReadFramesUntil(int peer, const std::string& last)
{
    std::vector<std::string> texts;
    while (texts.empty() || texts.back() != last)
    {
        uint32_t size = 0;
        if (::recv(peer, &size, sizeof size, MSG_WAITALL) != ssize_t(sizeof size))
            break;
        std::string text(ntohl(size), '\0');
        if (!text.empty() && ::recv(peer, text.data(), text.size(), MSG_WAITALL) != ssize_t(text.size()))
            break;
        texts.push_back(std::move(text));
    }
    return texts;
}

// Folds a newer frame into a waiting one of its key by adding its text: the peer sees which were
// folded, and in what order.
VksFrameWriter::Fold AddingText(const std::string& newer)
{
    return [newer](std::string& waiting)
    { waiting = Framed(waiting.substr(sizeof(uint32_t)) + "+" + newer); };
}

// A connected pair of loopback TCP sockets: the writer's end and the peer's.
class WriterTcpPair
{
public:
    WriterTcpPair()
    {
        const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listening, 1) == 0 &&
            ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        {
            writer_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(writer_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                peer_ = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        }
        ::close(listening);
        const int on = 1;
        ::setsockopt(writer_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const timeval limit{static_cast<time_t>(std::chrono::seconds(kWriterTestLimit).count()), 0};
        ::setsockopt(peer_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~WriterTcpPair()
    {
        ::close(writer_);
        ::close(peer_);
    }
    WriterTcpPair(const WriterTcpPair&) = delete;
    WriterTcpPair& operator=(const WriterTcpPair&) = delete;

    int Writer() const { return writer_; }
    int Peer() const { return peer_; }

private:
    int writer_ = -1;
    int peer_ = -1;
};

} // namespace

// Behind a frame the peer has not taken in yet, a frame of a key folds into the one of its key
// that waits, in that one's place; every other frame keeps its place. Once the frame of a key has
// left the queue, the next of that key goes on its own.
TEST(FrameWriter, AWaitingFrameOfAKeyTakesInTheNewerOnesAndNothingIsReordered)
{
    WriterSocketPair sockets;
    VksFrameWriter writer(sockets.Writer());
    // More than the socket takes: the rest is being written while the others queue behind it.
    const std::string ahead(size_t{4} << 20, 'x');
    writer.Post(Framed(ahead));
    struct Step
    {
        const char* text;
        const char* key; // none: an answer, never folded
        VksFrameWriter::Posted posted;
    };
    using Posted = VksFrameWriter::Posted;
    const Step steps[] = {
        {"answer 1", nullptr, Posted::Queued}, {"A1", "A", Posted::Queued},
        {"answer 2", nullptr, Posted::Queued}, {"B1", "B", Posted::Queued},
        {"A2", "A", Posted::Merged},           {"answer 3", nullptr, Posted::Queued},
        {"A3", "A", Posted::Merged},           {"B2", "B", Posted::Merged},
        {"answer 4", nullptr, Posted::Queued},
    };
    for (const Step& step : steps)
    {
        const VksFrameWriter::Posted posted =
            step.key ? writer.Post(Framed(step.text), step.key, AddingText(step.text))
                     : writer.Post(Framed(step.text));
        EXPECT_EQ(posted, step.posted) << step.text;
    }
    const std::vector<std::string> expected = {ahead,   "answer 1", "A1+A2+A3", "answer 2",
                                               "B1+B2", "answer 3", "answer 4"};
    EXPECT_EQ(ReadFramesUntil(sockets.Peer(), "answer 4"), expected);
    // Nothing of A waits now: the next goes on its own.
    EXPECT_TRUE(WaitUntilHolds([&] { return writer.QueuedBytes() == 0; }));
    const Posted again = writer.Post(Framed("A4"), "A", AddingText("A4"));
    EXPECT_TRUE(again == Posted::Sent || again == Posted::Queued);
    EXPECT_EQ(ReadFramesUntil(sockets.Peer(), "A4"), std::vector<std::string>{"A4"});
}

namespace
{

// The texts of the frames told taken, in the order they were told.
class ToldTaken
{
public:
    VksFrameWriter::OnTaken Telling(const std::string& text)
    {
        return [this, text]
        {
            std::lock_guard<std::mutex> lock(mutex_);
            told_.push_back(text);
        };
    }

    std::vector<std::string> SoFar()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return told_;
    }

    // Waits, with a bound only a hang reaches, until `count` were told; what was told by then.
    std::vector<std::string> WaitFor(size_t count)
    {
        WaitUntilHolds([&] { return SoFar().size() >= count; });
        return SoFar();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> told_;
};

} // namespace

// Over loopback TCP a frame is taken once the peer has read its last byte off its socket: not when
// it has gone into the writer's socket, nor when the peer's system has acknowledged it and holds it
// unread; never when it is dropped.
TEST(FrameWriter, AFrameIsToldTakenOnceThePeerHasReadItsLastByte)
{
    using Posted = VksFrameWriter::Posted;
    WriterTcpPair sockets;
    ASSERT_GE(sockets.Peer(), 0);
    ToldTaken told;
    {
        VksFrameWriter writer(sockets.Writer());
        const std::string first = Framed("first");
        const std::string second = Framed("second");
        EXPECT_EQ(writer.Post(first, told.Telling("first")), Posted::Sent);
        EXPECT_EQ(writer.Post(second, told.Telling("second")), Posted::Sent);
        // Both in the peer's socket, acknowledged: they have left the writer's.
        EXPECT_TRUE(WaitUntilHolds(
            [&]
            {
                int unread = 0;
                int held = 0;
                return ::ioctl(sockets.Peer(), FIONREAD, &unread) == 0 &&
                       size_t(unread) == first.size() + second.size() &&
                       ::ioctl(sockets.Writer(), SIOCOUTQ, &held) == 0 && held == 0;
            }));
        // The first read whole, the second but for its last byte.
        EXPECT_EQ(ReadFramesUntil(sockets.Peer(), "first"), std::vector<std::string>{"first"});
        std::string piece(second.size(), '\0');
        EXPECT_EQ(::recv(sockets.Peer(), piece.data(), second.size() - 1, MSG_WAITALL),
                  ssize_t(second.size() - 1));
        // The look that tells the first finds the second unread.
        EXPECT_EQ(told.WaitFor(1), std::vector<std::string>{"first"});
        EXPECT_EQ(::recv(sockets.Peer(), piece.data(), 1, MSG_WAITALL), 1);
        EXPECT_EQ(told.WaitFor(2), (std::vector<std::string>{"first", "second"}));

        // Queued behind a frame the peer never reads, and dropped as the writer stops.
        EXPECT_EQ(writer.Post(Framed(std::string(size_t{4} << 20, 'x'))), Posted::Queued);
        EXPECT_EQ(writer.Post(Framed("dropped"), told.Telling("dropped")), Posted::Queued);
    }
    EXPECT_EQ(told.SoFar(), (std::vector<std::string>{"first", "second"}));
}

// A socket that is not TCP tells nothing of what the peer read: a frame counts as taken once it
// has gone whole into the socket, behind a frame the peer has not taken in only once the peer has
// read that one.
TEST(FrameWriter, OnASocketThatTellsNothingAFrameIsTakenOnceItHasGoneWholeIntoIt)
{
    using Posted = VksFrameWriter::Posted;
    WriterSocketPair sockets;
    ToldTaken told;
    VksFrameWriter writer(sockets.Writer());
    EXPECT_EQ(writer.Post(Framed("at once"), told.Telling("at once")), Posted::Sent);
    EXPECT_EQ(told.WaitFor(1), std::vector<std::string>{"at once"});
    // More than the sockets' buffers hold: the frame behind it waits in the queue.
    const std::string ahead(size_t{4} << 20, 'x');
    EXPECT_EQ(writer.Post(Framed(ahead), told.Telling("ahead")), Posted::Queued);
    EXPECT_EQ(writer.Post(Framed("behind"), told.Telling("behind")), Posted::Queued);
    EXPECT_EQ(told.SoFar(), std::vector<std::string>{"at once"})
        << "told before the peer read the frame ahead";
    EXPECT_EQ(ReadFramesUntil(sockets.Peer(), "behind"),
              (std::vector<std::string>{"at once", ahead, "behind"}));
    EXPECT_EQ(told.WaitFor(3), (std::vector<std::string>{"at once", "ahead", "behind"}));
}

// Over loopback TCP a peer that reads nothing would be handed megabytes before any frame had to
// wait: the writer gives the socket only a little it cannot send yet, so the frames of one key
// posted after that all fold into one, which the peer gets last, whole.
TEST(FrameWriter, TheSocketIsGivenLittleItCannotSendSoAFloodOfOneKeyFoldsIntoOneFrame)
{
    WriterTcpPair sockets;
    ASSERT_GE(sockets.Peer(), 0);
    VksFrameWriter writer(sockets.Writer());
    constexpr size_t kFrames = 20000;
    size_t folded = 0;
    std::string newest;
    for (size_t n = 0; n < kFrames; ++n)
    {
        // A frame the size of a log's new-data notification, telling the newest count.
        newest = "count " + std::to_string(n) + std::string(100, '.');
        if (writer.Post(Framed(newest), "count", [&](std::string& waiting) { waiting = Framed(newest); }) ==
            VksFrameWriter::Posted::Merged)
            ++folded;
    }
    EXPECT_GT(folded, kFrames * 9 / 10) << "the socket took most of the frames in before any waited";
    const std::vector<std::string> received = ReadFramesUntil(sockets.Peer(), newest);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), newest);
    EXPECT_EQ(received.size() + folded, kFrames);
}

// A peer that takes in nothing: the post that finds the queue full is held back until the peer is
// given up, then refused (as stalled; or as closed, when the poster came only after that), what
// waited is dropped, and nothing more goes.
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
    EXPECT_TRUE(answer == VksFrameWriter::Posted::Stalled || answer == VksFrameWriter::Posted::Closed)
        << static_cast<int>(answer);
    EXPECT_EQ(writer.QueuedBytes(), 0u) << "what waited is dropped";
    EXPECT_EQ(writer.Post(NumberedFrame(0)), VksFrameWriter::Posted::Closed);
}

// A post that may not wait: while the queue has no room for it (a frame larger than the queue
// waits behind the one being written), it is refused at once and nothing of it goes; a poster that
// may wait waits, and gets its room once the peer takes the large frames in.
TEST(FrameWriter, APostThatMayNotWaitIsRefusedWhileTheQueueHasNoRoom)
{
    WriterSocketPair sockets;
    VksFrameWriter writer(sockets.Writer(), kWriterQueueBytes);
    const std::string written(2 * kWriterQueueBytes, 'w');
    const std::string waiting(2 * kWriterQueueBytes, 'q');
    ASSERT_EQ(writer.Post(Framed(written)), VksFrameWriter::Posted::Queued);
    ASSERT_EQ(writer.Post(Framed(waiting)), VksFrameWriter::Posted::Queued);
    EXPECT_EQ(writer.PostIfRoom(Framed("left out")), VksFrameWriter::Posted::NoRoom);
    std::thread poster(
        [&]
        {
            const VksFrameWriter::Posted waited = writer.Post(Framed("waited"));
            EXPECT_TRUE(waited == VksFrameWriter::Posted::Sent || waited == VksFrameWriter::Posted::Queued);
        });
    EXPECT_EQ(ReadFramesUntil(sockets.Peer(), "waited"),
              (std::vector<std::string>{written, waiting, "waited"}));
    poster.join();
    EXPECT_TRUE(WaitUntilHolds([&] { return writer.QueuedBytes() == 0; }));
    const VksFrameWriter::Posted room = writer.PostIfRoom(Framed("room now"));
    EXPECT_TRUE(room == VksFrameWriter::Posted::Sent || room == VksFrameWriter::Posted::Queued);
    EXPECT_EQ(ReadFramesUntil(sockets.Peer(), "room now"), std::vector<std::string>{"room now"});
}

// A peer that takes in nothing while one frame waits, the queue far from full: the writer gives it
// up once the stall limit has passed, tells so once with what it drops, and nothing more goes.
TEST(FrameWriter, APeerThatTakesInNothingWhileAnythingWaitsIsGivenUp)
{
    WriterSocketPair sockets;
    std::atomic<int> told{0};
    std::atomic<size_t> dropped{0};
    VksFrameWriter writer(sockets.Writer(), VksFrameWriter::kMaxQueuedBytes, 100ms,
                          [&](size_t bytes)
                          {
                              dropped = bytes;
                              ++told;
                          });
    // More than the socket's buffers hold, far less than the queue.
    const VksFrameWriter::Posted first = writer.Post(std::string(size_t{4} << 20, 'x'));
    EXPECT_EQ(first, VksFrameWriter::Posted::Queued);
    EXPECT_TRUE(WaitUntilHolds([&] { return told > 0; }))
        << "the writer waits on for a peer that reads nothing";
    EXPECT_EQ(told, 1);
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(writer.QueuedBytes(), 0u) << "what waited is dropped";
    EXPECT_EQ(writer.Post(NumberedFrame(0)), VksFrameWriter::Posted::Closed);
}

namespace
{

// The writer's clock, moved on only by the test. It counts how often it was read: only the
// writer's thread reads it, once after each piece the peer took and once each time it looks
// whether the peer has taken in nothing for too long, so the test knows when the writer has seen
// the time it was moved to.
class SteppedTicks
{
public:
    SteppedTicks() { WinSetTickSource(&Read); }
    ~SteppedTicks() { WinSetTickSource(nullptr); }
    SteppedTicks(const SteppedTicks&) = delete;
    SteppedTicks& operator=(const SteppedTicks&) = delete;

    // Waits until the writer has read the clock twice more, or `over` holds: a writer that was
    // going to give the peer up at the time it read first has done so by then.
    template <class Over> bool WaitForTwoLooks(const Over& over)
    {
        const uint64_t before = reads_;
        return WaitUntilHolds([&] { return reads_ >= before + 2 || over(); });
    }

    void MoveOn(std::chrono::milliseconds by) { now_ += static_cast<uint64_t>(by.count()); }

private:
    static uint64_t Read()
    {
        ++reads_;
        return now_;
    }

    static inline std::atomic<uint64_t> now_{1000};
    static inline std::atomic<uint64_t> reads_{0};
};

// Takes in what the peer's socket holds now, and no more: what the writer gives it meanwhile waits
// for the next round.
void TakeWhatWaits(int peer, std::string& received)
{
    int waiting = 0;
    if (::ioctl(peer, FIONREAD, &waiting) != 0 || waiting <= 0)
        return;
    std::string piece(static_cast<size_t>(waiting), '\0');
    const ssize_t got = ::recv(peer, piece.data(), piece.size(), MSG_WAITALL);
    if (got > 0)
        received.append(piece, 0, static_cast<size_t>(got));
}

// Waits, with a bound only a hang reaches, until the peer has something to take in.
bool WaitForSomethingToTake(int peer)
{
    pollfd ready{peer, POLLIN, 0};
    return ::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kWriterTestLimit).count())) == 1;
}

// A writer with its stall limit on a socket pair, the clock the test's: a frame several times
// what the sockets' buffers hold waits for the peer, which has taken in nothing yet. The writer
// counts each time it gives the peer up.
class FrameWriterStall : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(writer.Post(frame), VksFrameWriter::Posted::Queued); }

    bool GivenUp() const { return told > 0; }
    bool WaitForTwoLooks()
    {
        return ticks.WaitForTwoLooks([&] { return GivenUp(); });
    }

    SteppedTicks ticks;
    WriterSocketPair sockets;
    std::atomic<int> told{0};
    const std::string frame = std::string(size_t{4} << 20, 'x');
    VksFrameWriter writer{sockets.Writer(), VksFrameWriter::kMaxQueuedBytes, VksFrameWriter::kStallLimit,
                          [this](size_t) { ++told; }};
};

} // namespace

// The stall limit is five minutes: a peer that takes in nothing while a frame waits keeps its
// connection at a millisecond short of that, and is given up, once, when the limit is reached.
TEST_F(FrameWriterStall, APeerThatTakesInNothingIsGivenUpAfterFiveMinutesAndNotBefore)
{
    // The socket full, the writer's thread waits for the peer.
    ASSERT_TRUE(WaitForTwoLooks());
    ticks.MoveOn(5min - 1ms);
    ASSERT_TRUE(WaitForTwoLooks());
    EXPECT_EQ(told, 0) << "given up before the stall limit";
    ticks.MoveOn(1ms);
    EXPECT_TRUE(WaitUntilHolds([&] { return GivenUp(); }))
        << "the writer waits on for a peer that reads nothing";
    EXPECT_EQ(told, 1);
    EXPECT_EQ(writer.Post(NumberedFrame(0)), VksFrameWriter::Posted::Closed);
}

// A peer that reads slowly takes in nothing for long stretches (its system opens the window only
// once half its buffer is free): each time it takes something in a moment before the stall limit
// it keeps its connection, however long the whole takes, and gets every byte.
TEST_F(FrameWriterStall, APeerThatTakesSomethingInWithinTheStallLimitEachTimeIsNeverGivenUp)
{
    std::string received;
    for (int round = 0; round < 4; ++round)
    {
        ASSERT_TRUE(WaitForTwoLooks());
        ticks.MoveOn(5min - 1ms);
        ASSERT_TRUE(WaitForTwoLooks());
        ASSERT_EQ(told, 0) << "given up in round " << round << ", though the peer took some in each time";
        // The peer takes in what waits; the writer, woken, gives it the next piece.
        TakeWhatWaits(sockets.Peer(), received);
        ASSERT_TRUE(WaitForSomethingToTake(sockets.Peer())) << "round " << round;
    }
    while (received.size() < frame.size() && WaitForSomethingToTake(sockets.Peer()))
        TakeWhatWaits(sockets.Peer(), received);
    EXPECT_EQ(received.size(), frame.size());
    EXPECT_EQ(told, 0);
}
