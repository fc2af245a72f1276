#pragma once
// The flash loader's texts: ids of the language module's texts, and the form of the numbers
// they show.
#include <cstdint>
#include <cstdio>
#include <string>

namespace DkFlashText
{
// Board, device and dictionary files.
constexpr uint32_t kArgVarsNotExpanded = 21595;  // text
constexpr uint32_t kXmlNotLoaded = 21653;        // path
constexpr uint32_t kWrongRoot = 21594;           // path
constexpr uint32_t kItemMissing = 21644;         // item, path
constexpr uint32_t kXmlLoader = 21645;           // loader
constexpr uint32_t kBadValue = 21646;            // value, item, path
constexpr uint32_t kDuplicateKey = 21647;        // key, file
constexpr uint32_t kDictPathNotExpanded = 21648; // path, file
constexpr uint32_t kDictEntryIncomplete = 21649; // file
constexpr uint32_t kPassesShareBlock = 21687;    // pass, pass, board, first, last
constexpr uint32_t kBadValueBecause = 21693;     // value, item, path, cause
constexpr uint32_t kPastAddressSpace = 21694;    // address where the item begins
constexpr uint32_t kTooManyBlocks = 21695;       // most blocks
// Planning.
constexpr uint32_t kNoBlockAt = 21609;       // address
constexpr uint32_t kGapAt = 21650;           // address
constexpr uint32_t kBufferBelowPage = 21592; // buffer size, page size
// Simple-code files: the prefix, then the message of the code.
constexpr uint32_t kSimpleCodePrefix = 21613;
constexpr uint32_t kSimpleCodeGeneral = 21614;
constexpr uint32_t kSimpleCodeBadTag = 21615; // path
constexpr uint32_t kSimpleCodeBadMagic = 21616;
constexpr uint32_t kSimpleCodeChecksum = 21617;    // path
constexpr uint32_t kSimpleCodeEndOfFile = 21618;   // path
constexpr uint32_t kSimpleCodeNotOpened = 21619;   // path
constexpr uint32_t kSimpleCodeWriteFailed = 21620; // path
constexpr uint32_t kSimpleCodeUnknown = 21621;
constexpr uint32_t kOverlap = 21672; // address, end
// The loader run.
constexpr uint32_t kProgressTitle = 21607;
constexpr uint32_t kMacroNotLoaded = 21547;  // file
constexpr uint32_t kLoaderNotLoaded = 21562; // path
constexpr uint32_t kArgumentError = 21576;   // loader, text
constexpr uint32_t kArgcNotParsed = 21577;
constexpr uint32_t kArgcNotEvaluated = 21578;
constexpr uint32_t kArgvMissing = 21579;
constexpr uint32_t kArgvNotArrays = 21580;
constexpr uint32_t kArgvTooShort = 21581;    // argument count
constexpr uint32_t kArgvBufTooShort = 21582; // bytes of the arguments
constexpr uint32_t kArgvBufNowhere = 21583;
constexpr uint32_t kArgvNotStuffed = 21584;
constexpr uint32_t kArgvNotSet = 21585;
constexpr uint32_t kArgcNotSet = 21586;
constexpr uint32_t kAborted = 21588;             //
constexpr uint32_t kStandaloneFailed = 21589;    // exit code
constexpr uint32_t kSetupMacroFailed = 21590;    // name
constexpr uint32_t kParamsNotWritten = 21593;    // operation or address
constexpr uint32_t kSymbolMissing = 21596;       // name
constexpr uint32_t kChecksumMismatch = 21597;    // first, last address
constexpr uint32_t kUnknownOverrideKey = 21605;  // key
constexpr uint32_t kLoaderFailed = 21608;        //
constexpr uint32_t kNoRecordsStandalone = 21639; // range start, end
constexpr uint32_t kLoaderTakesNoArguments = 21640;
constexpr uint32_t kBufferNotWritten = 21641;
constexpr uint32_t kBadLayoutItem = 21642;        // item
constexpr uint32_t kBadLayoutItemBecause = 21696; // item, cause
constexpr uint32_t kParamsNotRead = 21643;        //
constexpr uint32_t kInterfaceFailure = 21662;     //
constexpr uint32_t kRamNotRestored = 21670;
constexpr uint32_t kRamNotSaved = 21671;
constexpr uint32_t kRelocationWraps = 21673; // address, size, delta
constexpr uint32_t kBufferTextUnread = 21674;
constexpr uint32_t kLoaderNoAnswer = 21675; // seconds
constexpr uint32_t kPageSizeZero = 21678;
constexpr uint32_t kInterruptsNotMasked = 21679;
constexpr uint32_t kLoaderNotStopped = 21680;       // seconds
constexpr uint32_t kHostWorkOverdue = 21692;        // seconds
constexpr uint32_t kOverrideCycle = 21689;          // devices and keys met
constexpr uint32_t kLoaderProgramNotLoaded = 21690; // program, device file
constexpr uint32_t kLoaderProgramMissing = 21691;   // program, device file
constexpr uint32_t kBlockProgrammedBefore = 21688;  // pass, first, last, earlier pass
// The manager and image preparation.
constexpr uint32_t kPlacementPrefix = 21612;
constexpr uint32_t kNotPlaced = 21623;      // count, size, range text
constexpr uint32_t kNotPlacedParts = 21686; // count, size, range text, range texts of the parts
constexpr uint32_t kPlacementFailed = 21624;
constexpr uint32_t kNotConverted = 21634; // file
constexpr uint32_t kPassWithoutRange = 21635;
constexpr uint32_t kDownloaded = 21636; // application
constexpr uint32_t kErased = 21637;
constexpr uint32_t kStandaloneCannotErase = 21638; // loader
constexpr uint32_t kUnknownSegmentKind = 21651;    // name, start, end
constexpr uint32_t kPlacedTwice = 21652;           // range text
constexpr uint32_t kNothingPlaced = 21681;         // range texts, pass count
constexpr uint32_t kMoreRecords = 21682;           // count
constexpr uint32_t kEmptyApplication = 21683;
constexpr uint32_t kKindsOverlap = 21684;      // range text, range text
constexpr uint32_t kDownloadTimes = 21685;     // seconds, seconds on target
constexpr uint32_t kUnknownPassKind = 21676;   // kind
constexpr uint32_t kNoTemporaryFolder = 21677; // reason
} // namespace DkFlashText

// An address or size as the messages show it: upper-case hexadecimal digits, no prefix, at least
// `digits` of them.
inline std::string FlashHex(uint64_t value, int digits = 0)
{
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}
