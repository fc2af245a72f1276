/*
 * Forwards every public SimBoard call unchanged to a SimBoardCore it owns through a unique_ptr, so
 * the header needs only a forward declaration of the core. The constructor builds the core from
 * the config, and the destructor is defaulted here, where including SimBoardCore.h makes the core
 * a complete type, as unique_ptr's deleter needs. None of the methods does work of its own:
 * results, blocking and locking are all the core's.
 */
#include "target/SimBoard.h"

#include "target/SimBoardCore.h"

SimBoard::SimBoard(const SimBoardConfig& config) : m_core(std::make_unique<SimBoardCore>(config)) {}

SimBoard::~SimBoard() = default;

const SimBoardConfig& SimBoard::Config() const
{
    // The reference points into the owned core, so it stays valid only as long as this board.
    return m_core->Config();
}

void SimBoard::Load(const SimImage& image)
{
    m_core->Load(image);
}

void SimBoard::PowerOn()
{
    m_core->PowerOn();
}

bool SimBoard::ReadMemory(uint32_t address, unsigned width, uint32_t& value)
{
    return m_core->ReadMemory(address, width, value);
}

bool SimBoard::WriteMemory(uint32_t address, unsigned width, uint32_t value)
{
    return m_core->WriteMemory(address, width, value);
}

size_t SimBoard::ReadBlock(uint32_t address, uint8_t* dst, size_t size, unsigned width,
                           const SimAccessFilter& admits)
{
    return m_core->ReadBlock(address, dst, size, width, admits);
}

size_t SimBoard::WriteBlock(uint32_t address, const uint8_t* src, size_t size, unsigned width,
                            const SimAccessFilter& admits)
{
    return m_core->WriteBlock(address, src, size, width, admits);
}

void SimBoard::AssertReset()
{
    m_core->AssertReset();
}

void SimBoard::ReleaseReset()
{
    m_core->ReleaseReset();
}

void SimBoard::PulseReset()
{
    m_core->PulseReset();
}

bool SimBoard::ResetAsserted() const
{
    return m_core->ResetAsserted();
}

size_t SimBoard::ReadSwo(uint8_t* dst, size_t maxBytes)
{
    return m_core->ReadSwo(dst, maxBytes);
}

uint64_t SimBoard::SwoBytesLost() const
{
    return m_core->SwoBytesLost();
}

void SimBoard::SetSwoBaud(uint32_t bitsPerSecond)
{
    m_core->SetSwoBaud(bitsPerSecond);
}

// The injector belongs to the core, so the reference stays valid only as long as this board.
SimFaultInjector& SimBoard::Faults()
{
    return m_core->Faults();
}

bool SimBoard::IsHalted() const
{
    return m_core->IsHalted();
}

uint64_t SimBoard::Instructions() const
{
    return m_core->Instructions();
}

uint64_t SimBoard::Cycles() const
{
    return m_core->Cycles();
}

bool SimBoard::WaitForHalt(uint64_t instructionBudget)
{
    return m_core->WaitForHalt(instructionBudget);
}

bool SimBoard::WaitForInstructions(uint64_t count)
{
    return m_core->WaitForInstructions(count);
}

bool SimBoard::WaitForRequestsServed(std::chrono::milliseconds limit)
{
    return m_core->WaitForRequestsServed(limit);
}

void SimBoard::StarveCore(bool starved)
{
    m_core->StarveCore(starved);
}

void SimBoard::HaltAfterInstructions(uint64_t count)
{
    m_core->HaltAfterInstructions(count);
}

void SimBoard::RecordExecutedPcs(bool on)
{
    m_core->RecordExecutedPcs(on);
}

std::vector<uint32_t> SimBoard::TakeExecutedPcs()
{
    return m_core->TakeExecutedPcs();
}

std::vector<uint8_t> SimBoard::TakeTracePortBytes()
{
    return m_core->TakeTracePortBytes();
}

uint64_t SimBoard::FlashPageErases() const
{
    return m_core->FlashPageErases();
}

uint64_t SimBoard::FlashWordsProgrammed() const
{
    return m_core->FlashWordsProgrammed();
}

void SimBoard::FailFlashProgramAt(uint32_t address)
{
    m_core->FailFlashProgramAt(address);
}
