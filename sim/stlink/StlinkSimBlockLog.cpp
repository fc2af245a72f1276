/*
 * Keeps the newest request blocks, dropping the oldest past capacity, and counts all received.
 */
#include "stlink/StlinkSimBlockLog.h"

StlinkSimBlock& StlinkSimBlockLog::Append()
{
    // With capacity zero, the empty check still keeps one block to return.
    if (m_blocks.size() >= m_capacity && !m_blocks.empty())
        m_blocks.pop_front();
    ++m_received;
    return m_blocks.emplace_back();
}

void StlinkSimBlockLog::Clear()
{
    m_blocks.clear();
    m_received = 0;
}
