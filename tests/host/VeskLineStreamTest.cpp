// vesk's report goes to standard output a whole line at a time, so that the driver's own lines,
// written from its threads to the same output, fall between its lines and never inside one.
#include "vesk/VeskLineStream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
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
        lines << "target halted: "
              << "DbTargetGo answered " << 0 << " (stopped)" << '\n';
        EXPECT_EQ(kept.writes,
                  std::vector<std::string>({"target halted: DbTargetGo answered 0 (stopped)\n"}));
        lines << "one\ntwo\nthree, cut";
        EXPECT_EQ(kept.writes.back(), "one\ntwo\n") << "whole lines go on at once, the rest waits";
        lines.flush();
        EXPECT_EQ(kept.writes.back(), "three, cut") << "a flush sends what is left of a line";
        lines << "left when the stream goes";
    }
    EXPECT_EQ(kept.writes.back(), "left when the stream goes");
}

// Threads that write pieces of their lines at the same time each get their lines out whole.
TEST(VeskLineStream, EachThreadsPiecesMakeUpLinesOfTheirOwn)
{
    std::ostringstream target;
    {
        VeskLineStream lines(target);
        const auto write = [&lines](char name)
        {
            for (int line = 0; line < 200; ++line)
                lines << name << "-" << line << "-" << name << "\n";
        };
        std::thread first(write, 'a');
        std::thread second(write, 'b');
        first.join();
        second.join();
    }
    std::istringstream written(target.str());
    int count = 0;
    for (std::string line; std::getline(written, line); ++count)
        EXPECT_EQ(line.front(), line.back()) << line;
    EXPECT_EQ(count, 400);
}
