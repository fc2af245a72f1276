#pragma once
// The host's font database: the fonts the IDE's windows use by role ("DefaultFixed",
// "DefaultProportional"), each a height in window-font terms (negative: the character height in
// pixels), and the event its listeners hear when the user changes one. Runs on the UI thread.
#include <string>
#include <vector>

struct UxFontDbEvent
{
    int type = 0; // 0: a font of the database changed
    int Type() const { return type; }

    class Handler
    {
    public:
        Handler();
        virtual ~Handler();
        Handler(const Handler&) = delete;
        Handler& operator=(const Handler&) = delete;
        virtual void OnFontDbEvent(const UxFontDbEvent& event) = 0;
    };
};

class UxFontDb
{
public:
    static UxFontDb& Instance();

    // The height of a role's font; the default role's for a name the database does not know.
    int GetHeight(const std::string& name) const;
    // Changes a role's height and tells every listener (an event of type 0).
    void SetHeight(const std::string& name, int height);
    // Tells every listener of an event.
    void Broadcast(const UxFontDbEvent& event);

private:
    friend struct UxFontDbEvent;
    int fixedHeight_ = -13;
    int proportionalHeight_ = -13;
    std::vector<UxFontDbEvent::Handler*> handlers_;
};
