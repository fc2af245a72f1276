#include "norfra/UxFontDb.h"

#include <algorithm>

UxFontDbEvent::Handler::Handler()
{
    UxFontDb::Instance().handlers_.push_back(this);
}

UxFontDbEvent::Handler::~Handler()
{
    auto& handlers = UxFontDb::Instance().handlers_;
    handlers.erase(std::remove(handlers.begin(), handlers.end(), this), handlers.end());
}

UxFontDb& UxFontDb::Instance()
{
    static UxFontDb database;
    return database;
}

int UxFontDb::GetHeight(const std::string& name) const
{
    return name == "DefaultFixed" ? fixedHeight_ : proportionalHeight_;
}

void UxFontDb::SetHeight(const std::string& name, int height)
{
    (name == "DefaultFixed" ? fixedHeight_ : proportionalHeight_) = height;
    Broadcast(UxFontDbEvent{0});
}

void UxFontDb::Broadcast(const UxFontDbEvent& event)
{
    // A listener may go while it is told.
    const std::vector<UxFontDbEvent::Handler*> handlers = handlers_;
    for (UxFontDbEvent::Handler* handler : handlers)
        if (std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end())
            handler->OnFontDbEvent(event);
}
