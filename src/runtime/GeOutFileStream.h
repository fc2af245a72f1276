#pragma once
// A narrow output stream on a text file. UTF-16 files are written through an MbFilter from
// UTF-8 text; every other encoding receives the text unchanged. The file is written whole
// under a temporary name and takes the path's place only when closed in a good state, so a
// failed write leaves any earlier file as it was.
#include "runtime/GeFileReplacer.h"
#include "runtime/GePath.h"
#include "runtime/GeUnicode.h"
#include "runtime/MbFilter.h"

#include <fstream>
#include <memory>
#include <ostream>

namespace GeUnicode
{

class OutFileStream : public std::ostream
{
public:
    // With `writeMark`, files other than SystemCodePage and Latin1 begin with a byte-order
    // mark. On failure the fail state is set.
    OutFileStream(const GePath& path, Encoding encoding, bool writeMark);
    ~OutFileStream() override;
    OutFileStream(const OutFileStream&) = delete;
    OutFileStream& operator=(const OutFileStream&) = delete;

    // Flushes and puts the file in place; on any failure the old file stays and the stream's
    // fail state is set.
    void close();

private:
    std::filebuf file_;
    std::unique_ptr<MbFilter> filter_;
    GeFileReplacer replacer_;
};

} // namespace GeUnicode
