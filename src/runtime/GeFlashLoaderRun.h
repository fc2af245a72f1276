#pragma once
// Whether a flash loader runs on the target. The flash loader marks each of its runs for as long
// as it lasts; the driver core asks when a run begins, so that what such a run does to the
// target's memory is never taken for the program's doing. Marks may come from any thread.
class GeFlashLoaderRunMark
{
public:
    GeFlashLoaderRunMark();
    ~GeFlashLoaderRunMark();
    GeFlashLoaderRunMark(const GeFlashLoaderRunMark&) = delete;
    GeFlashLoaderRunMark& operator=(const GeFlashLoaderRunMark&) = delete;
};

bool GeFlashLoaderRunning();
