#pragma once
// A small C expression: literals, symbols and registers, & * . -> [], casts to base and
// pointer types, arithmetic, comparison, bitwise and logical operators, parentheses.
// Parsing checks the syntax only; names are looked up when the expression is evaluated, in
// the context given then.
#include "image/ImContext.h"
#include "image/ImValue.h"

#include <memory>
#include <string>

class ImExpression
{
public:
    struct Node;

    // Null and an error text ("syntax error at ')'") when the text is not an expression. The
    // image, when given, tells typedef names apart so that "(u32_t)x" parses as a cast.
    static std::unique_ptr<ImExpression> Parse(const std::string& text, const ImImage* image,
                                               std::string& error);

    // A C type name ("unsigned int", "struct record *", "u32_t"): 0 and an error text when the
    // text names no type of the context's image.
    static ImTypeId ParseType(const std::string& text, const ImContext& context, std::string& error);

    ~ImExpression();
    ImExpression(const ImExpression&) = delete;
    ImExpression& operator=(const ImExpression&) = delete;

    const std::string& Text() const { return m_text; }
    // The text of the place an assignment writes ("g_counter" of "g_counter = 5"), as written;
    // empty when the expression is no assignment.
    std::string AssignedTarget() const;
    // False and an error text ("unknown symbol 'foo'", "division by zero") when the value
    // cannot be had.
    bool Evaluate(const ImContext& context, ImValue& result, std::string& error) const;

private:
    ImExpression(std::string text, std::unique_ptr<Node> root);

    std::string m_text;
    std::unique_ptr<Node> m_root;
};
