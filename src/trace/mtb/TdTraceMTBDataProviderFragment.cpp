/*
 * Lists one stored record as a window row: the fragment checks the index and the engine formats
 * the record.
 */
#include "trace/mtb/TdTraceMTBDataProviderFragment.h"

#include "trace/mtb/TdJTagTraceMTB.h"

bool TdTraceMTBDataProviderFragment::GetItemCells(int32_t index, DkLocation* location,
                                                  std::vector<std::string>* cells, bool* notCode) const
{
    if (index < 0 || static_cast<size_t>(index) >= records_.size())
        return false;
    // The item number is the fragment's first item plus the index: first item 100, index 3 lists
    // as item 103.
    engine_.GetEntry(records_[static_cast<size_t>(index)], FirstItem() + static_cast<uint64_t>(index),
                     location, cells, notCode);
    return true;
}
