#pragma once
// Descriptors: the plain values that describe one user breakpoint as the user edits and stores
// it. They hold no kernel handles (the location is text), so they can be copied, compared and
// stored freely. Each class writes its base's items first and reads them back in the same order.
#include "norfra/UxPersistentStream.h"

#include <cstdint>
#include <string>

namespace Dbp
{

class BpDescriptor
{
public:
    BpDescriptor() = default;
    BpDescriptor(const BpDescriptor&) = default;
    BpDescriptor& operator=(const BpDescriptor&) = default;
    virtual ~BpDescriptor() = default;
    virtual bool Write(UxPerOStream& stream) const = 0;
    // False when the stream failed; the items read before stay in the descriptor.
    virtual bool Read(UxPerIStream& stream) = 0;
    // False, with the reason in `error`, when the settings cannot make a breakpoint.
    virtual bool Validate(std::string& error) const = 0;
    bool operator==(const BpDescriptor&) const = default;
};

class LocOnlyDescriptor : public BpDescriptor
{
public:
    bool Write(UxPerOStream& stream) const override;
    bool Read(UxPerIStream& stream) override;
    bool Validate(std::string& error) const override;
    bool operator==(const LocOnlyDescriptor&) const = default;

    std::string location;
};

class LocEtcDescriptor : public LocOnlyDescriptor
{
public:
    bool Write(UxPerOStream& stream) const override;
    bool Read(UxPerIStream& stream) override;
    // Whether the edit page offers the size (which is part of the location text).
    virtual bool HasSize() const = 0;
    bool operator==(const LocEtcDescriptor&) const = default;

    std::string condition;
    // True: the condition must hold; false: its value must have changed.
    bool conditionType = true;
    uint32_t skipCount = 0;
    // An expression run at each stop.
    std::string action;
    bool taskSpecific = false;
    uint32_t taskId = 0;
};

class LocEtcWithSizeDescriptor : public LocEtcDescriptor
{
public:
    bool HasSize() const override { return true; }
    bool operator==(const LocEtcWithSizeDescriptor&) const = default;
};

class LocEtcWithoutSizeDescriptor : public LocEtcDescriptor
{
public:
    bool HasSize() const override { return false; }
    bool operator==(const LocEtcWithoutSizeDescriptor&) const = default;
};

class DataLocEtcDescriptor : public LocEtcDescriptor
{
public:
    bool Write(UxPerOStream& stream) const override;
    bool Read(UxPerIStream& stream) override;
    bool operator==(const DataLocEtcDescriptor&) const = default;

    // 0 read or write, 1 read, 2 write.
    int32_t access = 0;
};

class DataLocEtcWithSizeDescriptor : public DataLocEtcDescriptor
{
public:
    bool HasSize() const override { return true; }
    bool operator==(const DataLocEtcWithSizeDescriptor&) const = default;
};

class DataLocEtcWithoutSizeDescriptor : public DataLocEtcDescriptor
{
public:
    bool HasSize() const override { return false; }
    bool operator==(const DataLocEtcWithoutSizeDescriptor&) const = default;
};

class DataImmDescriptor : public LocOnlyDescriptor
{
public:
    bool Write(UxPerOStream& stream) const override;
    bool Read(UxPerIStream& stream) override;
    bool operator==(const DataImmDescriptor&) const = default;

    // 0 read, 1 write.
    int32_t access = 0;
    std::string value;
};

class LogDescriptor : public LocOnlyDescriptor
{
public:
    bool Write(UxPerOStream& stream) const override;
    bool Read(UxPerIStream& stream) override;
    bool operator==(const LogDescriptor&) const = default;

    std::string condition;
    bool conditionType = true;
    std::string message;
    // False: the message is plain text; true: it is a list of arguments to format.
    bool messageIsArguments = false;
    bool taskSpecific = false;
    uint32_t taskId = 0;
};

class DataLogDescriptor : public LocOnlyDescriptor
{
public:
    bool Write(UxPerOStream& stream) const override;
    bool Read(UxPerIStream& stream) override;
    virtual bool IsTraceDescriptor() const { return false; }
    bool operator==(const DataLogDescriptor&) const = default;

    // 0 read or write, 1 read, 2 write.
    int32_t access = 0;
};

// Source positions are stored relative to the project or the tool installation, so that a
// project can move; every other location is stored as typed.
std::string MakeLocationPortable(const std::string& location);
std::string ResolvePortableLocation(const std::string& text);
// A source position's file once the host's variables are expanded: a full path without the
// steps the system passes over ("$PROJ_DIR$/../src/main.c" names the file it reaches, also where
// the project folder is a symbolic link), a file named without its folder as named, for the
// kernel to find by that name.
std::string SourceFilePath(const std::string& expanded);

} // namespace Dbp

// The ARM code breakpoint's settings: how the breakpoint is placed.
class TdCodeKindBpDescriptor : public Dbp::LocEtcWithSizeDescriptor
{
public:
    bool Write(UxPerOStream& stream) const override;
    bool Read(UxPerIStream& stream) override;
    bool operator==(const TdCodeKindBpDescriptor&) const = default;

    // 0 auto, 1 hardware, 2 software.
    uint32_t kind = 0;
};
