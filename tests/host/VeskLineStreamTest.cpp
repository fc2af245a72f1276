// vesk's report goes to standard output a whole line at a time, so that the driver's own lines,
// written from its threads to the same output, fall between its lines and never inside one.
#include "vesk/VeskLineStream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

// Keeps each write it is handed apart.
class WritesKept : public std::streambuf
{
public:
    std::vector<std::string> writes;

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        writes.emplace_back(text, static_cast<size_t>(count));
        return count;
    }
    int overflow(int c) override
    {
        if (c != traits_type::eof())
            writes.emplace_back(1, traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
};

} // namespace

TEST(VeskLineStream, ALineWrittenPieceByPieceGoesOnInOneWriteAndWhatIsLeftAtAFlush)
{
    WritesKept kept;
    std::ostream target(&kept);
    {
        VeskLineStream lines(target);
        lines << "target halted: " << "DbTargetGo answered " << 0 << " (stopped)" << '\n';
        EXPECT_EQ(kept.writes, std::vector<std::string>({"target halted: DbTargetGo answered 0 (stopped)\n"}));
        lines << "one\ntwo\nthree, cut";
        EXPECT_EQ(kept.writes.back(), "one\ntwo\n") << "whole lines go on at once, the rest waits";
        lines.flush();
        EXPECT_EQ(kept.writes.back(), "three, cut") << "a flush sends what is left of a line";
        lines << "left when the stream goes";
    }
    EXPECT_EQ(kept.writes.back(), "left when the stream goes");
}
