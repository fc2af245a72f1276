// Decoding speed of a 2 MB Thumb image, side by side with the reference disassembler's
// iterator (no detail) in the same run.
#include "disasm/TdARMDisassemblerUtil.h"
#include "disasm/TdDecoder.h"
#include "disasm/TdDisasmServices.h"

#include <benchmark/benchmark.h>
#include <capstone/capstone.h>

#include <cstring>
#include <vector>

namespace
{

// 2 MiB, which is 2,097,152 bytes.
constexpr uint32_t kImageBytes = 2 * 1024 * 1024;
// The image's address in target memory. Reads subtract it to find their offset into the image.
constexpr uint32_t kImageBase = 0x08000000;

// A deterministic Thumb image: mostly 16-bit instructions with a share of BL pairs, as a
// compiled Thumb program would have.
const std::vector<uint8_t>& Image()
{
    static const std::vector<uint8_t> image = []
    {
        std::vector<uint8_t> bytes(kImageBytes);
        // A fixed seed, so every run decodes the same image.
        uint64_t state = 0x5EED;
        // A 64-bit xorshift step with shifts 13, 7 and 17. It yields the low 32 bits of the state.
        const auto next = [&state]
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return static_cast<uint32_t>(state);
        };
        // The loop stops while four bytes still fit, so a BL pair never runs past the end. The
        // last halfword may be left at zero.
        for (uint32_t offset = 0; offset + 4 <= kImageBytes;)
        {
            const uint32_t r = next();
            uint16_t halfword = static_cast<uint16_t>(r);
            // The upper half of r decides, independently of the halfword drawn from its lower
            // half, so about one draw in ten becomes a pair.
            if ((r >> 16) % 10 == 0) // a BL pair
            {
                // A BL is encoded as two halfwords: 11110 plus 11 offset bits, then 11111 plus 11
                // more offset bits.
                const uint16_t prefix = static_cast<uint16_t>(0xF000 | (r & 0x7FF));
                const uint16_t suffix = static_cast<uint16_t>(0xF800 | ((r >> 11) & 0x7FF));
                std::memcpy(&bytes[offset], &prefix, 2);
                std::memcpy(&bytes[offset + 2], &suffix, 2);
                offset += 4;
                continue;
            }
            // A halfword whose top three bits are 111 and whose bits 12:11 are not 00 starts a
            // 32-bit instruction. Clearing bit 13 turns 111 into 110; for example, 0xE800 becomes
            // 0xC800.
            if ((halfword & 0xE000) == 0xE000 && (halfword & 0x1800) != 0)
                halfword &= 0xDFFF; // keep other halfwords 16-bit
            std::memcpy(&bytes[offset], &halfword, 2);
            offset += 2;
        }
        return bytes;
    }();
    return image;
}

// The image as target memory behind the services interface.
class ImageServices final : public TdDisasmServices
{
public:
    void ReportInternalError(const char*, int, const char*, const char*, unsigned long,
                             unsigned long) override
    {
    }
    uint32_t CoreFlags() const override { return 0x1F; }
    bool DataBigEndian() const override { return false; }
    bool InstructionBigEndian() const override { return false; }
    bool IsExceptionEntryLocation(const DkLocation&) override { return false; }
    TdMemoryHandle CurrentMemoryHandle() override { return 1; }
    int16_t ReadMemoryBlock(TdMemoryHandle, const DkLocation& where, uint32_t count, uint8_t* buffer) override
    {
        // Offsets are relative to kImageBase. A read that would pass the end of the image fails
        // with -1.
        const uint64_t offset = where.address - kImageBase;
        if (offset + count > Image().size())
            return -1;
        std::memcpy(buffer, Image().data() + offset, count);
        return 0;
    }
    int16_t ReadMemory(TdMemoryHandle, const DkLocation&, uint32_t, uint8_t*) override { return -1; }
    int GetInstructionClass(const DkLocation&) override { return 2; }
    std::vector<TdSymbolInfo> GetSymbolsAtLocation(const DkLocation&) override { return {}; }
    bool FindRegisterLocation(const std::string&, DkLocation&) override { return false; }
};

// One services object is shared by the benchmarks; two of them install it before they run.
ImageServices services;

void DecoderOnImage(benchmark::State& state)
{
    SetDisasmServices(&services);
    const std::vector<uint8_t>& image = Image();
    uint64_t instructions = 0;
    for (auto _ : state)
    {
        TdFetchedInstruction fetched;
        TdDecodedInstruction decoded;
        // Per instruction, the first halfword is classified, then decoded.
        for (uint32_t offset = 0; offset + 4 <= image.size();)
        {
            const auto first = static_cast<uint16_t>(image[offset] | image[offset + 1] << 8);
            ThumbInstrClassify(fetched, first, kImageBase + offset);
            decode_instruction_P01(1, fetched, decoded);
            benchmark::DoNotOptimize(decoded.kind);
            // The step follows the classifier's own verdict: 4 for Thumb32, otherwise 2.
            offset += fetched.encoding == TdEncoding::Thumb32 ? 4 : 2;
            ++instructions;
        }
    }
    // The count accumulates over all iterations, and kIsRate divides it by the elapsed time, which
    // gives instructions per second.
    state.counters["instr/s"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void ContextOnImage(benchmark::State& state)
{
    SetDisasmServices(&services);
    const std::vector<uint8_t>& image = Image();
    TdARMDisassemblerUtil context;
    uint64_t instructions = 0;
    for (auto _ : state)
    {
        // Called once per pass, before the pass walks the image.
        context.InvalidateMemoryCache();
        TdDecodedInstruction decoded;
        uint8_t raw[4];
        for (uint32_t offset = 0; offset + 4 <= image.size();)
        {
            context.DecodeInstructionAt(kImageBase + offset, 1, raw, decoded);
            const auto first = static_cast<uint16_t>(image[offset] | image[offset + 1] << 8);
            // The step is computed from the image bytes, by the same 32-bit rule the image was
            // built with, not from what the context decoded.
            offset += ((first & 0xE000) == 0xE000 && (first & 0x1800) != 0) ? 4 : 2;
            ++instructions;
        }
    }
    state.counters["instr/s"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void ReferenceOnImage(benchmark::State& state)
{
    csh handle = 0;
    if (cs_open(CS_ARCH_ARM, CS_MODE_THUMB, &handle) != CS_ERR_OK)
    {
        state.SkipWithError("reference disassembler unavailable");
        return;
    }
    cs_option(handle, CS_OPT_DETAIL, CS_OPT_OFF);
    cs_option(handle, CS_OPT_SKIPDATA, CS_OPT_ON); // step over what it cannot decode
    // One instruction buffer, which every iteration of cs_disasm_iter reuses.
    cs_insn* insn = cs_malloc(handle);
    const std::vector<uint8_t>& image = Image();
    uint64_t instructions = 0;
    for (auto _ : state)
    {
        const uint8_t* code = image.data();
        size_t size = image.size();
        uint64_t address = kImageBase;
        // cs_disasm_iter advances code, size and address itself. Each instruction it yields is
        // counted, including the pseudo-instructions that skip-data makes.
        while (cs_disasm_iter(handle, &code, &size, &address, insn))
            ++instructions;
    }
    state.counters["instr/s"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
    // Freed after the loop, once the counter is set.
    cs_free(insn, 1);
    cs_close(&handle);
}

} // namespace

// All three benchmarks report in milliseconds and share the same image.
BENCHMARK(DecoderOnImage)->Unit(benchmark::kMillisecond);
BENCHMARK(ContextOnImage)->Unit(benchmark::kMillisecond);
BENCHMARK(ReferenceOnImage)->Unit(benchmark::kMillisecond);
