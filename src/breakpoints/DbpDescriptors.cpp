#include "breakpoints/DbpDescriptors.h"

#include "breakpoints/DbpTexts.h"
#include "kernelapi/DkSourceUle.h"
#include "kernelapi/DkUle.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxFileDialog.h"
#include "norfra/UxPathWithoutPassedSteps.h"
#include "runtime/ResString.h"

#include <filesystem>

namespace Dbp
{

bool LocOnlyDescriptor::Write(UxPerOStream& stream) const
{
    stream.Write(MakeLocationPortable(location));
    return !stream.Failed();
}

bool LocOnlyDescriptor::Read(UxPerIStream& stream)
{
    std::string stored;
    if (stream.Read(stored))
        location = ResolvePortableLocation(stored);
    return !stream.Failed();
}

bool LocOnlyDescriptor::Validate(std::string& error) const
{
    if (location.empty())
    {
        error = LoadStr(kTextEmptyLocation);
        return false;
    }
    return true;
}

bool LocEtcDescriptor::Write(UxPerOStream& stream) const
{
    LocOnlyDescriptor::Write(stream);
    stream.Write(taskSpecific);
    stream.Write(taskId);
    stream.Write(conditionType);
    stream.Write(condition);
    stream.Write(skipCount);
    stream.Write(action);
    return !stream.Failed();
}

bool LocEtcDescriptor::Read(UxPerIStream& stream)
{
    LocOnlyDescriptor::Read(stream) && stream.Read(taskSpecific) && stream.Read(taskId) &&
        stream.Read(conditionType) && stream.Read(condition) && stream.Read(skipCount) && stream.Read(action);
    return !stream.Failed();
}

bool DataLocEtcDescriptor::Write(UxPerOStream& stream) const
{
    LocEtcDescriptor::Write(stream);
    stream.Write(access);
    return !stream.Failed();
}

bool DataLocEtcDescriptor::Read(UxPerIStream& stream)
{
    LocEtcDescriptor::Read(stream) && stream.Read(access);
    return !stream.Failed();
}

bool DataImmDescriptor::Write(UxPerOStream& stream) const
{
    LocOnlyDescriptor::Write(stream);
    stream.Write(value);
    stream.Write(access);
    return !stream.Failed();
}

bool DataImmDescriptor::Read(UxPerIStream& stream)
{
    LocOnlyDescriptor::Read(stream) && stream.Read(value) && stream.Read(access);
    return !stream.Failed();
}

bool LogDescriptor::Write(UxPerOStream& stream) const
{
    LocOnlyDescriptor::Write(stream);
    stream.Write(condition);
    stream.Write(conditionType);
    stream.Write(message);
    stream.Write(messageIsArguments);
    stream.Write(taskSpecific);
    stream.Write(taskId);
    return !stream.Failed();
}

bool LogDescriptor::Read(UxPerIStream& stream)
{
    LocOnlyDescriptor::Read(stream) && stream.Read(condition) && stream.Read(conditionType) &&
        stream.Read(message) && stream.Read(messageIsArguments) && stream.Read(taskSpecific) &&
        stream.Read(taskId);
    return !stream.Failed();
}

bool DataLogDescriptor::Write(UxPerOStream& stream) const
{
    LocOnlyDescriptor::Write(stream);
    stream.Write(access);
    return !stream.Failed();
}

bool DataLogDescriptor::Read(UxPerIStream& stream)
{
    LocOnlyDescriptor::Read(stream) && stream.Read(access);
    return !stream.Failed();
}

namespace
{

// The location as a valid source position, or an empty expression.
DkSourceUle SourcePosition(const DkUle& parsed)
{
    if (parsed.GetHandle() == 0)
        return {};
    return parsed.AsSourceUle();
}

} // namespace

std::string MakeLocationPortable(const std::string& location)
{
    const DkUle parsed = DkUle::Parse(location, false, 0, nullptr);
    const DkSourceUle source = SourcePosition(parsed);
    if (source.GetHandle() == 0)
        return location;
    DkUleSourcePosition position = source.GetPosition();
    position.file = UxCollapsedPath(position.file);
    const DkSourceUle portable(parsed, position);
    return portable.ToLongText();
}

std::string ResolvePortableLocation(const std::string& text)
{
    const DkUle parsed = DkUle::Parse(text, false, 0, nullptr);
    const DkSourceUle source = SourcePosition(parsed);
    if (source.GetHandle() == 0)
        return text;
    DkUleSourcePosition position = source.GetPosition();
    std::string expanded = position.file;
    std::string error;
    if (!UxExpandSingleArgVars(expanded, false, error))
        return text;
    position.file = SourceFilePath(expanded);
    const DkSourceUle rebuilt(parsed, position);
    return rebuilt.ToLongText();
}

std::string SourceFilePath(const std::string& expanded)
{
    // A file named without its folder is the kernel's to find by its name: it stays so, never
    // taken for a file in the folder the host happens to run in. A full path keeps the ".." that
    // follows a symbolic link, so that it names the file the system reaches by it.
    const std::filesystem::path file(expanded);
    return file.is_absolute() ? UxPathWithoutPassedSteps(expanded) : expanded;
}

} // namespace Dbp

bool TdCodeKindBpDescriptor::Write(UxPerOStream& stream) const
{
    LocEtcWithSizeDescriptor::Write(stream);
    stream.Write(kind);
    return !stream.Failed();
}

bool TdCodeKindBpDescriptor::Read(UxPerIStream& stream)
{
    LocEtcWithSizeDescriptor::Read(stream) && stream.Read(kind);
    return !stream.Failed();
}
