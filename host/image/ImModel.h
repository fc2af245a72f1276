#pragma once
// The working model as the kernel stand-in holds it: the core's registers, the application
// image when one is loaded, and the innermost frame's context over the memory backend.
#include "image/ImContext.h"
#include "image/ImImage.h"
#include "image/ImMemoryBackend.h"
#include "image/ImRegisterSet.h"

#include <memory>
#include <string>

class ImModel
{
public:
    // The backend is not owned and must outlive the model.
    ImModel(ImCoreProfile profile, bool withFpu, ImMemoryBackend& memory);

    // Replaces the image. A file that cannot be read leaves the image loaded before in place,
    // so a mistyped path loses nothing.
    bool LoadImage(const std::string& path, std::string& error);
    void UnloadImage();
    // Another core (after a connect): registers and context are rebuilt; the image stays.
    void SetCore(ImCoreProfile profile, bool withFpu);

    ImImage* Image() const { return m_image.get(); }
    const ImRegisterSet& Registers() const { return *m_registers; }
    ImMemoryBackend& Memory() const { return m_memory; }
    // The context of stack level 0; rebuilt (and so replaced) when the image or core changes.
    ImContext& Context() const { return *m_context; }

private:
    void Rebuild();

    ImMemoryBackend& m_memory;
    std::unique_ptr<ImRegisterSet> m_registers;
    std::unique_ptr<ImImage> m_image;
    std::unique_ptr<ImContext> m_context;
};
