/* Padding that makes the test firmware as large as the image a benchmark programs. */
#include <stdint.h>

__attribute__((used)) const uint8_t g_flashPad[ZEL_PAD_BYTES] = {1, 2, 3, 4};
