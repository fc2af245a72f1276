/*
 * Implements the unavailable driver's failing operations. Each one shows a single formatted "not
 * available" message that names the operation, and first zeroes any count or capability output the
 * caller passed. Most answer -1, but the reads that return a count answer 0, and Connect throws
 * the same text instead of returning.
 */
#include "driver/TdUnavailableProbeDriver.h"

#include "driver/TdDriverTexts.h"
#include "driver/TdOptionList.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

TdUnavailableProbeDriver::TdUnavailableProbeDriver(std::string optionPrefix)
    : optionPrefix_(std::move(optionPrefix))
{
}

int16_t TdUnavailableProbeDriver::Fail(const char* operation) const
{
    // Every failure goes through here: the operation's name is formatted into the resource text,
    // the text is shown, and the answer is -1.
    ShowErrorMessage((ResFormat(TdText::ProbeOperationNotAvailable) % operation).Str().c_str());
    return -1;
}

int16_t TdUnavailableProbeDriver::ParseOptions(int argc, const char* const* argv)
{
    // Options of other parts are not the probe's to judge; the probe's own ones cannot be
    // honoured yet, and silently dropping them would hide that.
    const TdOptionList options(argc, argv);
    // Only a group whose first word starts with the prefix is refused, and the first such group
    // ends the scan. With "--stlink_", a group led by "--stlink_speed" fails as "ParseOptions
    // --stlink_speed" and answers -1.
    for (const TdOptionGroup& group : options.Groups())
        if (!group.empty() && group.front().compare(0, optionPrefix_.size(), optionPrefix_) == 0)
            return Fail(("ParseOptions " + group.front()).c_str());
    return 0;
}

int16_t TdUnavailableProbeDriver::Connect()
{
    ThrowError((ResFormat(TdText::ProbeOperationNotAvailable) % "Connect").Str());
}

int32_t TdUnavailableProbeDriver::ReadTrace(void*, uint32_t, uint32_t* count)
{
    // The count is cleared before the message, so a caller that ignores the -1 still reads no
    // data.
    if (count)
        *count = 0;
    return Fail("ReadTrace");
}

int32_t TdUnavailableProbeDriver::ReadRawTrace(uint8_t*, uint32_t)
{
    // Shows the failure but answers 0 rather than Fail's -1.
    Fail("ReadRawTrace");
    return 0;
}

int32_t TdUnavailableProbeDriver::GetResetStyles(uint32_t, TdResetStyleRecord*)
{
    Fail("GetResetStyles");
    return 0;
}

int16_t TdUnavailableProbeDriver::ReadSwo(uint8_t*, uint32_t* count)
{
    if (count)
        *count = 0;
    return Fail("ReadSwo");
}

void TdUnavailableProbeDriver::GetPowerSamplingCaps(uint32_t* rate, uint32_t* v1, uint32_t* v2, uint32_t* v3,
                                                    uint32_t* v4)
{
    for (uint32_t* value : {rate, v1, v2, v3, v4})
        if (value)
            *value = 0;
    Fail("GetPowerSamplingCaps");
}

void TdUnavailableProbeDriver::ReadPowerSamples(void*, uint32_t* count)
{
    if (count)
        *count = 0;
    Fail("ReadPowerSamples");
}
