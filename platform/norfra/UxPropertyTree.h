#pragma once
// The key-value tree a dialog's data travels in to a front end that shows the dialog itself:
// texts under dotted keys, in key order.
#include <map>
#include <optional>
#include <string>

class UxPropertyTree
{
public:
    void Put(const std::string& key, const std::string& value) { values_[key] = value; }
    std::optional<std::string> Get(const std::string& key) const
    {
        const auto found = values_.find(key);
        if (found == values_.end())
            return std::nullopt;
        return found->second;
    }
    bool Empty() const { return values_.empty(); }
    const std::map<std::string, std::string>& Values() const { return values_; }

private:
    std::map<std::string, std::string> values_;
};
