#pragma once
// The flash loader's public face: it loads a board file, turns an application into the images
// of the board's passes and programs them, pass by pass, by running the pass's flash loader in
// target RAM. Errors go to the caller's message callback; every operation answers a status, 0
// for success. Everything runs on the caller's thread and ends within the call.
#include "flash/FlashDevice.h"
#include "flash/FlashLowLevel.h"
#include "kernelapi/DkValue.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DkFlashLoaderManager
{
public:
    using Callback = std::function<void(const std::string&)>;

    class PostInitHandler
    {
    public:
        // True lets the pass go on after the loader's init.
        virtual bool OnPostInit(const FlashPassLayout& layout) = 0;

    protected:
        ~PostInitHandler() = default;
    };

    // Over the debugger kernel.
    DkFlashLoaderManager(Callback callback, bool quiet);
    // Over the caller's interface (external mode: the loader's image is written through it).
    DkFlashLoaderManager(Callback callback, DkFlash::LowLevelInterface& interface, uint32_t context);
    ~DkFlashLoaderManager();
    DkFlashLoaderManager(const DkFlashLoaderManager&) = delete;
    DkFlashLoaderManager& operator=(const DkFlashLoaderManager&) = delete;

    bool LoadBoardFile(const std::string& path);
    int GetPassCount() const;
    void SetPasses(const std::vector<FlashPass>& passes);
    int GetPassTable(std::vector<std::vector<std::string>>& rows) const;

    int16_t Convert(const std::vector<std::string>& files);
    int16_t Convert(const std::string& file) { return Convert(std::vector<std::string>{file}); }
    int16_t Download(const std::vector<std::string>& files);
    int16_t Download(const std::string& file) { return Download(std::vector<std::string>{file}); }
    int16_t RunPass(int index, PostInitHandler* handler);
    int16_t TryPass(int index, FlashPassLayout& layout);
    int16_t ErasePass(int index);
    int16_t EraseSelected(const std::bitset<32>& passes);
    int16_t EraseAll();
    int16_t BlankCheck(int index, uint8_t filler);
    int16_t VerifyImage(const std::string& path);
    // The planner's self test (the sweep, then `count` random devices of `count` plans each),
    // written to trace file 42 in the project folder: 0 when every plan passed.
    static int16_t SelfTest(int count);

    // For each pass, reads its loader's device file; a fragment-style pass whose layout is not
    // known yet takes the device's. Answers the number of layouts. Errors are thrown
    // (`DkFlash::Error`).
    int GetFlashInfo(std::vector<FlashPassLayout>& layouts, std::vector<FlashPass>& passes,
                     std::vector<FlashDevice>& devices);

    // Sets a loader variable to an address: a pointer through "(char*)0x...", anything else as
    // a 64-bit number. True when the kernel took the assignment.
    static bool SetVariableToAddress(const DkValue& variable, uint64_t address);
    // The variable as an address, or else as a number; false when it is neither.
    static bool GetVariableAddress(const DkValue& variable, uint64_t& address);

    // CRC-16 of the loader's checksum calls: polynomial 0x1021, starting from 0, unreflected.
    static uint16_t Crc16(const uint8_t* bytes, size_t size);

    class Impl;

private:
    // `ErasePass` for each pass `chosen` names, in increasing index, up to the first that fails;
    // when none did, the log says so.
    int16_t ErasePasses(const std::function<bool(int)>& chosen);

    std::unique_ptr<Impl> impl_;
};

// Writes a loader's arguments, one a line of `text` (blanks and tabs around each trimmed, empty
// lines dropped), into the loader in the kernel's current context. 0, or the error's code after
// the callback (when given) received its text.
int16_t StuffArguments(const std::string& text, const std::string& loaderName,
                       const DkFlashLoaderManager::Callback& callback);
