#pragma once
// The data log's face towards the comparator code: each data-log comparator adds one source to
// its core's data log and removes it when cleared; whenever the comparators are programmed the
// SWO decoder learns which source each comparator serves, so that a record carries its source's
// id even after the comparators were rearranged.
#include "driver/TdDataLogSources.h"

#include <vector>

struct DataLogSource
{
    int id = 0;
    TdDataLogSourceRecord record;
};

// The new source's id in that core's data log, or -1 when the core has no data log or its
// session has ended.
int DataLogAddSource(const TdDataLogSourceRecord& source, int core);
void DataLogRemoveSource(int id, int core);
std::vector<DataLogSource> DataLogSourcesOf(int core);

// Makes these sources the ones the comparator code registers with.
void InstallDataLogSources();
