#pragma once
// The download's image: written to the target and verified from the image buffer.
#include <cstdint>

// The image is written and compared in runs inside one window of this size.
constexpr uint32_t kImageWindow = 0x4000;
// A download's verification reports this many mismatches and one more one by one; the next
// is summed up in one warning and the rest are not reported.
constexpr int32_t kVerifyMismatchesReported = 200;

void WriteDownloadImage();
void VerifyDownloadImage();
// Compares the target's bytes with the expected ones; every difference is a warning, up to the
// limit of the download. Answers 0.
int16_t VerifyImageRange(uint32_t count, uint32_t address, const uint8_t* expected);
