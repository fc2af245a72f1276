#pragma once
// What the trace windows' list-model factories carry alike: the name the framework knows the
// window by and the window's title. Each factory registers itself in its own constructor, once
// it is whole, since the framework may ask it for a model at once.
#include <string>
#include <utility>

template <class Factory> class DbuNamedListModelFactory : public Factory
{
public:
    std::string GetName() const override { return name_; }
    std::string GetTitle() const override { return title_; }

protected:
    DbuNamedListModelFactory(std::string name, std::string title)
        : name_(std::move(name)), title_(std::move(title))
    {
    }

    const std::string& Name() const { return name_; }

private:
    std::string name_;
    std::string title_;
};
