#pragma once
// Categories are created by name, from factories registered when the library loads; the
// driver's set-up asks for the names its probe supports, and driver exit destroys them with
// every breakpoint they hold.
#include <string>
#include <vector>

class DkUserBreakCategoryProvider;

namespace Dbp
{

class BreakpointCategoryFactoryBase
{
public:
    // A new category (registered with the kernel by its construction), or null.
    virtual DkUserBreakCategoryProvider* Create() = 0;

protected:
    ~BreakpointCategoryFactoryBase() = default;
};

template <typename C> class BreakpointCategoryFactory final : public BreakpointCategoryFactoryBase
{
public:
    DkUserBreakCategoryProvider* Create() override { return new (std::nothrow) C; }
};

} // namespace Dbp

// The first registration of a name stays.
void RegisterBreakpointCategoryFactory(Dbp::BreakpointCategoryFactoryBase& factory, const std::string& name);
// An unknown name, or a name whose category exists already, does nothing.
void CreateBreakpointCategory(const std::string& name);
// Deletes every breakpoint of every created category (each disabled first), then the
// categories, in name order.
void DestroyBreakpointCategories();
// The created category of that name, or null.
DkUserBreakCategoryProvider* FindBreakpointCategory(const std::string& name);
// A created category by its id ("STD_LOG2"), or null; where two share an id, the first by name.
DkUserBreakCategoryProvider* FindBreakpointCategoryById(const std::string& id);
// Appends every created category, in name order.
void GetAllBreakpointCategories(std::vector<DkUserBreakCategoryProvider*>& categories);
