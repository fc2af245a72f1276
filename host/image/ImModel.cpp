/*
 * Owns the register set, the optional image and a context built from both over a borrowed memory
 * backend; each change to the image or core ends in Rebuild, which replaces the context.
 */
#include "image/ImModel.h"

ImModel::ImModel(ImCoreProfile profile, bool withFpu, ImMemoryBackend& memory)
    : m_memory(memory), m_registers(std::make_unique<ImRegisterSet>(profile, withFpu))
{
    Rebuild();
}

bool ImModel::LoadImage(const std::string& path, std::string& error)
{
    std::unique_ptr<ImImage> image = ImImage::Load(path, error);
    if (image == nullptr)
        return false;
    // The context refers to the image: it goes first.
    m_context.reset();
    m_image = std::move(image);
    Rebuild();
    return true;
}

void ImModel::UnloadImage()
{
    m_context.reset();
    m_image.reset();
    Rebuild();
}

void ImModel::SetCore(ImCoreProfile profile, bool withFpu)
{
    // The context was built from the old register set, so it is dropped before that set is
    // replaced.
    m_context.reset();
    m_registers = std::make_unique<ImRegisterSet>(profile, withFpu);
    Rebuild();
}

void ImModel::Rebuild()
{
    m_context = std::make_unique<ImContext>(m_image.get(), *m_registers, m_memory);
}
