#pragma once
// An output file stream that writes under a temporary name and takes the target's place
// when it is destroyed in a good state; a stream that failed leaves any earlier file as it
// was.
#include "runtime/GeFileReplacer.h"

#include <fstream>
#include <string>

class GeReplacingOfstream : public std::ofstream
{
public:
    GeReplacingOfstream(const std::string& target, std::ios_base::openmode mode);
    ~GeReplacingOfstream() override;

    // Closes the stream and, when everything was written, puts the file in the target's place
    // now: true when it took it (errno tells why not otherwise). The destructor then does
    // nothing more.
    bool Finish();

private:
    GeFileReplacer replacer_;
};
