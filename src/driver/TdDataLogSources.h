#pragma once
// What the comparator code asks of the data log when it programs a data-log comparator: a
// source that names the records of that comparator. The data log installs its sources; until
// it does, a data-log comparator is programmed without one.
#include <array>
#include <cstdint>
#include <string>

struct TdDataLogSourceRecord
{
    uint32_t mode = 0;
    uint32_t pcSize = 4;
    uint32_t baseAddress = 0;
    uint32_t mask = 0xFFFF0000;
    std::string name;
};

class TdDataLogSources
{
public:
    virtual ~TdDataLogSources() = default;
    // The source's id in that core's data log.
    virtual int AddSource(const TdDataLogSourceRecord& source, int core) = 0;
    virtual void RemoveSource(int id, int core) = 0;
    // After the comparators were programmed: the source each of the first four serves (-1:
    // none), by comparator number.
    virtual void MapComparators(const std::array<int, 4>& /*sources*/, int /*core*/) {}
};

// Installed by the data log; null withdraws it.
void SetDataLogSources(TdDataLogSources* sources);
TdDataLogSources* DataLogSources();
