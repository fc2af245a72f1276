#pragma once
// The system's colours and metrics the driver's windows paint with, as a default desktop theme
// gives them.
#include <cstdint>

constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;

constexpr int SM_CXVSCROLL = 2;

// A COLORREF (0x00BBGGRR); black for an index the system does not know.
uint32_t GetSysColor(int index);
// 0 for an index the system does not know.
int GetSystemMetrics(int index);
