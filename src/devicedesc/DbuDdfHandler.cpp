/*
 * Reads a device description file and every file it includes into one process-wide table, and
 * keeps the parsed entries for index-based lookup. A load first records the device file and checks
 * that it opens, then parses it. AddAndParse appends a file and parses every table entry from that
 * one onward, while HandleInclude only appends the names found in #include lines, so includes are
 * read after their parent, in the order they were met. HandleKeyLine sorts each key line by
 * section into the memory, protect, interrupt, sfr, group and reset lists or into the section/key
 * map. ReadSfrInclude then picks the register file.
 */
#include "devicedesc/DbuDdfHandler.h"

#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxPathWithoutPassedSteps.h"

#include "devicedesc/DdfLineReader.h"
#include "devicedesc/DdfTextIds.h"
#include "devicedesc/DdfValueParsers.h"
#include "devicedesc/DdfWarning.h"
#include "devicedesc/SvdDevice.h"
#include "runtime/ResString.h"

#include <filesystem>

namespace
{

// Strips only spaces and tabs from both ends. An empty or all-blank text gives an empty string.
std::string TrimBlanks(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::string();
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Splits at any separator character and drops empty pieces, so "a,,b" with "," gives "a" and "b".
// A last piece without a trailing separator is still kept.
std::vector<std::string> SplitSkipEmpty(const std::string& text, const char* separators)
{
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (pos <= text.size())
    {
        const size_t next = text.find_first_of(separators, pos);
        const size_t end = next == std::string::npos ? text.size() : next;
        if (end > pos)
            pieces.push_back(text.substr(pos, end - pos));
        if (next == std::string::npos)
            break;
        pos = next + 1;
    }
    return pieces;
}

// Matches keys that start with prefix and are minLength to maxLength long. KeyIs(key, "Memory", 6,
// 8) accepts "Memory", "Memory1" and "Memory12" but not "Memory123".
bool KeyIs(const std::string& key, const char* prefix, size_t minLength, size_t maxLength)
{
    return key.size() >= minLength && key.size() <= maxLength && key.starts_with(prefix);
}

// Description files written on other hosts separate directories with backslashes.
std::string WithForwardSlashes(std::string name)
{
    for (char& ch : name)
        if (ch == '\\')
            ch = '/';
    return name;
}

// Two names of one file compare equal through this key, so a file never enters twice.
std::string FileKey(const std::string& name)
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::weakly_canonical(name, error);
    // weakly_canonical also handles names whose last steps do not exist. If it fails, the absolute
    // path passed through UxPathWithoutPassedSteps is used instead, and the name as given when
    // even that fails.
    if (!error)
        return path.string();
    const std::filesystem::path absolute = std::filesystem::absolute(name, error);
    return error ? name : UxPathWithoutPassedSteps(absolute.string());
}

template <typename Entries>
bool GetLine(const Entries& entries, uint32_t index, std::string& text, int32_t& fileIndex)
{
    if (index >= entries.size())
        return false;
    text = entries[index].text;
    fileIndex = entries[index].fileIndex;
    return true;
}

// Hands out the entry's address instead of a copy. The entries live in deques, where push_back at
// the end leaves existing elements in place.
template <typename Entries>
bool GetLinePointer(const Entries& entries, uint32_t index, const std::string*& text, int32_t& fileIndex)
{
    if (index >= entries.size())
        return false;
    text = &entries[index].text;
    fileIndex = entries[index].fileIndex;
    return true;
}

} // namespace

DbuDdfHandler& DbuDdfHandler::Instance()
{
    static DbuDdfHandler handler;
    return handler;
}

DbuDdfHandler::DbuDdfHandler() = default;
DbuDdfHandler::~DbuDdfHandler() = default;

// Only the first call does the work; each later call returns -1 and changes nothing. This flag is
// separate from the one Load uses.
int DbuDdfHandler::SetDeviceFile(const std::string& name, bool report)
{
    if (setDeviceFileDone_)
        return -1;
    setDeviceFileDone_ = true;
    SetDeviceFileSteps(name, report);
    return 0;
}

int DbuDdfHandler::Parse(bool report)
{
    if (parseDone_)
        return -1;
    parseDone_ = true;
    ParseSteps(report);
    return 0;
}

int DbuDdfHandler::Load(const std::string& name, bool report)
{
    if (loadDone_)
        return -1;
    loadDone_ = true;
    SetDeviceFileSteps(name, report);
    ParseSteps(report);
    return 0;
}

void DbuDdfHandler::SetDeviceFileSteps(const std::string& name, bool report)
{
    deviceFileName_ = name;
    // "Given" means a name was configured; "found" that the file could be opened, so that a
    // configured but missing file can be told apart from no file at all.
    given_ = !name.empty();
    // found_ is also false when the name is already in the file table, since CheckFile refuses
    // names already taken in.
    found_ = given_ && CheckFile(report, -1, name);
}

// The device file is parsed only when it was found and is not yet in the table. The register
// include is resolved afterwards because the SfrInclude value it needs comes from this parse.
void DbuDdfHandler::ParseSteps(bool report)
{
    if (found_ && !InFileTable(deviceFileName_))
        AddAndParse(report, -1, deviceFileName_, false);
    ReadSfrInclude(report);
}

// Each non-empty name that opens and is new to the table is added as a weak file, so its sfr lines
// go to the weak lists. Nothing is reported, and the result is always 0.
int DbuDdfHandler::AddExtraFiles(uint32_t count, const std::string* names)
{
    for (uint32_t i = 0; i < count; ++i)
        if (!names[i].empty() && CheckFile(false, -1, names[i]))
            AddAndParse(false, -1, names[i], true);
    return 0;
}

// A file counts as present when either its name as given or its normalised key matches, so
// "dir/../a.ddf" and "dir/a.ddf" are one file.
bool DbuDdfHandler::InFileTable(const std::string& name) const
{
    const std::string key = FileKey(name);
    for (const FileEntry& file : files_)
        if (file.name == name || file.key == key)
            return true;
    return false;
}

// True only for a new file that opens. An SVD name met through an include records the including
// file in svdReference_, and every later SVD name is then refused. The warning chosen depends on
// the case: a name longer than five characters ending in "sfr", a name from an include, or the
// device file itself.
bool DbuDdfHandler::CheckFile(bool report, int32_t referencingIndex, const std::string& name)
{
    if (InFileTable(name))
        return false;
    if (SvdIsSvdFileName(name))
    {
        if (svdReference_ != -1)
            return false;
        svdReference_ = referencingIndex;
    }
    if (CanOpenDdfFile(name))
        return true;
    if (report)
    {
        const std::string referencing = FileNameAt(referencingIndex);
        if (name.size() > 5 && name.ends_with("sfr"))
            ReportDdfWarning(DdfText::kSfrFileNotOpened, name, referencing);
        else if (referencingIndex != -1)
            ReportDdfWarning(DdfText::kIncludeNotOpened, name, referencing);
        else
            ReportDdfWarning(DdfText::kDeviceFileNotOpened, name);
    }
    return false;
}

bool DbuDdfHandler::AppendFile(bool report, int32_t referencingIndex, const std::string& name, bool weak)
{
    // The table holds at most kMaxFiles entries. Further files are dropped, with a warning when
    // report is set.
    if (files_.size() >= kMaxFiles)
    {
        if (report)
            ReportDdfWarning(DdfText::kFileTableFull, name, FileNameAt(referencingIndex),
                             static_cast<uint32_t>(kMaxFiles));
        return false;
    }
    files_.push_back(FileEntry{name, FileKey(name), weak});
    return true;
}

void DbuDdfHandler::AddAndParse(bool report, int32_t referencingIndex, const std::string& name, bool weak)
{
    // first marks where this call's files begin, so files taken in by earlier calls are not parsed
    // again.
    const size_t first = files_.size();
    if (!AppendFile(report, referencingIndex, name, weak))
        return;
    // Includes found while parsing are appended to the table and read in turn, each after
    // the file that names them has been read to its end.
    for (size_t index = first; index < files_.size(); ++index)
        ParseFile(report, static_cast<int32_t>(index));
}

void DbuDdfHandler::ParseFile(bool report, int32_t fileIndex)
{
    // Copied rather than referenced, because HandleInclude appends to files_; a reallocation of
    // the vector would leave a reference dangling.
    const std::string name = files_[fileIndex].name;
    // SVD files stay in the table but are not read as text here.
    if (SvdIsSvdFileName(name))
        return;
    DdfLineReader reader(name, utf8_);
    std::string section;
    std::string line;
    for (;;)
    {
        const DdfLineReader::Result result = reader.ReadLine(line);
        if (result == DdfLineReader::Result::End)
            return;
        if (result == DdfLineReader::Result::InvalidUtf8)
        {
            if (report)
                ReportDdfWarning(DdfText::kInvalidUtf8Line, name, reader.LineNumber());
            continue;
        }
        // Empty lines and lines that start with ';' are skipped as comments.
        if (line.empty() || line[0] == ';')
            continue;
        if (line.starts_with("#include"))
        {
            HandleInclude(report, fileIndex, line);
            continue;
        }
        if (line[0] == '[')
        {
            section.clear();
            const size_t close = line.find(']');
            if (close == std::string::npos)
            {
                // Keys after a broken header would land in the wrong section.
                if (report)
                    ReportDdfWarning(DdfText::kHeaderWithoutBracket, name, reader.LineNumber());
                return;
            }
            // The section name is the text between '[' and the first ']', so "[Sfr] ; regs" gives
            // "Sfr".
            section = line.substr(1, close - 1);
            continue;
        }
        HandleKeyLine(report, fileIndex, section, line);
    }
}

void DbuDdfHandler::HandleInclude(bool report, int32_t fileIndex, const std::string& line)
{
    // For #include weak "b.ddf" the words are #include, weak and b.ddf, so the file is weak.
    // Splitting at quotes alone gives "#include weak " and "b.ddf", and the last piece is the
    // name. A line with no quote is ignored.
    const std::vector<std::string> words = SplitSkipEmpty(line, ", \t\"");
    const bool weak = words.size() > 1 && words[1] == "weak";
    const std::vector<std::string> quoted = SplitSkipEmpty(line, "\"");
    if (quoted.size() < 2)
        return;
    // A relative name resolves against the directory of the including file, not the working
    // directory.
    const std::string name = ResolveIncludePath(files_[fileIndex].name, WithForwardSlashes(quoted.back()));
    // Only appended here; the loop in AddAndParse reads the file once the current file is done.
    if (CheckFile(report, fileIndex, name))
        AppendFile(report, fileIndex, name, weak);
}

void DbuDdfHandler::HandleKeyLine(bool report, int32_t fileIndex, const std::string& section,
                                  const std::string& line)
{
    // Lines without '=' are ignored.
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return;
    const std::string key = TrimBlanks(line.substr(0, equals));
    const std::string value = TrimBlanks(line.substr(equals + 1));

    // The names of the memory and interrupt sections come from SetMemorySection and
    // SetInterruptSection, so they must be set before parsing.
    if (section == memorySection_)
    {
        if (KeyIs(key, "Memory", 6, 8))
        {
            DdfMemoryRange range;
            // A value that does not parse is dropped. The raw value text is kept next to the
            // parsed range for GetMemoryLine.
            if (ParseDdfMemoryValue(value, range))
                memory_.push_back(DdfMemoryEntry{fileIndex, std::move(range), value});
            else if (report)
                ReportDdfWarning(DdfText::kBadMemoryValue, value, files_[fileIndex].name);
            // A Memory or Protect key in the memory section never reaches the key map, even when
            // its value fails to parse.
            return;
        }
        if (KeyIs(key, "Protect", 7, 9))
        {
            DdfProtectRange range;
            if (ParseDdfProtectValue(value, range))
                protect_.push_back(DdfProtectEntry{fileIndex, std::move(range), value});
            else if (report)
                ReportDdfWarning(DdfText::kBadProtectValue, value, files_[fileIndex].name);
            return;
        }
    }
    if (section == interruptSection_ && KeyIs(key, "Interrupt", 9, 12))
    {
        interrupts_.push_back({fileIndex, value});
        return;
    }
    if (section == "Sfr" && key == "sfr")
    {
        // The dot test looks at the whole line, key included. The file's weak flag picks the weak
        // or the plain pair of lists.
        const bool dotted = line.find('.') != std::string::npos;
        auto& list =
            files_[fileIndex].weak ? (dotted ? weakSfrDotted_ : weakSfr_) : (dotted ? sfrDotted_ : sfr_);
        list.push_back({fileIndex, value});
        return;
    }
    if (section == "SfrGroupInfo" && key == "group")
    {
        groups_.push_back({fileIndex, value});
        return;
    }
    if (section == "SfrReset" && KeyIs(key, "Reset", 5, 8))
    {
        // The first reset line read, in whatever file, decides for every later reset line whether
        // its value carries names.
        if (resetNames_ < 0)
            resetNames_ = DdfResetLinesHaveNames(value) ? 1 : 0;
        resets_.push_back(ParseDdfResetValue(value, resetNames_ == 1));
        return;
    }
    // Once a SfrInclude File value is stored, no later line of that section is stored. A differing
    // value is reported together with both files' names.
    if (section == "SfrInclude")
    {
        const auto stored = values_.find({"SfrInclude", "File"});
        if (stored != values_.end())
        {
            if (value != stored->second.value && report)
                ReportDdfWarning(DdfText::kSecondSfrInclude, stored->second.value,
                                 FileNameAt(stored->second.fileIndex), value, files_[fileIndex].name);
            return;
        }
    }
    // emplace keeps the first value for a section and key pair. A repeat later in the same file or
    // in another file is dropped silently.
    values_.emplace(std::make_pair(section, key), DdfValueEntry{fileIndex, value});
}

void DbuDdfHandler::ReadSfrInclude(bool report)
{
    if (files_.empty())
        return;
    const auto stored = values_.find({"SfrInclude", "File"});
    if (stored != values_.end())
    {
        const int32_t givingIndex = stored->second.fileIndex;
        // The register file resolves against the file that gave the SfrInclude value. hasSfrFile_
        // is set even when that file cannot be opened.
        sfrFileName_ = ResolveIncludePath(FileNameAt(givingIndex), WithForwardSlashes(stored->second.value));
        hasSfrFile_ = true;
        if (CheckFile(report, givingIndex, sfrFileName_))
            AddAndParse(report, givingIndex, sfrFileName_, false);
        return;
    }
    // Without SfrInclude, the first file in the table serves as its own register file when it
    // defines registers.
    if (AnySfrs(files_[0].name))
    {
        sfrFileName_ = files_[0].name;
        hasSfrFile_ = true;
    }
}

std::string DbuDdfHandler::ResolveIncludePath(const std::string& currentFile, const std::string& name) const
{
    // A name that starts with '$' is returned after expansion, without joining the including
    // file's directory. An installed expander is used instead of UxExpandSingleArgVars.
    if (name.starts_with("$"))
    {
        std::string expanded = name;
        if (expander_)
        {
            expander_(expanded);
        }
        else
        {
            // The host's argument variables ("$PROJ_DIR$" and the like); an unknown one is
            // left as it stands and reported as a file that cannot be opened.
            std::string error;
            UxExpandSingleArgVars(expanded, true, error);
        }
        return expanded;
    }
    // An absolute name passes unchanged. A relative one joins the including file's directory, so
    // "sub/x.sfr" from "/d/chip.ddf" becomes "/d/sub/x.sfr". On error the name is returned as
    // given.
    const std::filesystem::path path(name);
    if (path.is_absolute())
        return name;
    std::error_code error;
    const std::filesystem::path joined =
        std::filesystem::absolute(std::filesystem::path(currentFile).parent_path() / path, error);
    return error ? name : joined.string();
}

// Out-of-range indexes, including the -1 used for the device file itself, give an empty name.
std::string DbuDdfHandler::FileNameAt(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= files_.size())
        return std::string();
    return files_[index].name;
}

bool DbuDdfHandler::AnySfrs(const std::string& fileName) const
{
    if (SvdIsSvdFileName(fileName))
        return true;
    DdfLineReader reader(fileName, utf8_);
    if (!reader.IsOpen())
        return false;
    std::string line;
    DdfLineReader::Result result;
    while ((result = reader.ReadLine(line)) != DdfLineReader::Result::End)
        if (result == DdfLineReader::Result::Line && line == "[Sfr]")
            break;
    if (result == DdfLineReader::Result::End)
        return false;
    while ((result = reader.ReadLine(line)) != DdfLineReader::Result::End)
    {
        // Lines the reader does not return as valid lines, and comment lines, are skipped. An
        // empty line counts as the first line and gives false.
        if (result != DdfLineReader::Result::Line || (!line.empty() && line[0] == ';'))
            continue;
        return line.starts_with("sfr");
    }
    return false;
}

bool DbuDdfHandler::HasFiles() const
{
    return !files_.empty();
}
bool DbuDdfHandler::IsDeviceFileGiven() const
{
    return given_;
}
bool DbuDdfHandler::IsDeviceFileFound() const
{
    return found_;
}
std::string DbuDdfHandler::DeviceFileName() const
{
    return deviceFileName_;
}
bool DbuDdfHandler::HasSfrFile() const
{
    return hasSfrFile_;
}
std::string DbuDdfHandler::SfrFileName() const
{
    return sfrFileName_;
}
void DbuDdfHandler::SetUtf8(bool on)
{
    utf8_ = on;
}
bool DbuDdfHandler::IsUtf8() const
{
    return utf8_;
}
void DbuDdfHandler::SetMemorySection(const std::string& section)
{
    memorySection_ = section;
}
void DbuDdfHandler::SetInterruptSection(const std::string& section)
{
    interruptSection_ = section;
}
void DbuDdfHandler::SetArgVarExpander(DbuDdfArgVarExpander expander)
{
    expander_ = expander;
}

bool DbuDdfHandler::Lookup(const std::string& section, const std::string& key, std::string& value,
                           int32_t& fileIndex) const
{
    const auto found = values_.find({section, key});
    if (found == values_.end())
        return false;
    value = found->second.value;
    fileIndex = found->second.fileIndex;
    return true;
}

bool DbuDdfHandler::GetSfr(uint32_t index, const std::string*& text, int32_t& fileIndex) const
{
    return GetLinePointer(sfr_, index, text, fileIndex);
}

bool DbuDdfHandler::GetSfrDotted(uint32_t index, const std::string*& text, int32_t& fileIndex) const
{
    return GetLinePointer(sfrDotted_, index, text, fileIndex);
}

bool DbuDdfHandler::GetWeakSfr(uint32_t index, std::string& text, int32_t& fileIndex) const
{
    return GetLine(weakSfr_, index, text, fileIndex);
}

bool DbuDdfHandler::GetWeakSfrDotted(uint32_t index, std::string& text, int32_t& fileIndex) const
{
    return GetLine(weakSfrDotted_, index, text, fileIndex);
}

bool DbuDdfHandler::GetGroup(uint32_t index, std::string& text, int32_t& fileIndex) const
{
    return GetLine(groups_, index, text, fileIndex);
}

bool DbuDdfHandler::GetReset(uint32_t index, DdfResetRecord& record) const
{
    // The mask drops the high bits, so index 0x10002 reads entry 2.
    index &= 0xFFFF;
    if (index >= resets_.size())
        return false;
    record = resets_[index];
    return true;
}

bool DbuDdfHandler::GetInterrupt(uint32_t index, std::string& text, int32_t& fileIndex) const
{
    return GetLine(interrupts_, index & 0xFFFF, text, fileIndex);
}

bool DbuDdfHandler::GetMemoryRange(uint32_t index, DdfMemoryRange& range, int32_t& fileIndex) const
{
    if (index >= memory_.size())
        return false;
    range = memory_[index].range;
    fileIndex = memory_[index].fileIndex;
    return true;
}

// Gives the raw value text of the same entry whose parsed range GetMemoryRange returns.
bool DbuDdfHandler::GetMemoryLine(uint32_t index, std::string& text, int32_t& fileIndex) const
{
    if (index >= memory_.size())
        return false;
    text = memory_[index].value;
    fileIndex = memory_[index].fileIndex;
    return true;
}

bool DbuDdfHandler::GetProtectRange(uint32_t index, DdfProtectRange& range, int32_t& fileIndex) const
{
    if (index >= protect_.size())
        return false;
    range = protect_[index].range;
    fileIndex = protect_[index].fileIndex;
    return true;
}

bool DbuDdfHandler::GetProtectLine(uint32_t index, std::string& text, int32_t& fileIndex) const
{
    if (index >= protect_.size())
        return false;
    text = protect_[index].value;
    fileIndex = protect_[index].fileIndex;
    return true;
}

bool DbuDdfHandler::GetFileName(uint32_t index, std::string& name) const
{
    if (index >= files_.size())
        return false;
    name = files_[index].name;
    return true;
}

uint32_t DbuDdfHandler::GetFileNames(uint32_t capacity, std::string* names) const
{
    // All or nothing: names is written only when it can take every file, and 0 is also returned
    // for an empty table.
    if (capacity < files_.size())
        return 0;
    for (size_t i = 0; i < files_.size(); ++i)
        names[i] = files_[i].name;
    return static_cast<uint32_t>(files_.size());
}

bool DbuDdfHandler::ReportIfNotFound() const
{
    // True when no name was configured or the configured file was found. Only a file that was
    // configured but is missing gives a warning.
    if (!given_ || found_)
        return true;
    ReportWarning((ResFormat(DdfText::kDeviceFileNotOpened) % deviceFileName_).Str() + " " +
                  LoadStr(DdfText::kNotFoundSuffix));
    return false;
}
