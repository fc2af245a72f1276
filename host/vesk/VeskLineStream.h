#pragma once
// A stream that hands what is written to it on to another a whole line at a time, in one write.
// vesk's report and the driver's own output (its front-end trace lines, written from the driver's
// threads) go to one standard output: written piece by piece, a line of the report could be cut by
// a line of the driver's. Each thread's pieces make up a line of their own, as the driver's threads
// write vesk's errors too (a message box answered on the front end's thread). What is left of a
// line goes on at a flush of the thread that wrote it (a progress line without its end), and all
// of it when the stream goes.
#include <map>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

class VeskLineStream : public std::ostream
{
public:
    explicit VeskLineStream(std::ostream& target) : std::ostream(nullptr), buffer_(target)
    {
        rdbuf(&buffer_);
    }
    ~VeskLineStream() override { buffer_.SendAll(); }
    // Sends what every thread has left of a line.
    void SendAll() { buffer_.SendAll(); }

private:
    class Buffer : public std::streambuf
    {
    public:
        explicit Buffer(std::ostream& target) : target_(target) {}

        void SendAll()
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (auto& [thread, text] : pending_)
                target_.write(text.data(), static_cast<std::streamsize>(text.size()));
            pending_.clear();
            target_.flush();
        }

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
            const std::lock_guard<std::mutex> lock(mutex_);
            std::string& pending = pending_[std::this_thread::get_id()];
            pending.append(text, static_cast<size_t>(count));
            const size_t end = pending.rfind('\n');
            if (end != std::string::npos)
            {
                target_.write(pending.data(), static_cast<std::streamsize>(end + 1));
                pending.erase(0, end + 1);
            }
            if (pending.empty())
                pending_.erase(std::this_thread::get_id());
            return count;
        }
        int sync() override
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const auto own = pending_.find(std::this_thread::get_id());
            if (own != pending_.end())
            {
                target_.write(own->second.data(), static_cast<std::streamsize>(own->second.size()));
                pending_.erase(own);
            }
            target_.flush();
            return 0;
        }

    private:
        std::ostream& target_;
        std::mutex mutex_;
        std::map<std::thread::id, std::string> pending_;
    };

    Buffer buffer_;
};
