#pragma once
// A stream that hands what is written to it on to another a whole line at a time, in one write.
// vesk's report and the driver's own output (its front-end trace lines, written from the driver's
// threads) go to one standard output: written piece by piece, a line of the report could be cut by
// a line of the driver's. What is left of a line goes on at a flush (a progress line without its
// end) and when the stream goes.
#include <ostream>
#include <streambuf>
#include <string>

class VeskLineStream : public std::ostream
{
public:
    explicit VeskLineStream(std::ostream& target) : std::ostream(nullptr), buffer_(target)
    {
        rdbuf(&buffer_);
    }
    ~VeskLineStream() override { buffer_.pubsync(); }

private:
    class Buffer : public std::streambuf
    {
    public:
        explicit Buffer(std::ostream& target) : target_(target) {}

    protected:
        int overflow(int c) override
        {
            if (c != traits_type::eof())
            {
                const char character = traits_type::to_char_type(c);
                xsputn(&character, 1);
            }
            return traits_type::not_eof(c);
        }
        std::streamsize xsputn(const char* text, std::streamsize count) override
        {
            pending_.append(text, static_cast<size_t>(count));
            const size_t end = pending_.rfind('\n');
            if (end != std::string::npos)
            {
                target_.write(pending_.data(), static_cast<std::streamsize>(end + 1));
                pending_.erase(0, end + 1);
            }
            return count;
        }
        int sync() override
        {
            if (!pending_.empty())
            {
                target_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
                pending_.clear();
            }
            target_.flush();
            return 0;
        }

    private:
        std::ostream& target_;
        std::string pending_;
    };

    Buffer buffer_;
};
