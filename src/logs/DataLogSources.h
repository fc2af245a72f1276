#pragma once
// The sources of the data log, one list per core: each names the records that one data-log
// comparator produces. Only what the comparator code asks for is here; the data log itself
// (keepers, windows, files) builds on it.
#include "driver/TdDataLogSources.h"

#include <vector>

struct DataLogSource
{
    int id = 0;
    TdDataLogSourceRecord record;
};

// The new source's id, unique in that core's log.
int DataLogAddSource(const TdDataLogSourceRecord& source, int core);
void DataLogRemoveSource(int id, int core);
std::vector<DataLogSource> DataLogSourcesOf(int core);

// Makes these sources the ones the comparator code registers with.
void InstallDataLogSources();
