// Loading a large SVD file into the device model, against the bare XML parse of the same
// file: the counters load_to_parse and build_to_parse give the model's cost as a ratio.
#include "devicedesc/SvdDevice.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

// Freed memory stays with the process: on virtual machines the page faults of memory handed
// back and taken again cost more than the parsing itself and would swamp both figures.
const bool keepHeap = []
{
    // Both settings are set to 1 GiB (1 << 30): allocations below that size come from the heap
    // rather than their own mapping, and the heap's top is handed back to the system only once
    // that much of it is free.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // The value only exists so that the lambda runs during static initialisation, before any
    // benchmark starts.
    return true;
}();

// A device in the shape of a large real part: many peripherals of many registers with a
// handful of fields each, some register arrays, clusters and derived peripherals.
std::string GenerateSvd()
{
    // The text grows by appending, one formatted element at a time, to a single string that is
    // returned whole.
    std::string svd =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<device schemaVersion=\"1.3\">\n"
        "  <name>BENCH</name>\n  <cpu><name>CM7</name></cpu>\n  <addressUnitBits>8</addressUnitBits>\n"
        "  <width>32</width>\n  <size>32</size>\n  <resetValue>0</resetValue>\n  <peripherals>\n";
    char line[512];
    // Every eighth peripheral (7, 15, …, 95) is derived from the one before it, so 12 of the 100
    // are derived and 88 are full. Each full one gets its own base address, for example p = 3
    // gives 0x40003000.
    for (int p = 0; p < 100; ++p)
    {
        if (p % 8 == 7)
        {
            std::snprintf(
                line, sizeof line,
                "    <peripheral derivedFrom=\"PER%d\">\n      <name>PER%d</name>\n"
                "      <baseAddress>0x%08X</baseAddress>\n"
                "      <interrupt><name>PER%d_IRQ</name><value>%d</value></interrupt>\n    </peripheral>\n",
                p - 1, p, 0x40000000 + p * 0x1000, p, p);
            svd += line;
            continue;
        }
        std::snprintf(
            line, sizeof line,
            "    <peripheral>\n      <name>PER%d</name>\n      <description>Peripheral %d</description>\n"
            "      <baseAddress>0x%08X</baseAddress>\n"
            "      <interrupt><name>PER%d_IRQ</name><value>%d</value></interrupt>\n      <registers>\n",
            p, p, 0x40000000 + p * 0x1000, p, p);
        svd += line;
        // There are 48 registers, each four bytes after the last, and each has eight 4-bit fields
        // at offsets 0, 4, …, 28, which cover all 32 bits.
        for (int r = 0; r < 48; ++r)
        {
            std::snprintf(
                line, sizeof line,
                "        <register>\n          <name>REG%d</name>\n"
                "          <description>Register %d of peripheral %d</description>\n"
                "          <addressOffset>0x%X</addressOffset>\n          <access>read-write</access>\n"
                "          <resetValue>0x00000000</resetValue>\n          <fields>\n",
                r, r, p, r * 4);
            svd += line;
            for (int f = 0; f < 8; ++f)
            {
                std::snprintf(
                    line, sizeof line,
                    "            <field>\n              <name>F%d</name>\n"
                    "              <description>Field %d of register %d</description>\n"
                    "              <bitOffset>%d</bitOffset>\n              <bitWidth>4</bitWidth>\n"
                    "            </field>\n",
                    f, f, r, f * 4);
                svd += line;
            }
            svd += "          </fields>\n        </register>\n";
        }
        // This string is appended as it is, not formatted. In SVD, %s is the placeholder for the
        // index of an array element, so this adds a 16-element register array and a 4-element
        // cluster of two registers.
        svd += "        <register><name>ARR%s</name><description>Array element %s</description><dim>16</dim>"
               "<dimIncrement>4</dimIncrement><addressOffset>0x400</addressOffset></register>\n"
               "        <cluster><name>CH%s</name><dim>4</dim><dimIncrement>0x20</dimIncrement>"
               "<addressOffset>0x800</addressOffset>\n"
               "          <register><name>CFG</name><description>Channel %s configuration</description>"
               "<addressOffset>0</addressOffset></register>\n"
               "          <register><name>CNT</name><addressOffset>4</addressOffset></register>\n"
               "        </cluster>\n      </registers>\n    </peripheral>\n";
    }
    svd += "  </peripherals>\n</device>\n";
    return svd;
}

const std::string& SvdFile()
{
    // The file is written once, on the first call; every later call returns the same path.
    static const std::string path = []
    {
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / "bench_devicedesc_large.svd";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before anyone can read the file.
        std::ofstream(file, std::ios::binary) << GenerateSvd();
        return file.string();
    }();
    return path;
}

double Seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

double BareParseSeconds()
{
    // Best of two parses: each one includes reading the file, and the faster of the two is kept.
    double best = 1e9;
    for (int i = 0; i < 2; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        pugi::xml_document document;
        benchmark::DoNotOptimize(document.load_file(SvdFile().c_str()));
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
    }
    return best;
}

void BM_BarePugixmlParse(benchmark::State& state)
{
    // The file is generated here, before the timed loop, so the first iteration does not pay for
    // writing it.
    SvdFile();
    for (auto _ : state)
    {
        pugi::xml_document document;
        benchmark::DoNotOptimize(document.load_file(SvdFile().c_str()));
    }
    // The file size in bytes, divided by 10^6.
    state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(SvdFile())) / 1e6;
}
BENCHMARK(BM_BarePugixmlParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SvdDeviceLoad(benchmark::State& state)
{
    // The bare parse is timed between the loads, so that both see the same machine.
    double parse = BareParseSeconds();
    double best = 1e9;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        // Only the load is timed. The fastest load over all iterations is kept as `best`.
        benchmark::DoNotOptimize(GetDeviceDescription().Load(SvdFile()));
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
        // The bare parses between the loads run with timing paused, so they stay out of the
        // benchmark's own time. `parse` keeps the fastest of all of them.
        state.PauseTiming();
        parse = std::min(parse, BareParseSeconds());
        state.ResumeTiming();
    }
    const SvdDevice& device = GetDeviceDescription();
    state.counters["registers"] = device.RegisterCount(false);
    // The fields figure is the difference between the two counts.
    state.counters["fields"] = device.RegisterCount(true) - device.RegisterCount(false);
    state.counters["parse_ms"] = parse * 1e3;
    state.counters["load_ms"] = best * 1e3;
    // For example, a load of 30 ms against a parse of 10 ms gives load_to_parse 3 and
    // build_to_parse 2. The second figure is the time beyond the parse, as a multiple of the
    // parse.
    state.counters["load_to_parse"] = best / parse;
    state.counters["build_to_parse"] = (best - parse) / parse;
}
BENCHMARK(BM_SvdDeviceLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
