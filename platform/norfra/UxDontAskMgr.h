#pragma once
// The framework's don't-ask-again manager. A category names one kind of question; a message
// box shown with a category lets the user silence that kind of question.
#include <string>

class UxDontAskMgr
{
public:
    class Category
    {
    public:
        Category(const std::string& key, int number) : key_(key), number_(number) {}
        Category(const Category&) = default;
        Category& operator=(const Category&) = default;

        const std::string& Key() const { return key_; }
        int Number() const { return number_; }

    private:
        std::string key_;
        int number_;
    };
};
