#pragma once
// The test firmware as an independent reader sees it: arm-none-eabi-objdump's listing of the
// program file, for whole-session tests to check what the windows show against.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <string>

// The program file as arm-none-eabi-objdump reads it: each instruction's encoding (halfwords in
// the order the listing writes them) and mnemonic, and where each function starts.
struct Disassembly
{
    struct Instruction
    {
        std::string encoding;
        std::string mnemonic;
    };
    std::map<uint32_t, Instruction> instructions;
    std::map<uint32_t, std::string> functions;
};

inline Disassembly Disassemble(const std::string& elf)
{
    Disassembly disassembly;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("arm-none-eabi-objdump -d " + elf).c_str(), "r"),
                                               pclose);
    if (!pipe)
        return disassembly;
    const std::regex function(R"(^([0-9a-f]{8}) <([A-Za-z_][A-Za-z0-9_]*)>:$)");
    const std::regex instruction(R"(^\s*([0-9a-f]+):\s+([0-9a-f]{4}(?: [0-9a-f]{4})?)\s+(\S+))");
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe.get()))
    {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        std::smatch match;
        if (std::regex_search(line, match, function))
            disassembly.functions[static_cast<uint32_t>(std::stoul(match[1], nullptr, 16))] = match[2];
        else if (std::regex_search(line, match, instruction))
        {
            std::string encoding = match[2];
            encoding.erase(std::remove(encoding.begin(), encoding.end(), ' '), encoding.end());
            for (char& c : encoding)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            disassembly.instructions[static_cast<uint32_t>(std::stoul(match[1], nullptr, 16))] = {encoding,
                                                                                                  match[3]};
        }
    }
    return disassembly;
}

// The address of a function's first `bx` (its return); 0 when the listing has none.
inline uint32_t FirstReturnOf(const Disassembly& program, const std::string& name)
{
    for (const auto& [address, function] : program.functions)
        if (function == name)
            for (auto at = program.instructions.find(address); at != program.instructions.end(); ++at)
                if (at->second.mnemonic == "bx")
                    return at->first;
    return 0;
}
