#pragma once
// A narrow input stream on a text file. A byte-order mark decides the encoding (and is not
// part of the text); UTF-16 files are read through an MbFilter as UTF-8 text, every other
// file passes through in its own encoding. Either way a carriage return before a line feed
// is dropped, so that lines end in "\n" whatever system wrote the file.
#include "runtime/GeCrLfFilter.h"
#include "runtime/GePath.h"
#include "runtime/GeUnicode.h"
#include "runtime/MbFilter.h"

#include <fstream>
#include <istream>
#include <memory>

namespace GeUnicode
{

class InFileStream : public std::istream
{
public:
    InFileStream();
    // On failure (missing, unreadable, a directory) the fail state is set.
    InFileStream(const GePath& path, Encoding encoding);
    ~InFileStream() override;
    InFileStream(const InFileStream&) = delete;
    InFileStream& operator=(const InFileStream&) = delete;

    // The encoding the file is read in: the caller's, or the one its mark names.
    Encoding FileEncoding() const { return encoding_; }
    void close();

private:
    bool Open(const std::string& name, Encoding encoding);

    std::filebuf file_;
    std::unique_ptr<MbFilter> filter_;
    std::unique_ptr<GeCrLfFilter> textFilter_;
    Encoding encoding_;
};

} // namespace GeUnicode
