/*
 * Turns the text of a C expression into a syntax tree and evaluates that tree against an
 * ImContext, giving an ImValue. Tokenize splits the text into literals, identifiers and
 * punctuators, each with its byte position. Parser builds Nodes by recursive descent: assignment,
 * then the conditional, ten binary precedence levels, unary operators and casts, postfix access
 * and primaries; it consults the image only to tell typedef names from other identifiers.
 * Evaluator walks the tree, reaching symbols, registers and memory through the context and
 * applying C's promotions and usual conversions with 4-byte pointers. Syntax failures throw
 * SyntaxError and evaluation failures throw EvalError; Parse, ParseType and Evaluate catch them
 * and hand the message back in an error string.
 */
#include "image/ImExpression.h"

#include "image/ImZoneTable.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

namespace
{

// ---------------------------------------------------------------------------------------------
// Tokens

enum class TokenKind
{
    Integer,
    Floating,
    Character,
    // Keywords such as sizeof, struct and the type words are Identifier tokens too; the parser
    // tells them apart by their text.
    Identifier,
    Punctuator,
    // Tokenize appends exactly one End token, positioned at the text's length. Peek clamps to it,
    // so any look-ahead past the last real token sees End.
    End,
};

struct Token
{
    TokenKind kind = TokenKind::End;
    std::string text;
    // Byte offset of the token's first character in the expression text. ParseAssignment records
    // it so that AssignedTarget can cut the target's own spelling out of the text.
    size_t position = 0;
};

// Longest first, so that "<<" is not read as two "<".
constexpr const char* kPunctuators[] = {"->", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "+",
                                        "-",  "*",  "/",  "%",  "<",  ">",  "!",  "~",  "&",  "|",
                                        "^",  "(",  ")",  "[",  "]",  ".",  "?",  ":",  "="};

// Thrown by the tokenizer and the parser alike. Parse catches it by its own type; ParseType
// catches it as a runtime_error, together with EvalError.
class SyntaxError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The End token has empty text, so it gets its own wording instead of an empty pair of quotes.
std::string ErrorAt(const Token& token)
{
    if (token.kind == TokenKind::End)
        return "syntax error at end of expression";
    return "syntax error at '" + token.text + "'";
}

// Skips whitespace and picks the token kind from the first character: a digit, or a '.' before a
// digit, starts a number; a letter or '_' starts an identifier; a quote starts a character
// constant; anything else must match a punctuator. A character that fits no rule throws
// SyntaxError.
std::vector<Token> Tokenize(const std::string& text)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < text.size())
    {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isspace(c))
        {
            ++i;
            continue;
        }
        Token token;
        token.position = i;
        size_t start = i;
        // A '.' starts a number only when a digit follows it, so ".5" is a Floating token while
        // the '.' in "s.x" remains the member punctuator.
        if (std::isdigit(c) ||
            (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))))
        {
            bool floating = false;
            // In hex mode, e and E are digits and neither '.' nor an exponent is taken: "0x1e-3"
            // reads as 0x1e, then '-', then 3, whereas "1e-3" is one Floating token.
            bool hex = c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X');
            if (hex)
                i += 2;
            // This loop only gathers characters. Whether they form a valid number ("1.2.3", "09")
            // is checked later by IntegerLiteral or FloatingLiteral, which report a syntax error.
            while (i < text.size())
            {
                char d = text[i];
                if (std::isxdigit(static_cast<unsigned char>(d)) &&
                    (hex || std::isdigit(static_cast<unsigned char>(d))))
                    ++i;
                else if (!hex && d == '.')
                {
                    floating = true;
                    ++i;
                }
                else if (!hex && (d == 'e' || d == 'E'))
                {
                    floating = true;
                    ++i;
                    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
                        ++i;
                }
                else
                    break;
            }
            // Suffixes: u, l, ll for integers; f for floating literals.
            while (i < text.size() && std::strchr("uUlLfF", text[i]) != nullptr && text[i] != '\0')
                ++i;
            // Suffix letters stay in the token's text. A decimal integer followed by f, such as
            // "10f", still becomes an Integer token, and IntegerLiteral rejects it.
            token.kind = floating ? TokenKind::Floating : TokenKind::Integer;
            token.text = text.substr(start, i - start);
        }
        else if (std::isalpha(c) || c == '_')
        {
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
                ++i;
            token.kind = TokenKind::Identifier;
            token.text = text.substr(start, i - start);
        }
        else if (c == '\'')
        {
            ++i;
            // A backslash skips the byte after it, so the quote in '\'' does not end the constant.
            // Whether the escape is valid is left to CharacterLiteral.
            while (i < text.size() && text[i] != '\'')
                i += text[i] == '\\' ? 2 : 1;
            // Reaching the end without a closing quote, as in "'a", reports the rest of the text
            // from the opening quote on.
            if (i >= text.size())
                throw SyntaxError("syntax error at '" + text.substr(start) +
                                  "': unterminated character constant");
            ++i;
            token.kind = TokenKind::Character;
            token.text = text.substr(start, i - start);
        }
        else
        {
            // The first entry that matches wins, so the table's order decides the split: "<<="
            // becomes "<<" followed by "=", because "<<" comes before "<=".
            for (const char* punctuator : kPunctuators)
            {
                size_t length = std::strlen(punctuator);
                if (text.compare(i, length, punctuator) == 0)
                {
                    token.kind = TokenKind::Punctuator;
                    token.text = punctuator;
                    i += length;
                    break;
                }
            }
            if (token.kind != TokenKind::Punctuator)
            {
                // The character, not its first byte: all of its UTF-8 sequence.
                size_t end = i + 1;
                // A byte of 0xC0 or above leads a multibyte UTF-8 sequence. The bytes of the form
                // 10xxxxxx after it belong to the same character, so a two-byte 'é' is quoted
                // whole in the message rather than as a broken byte.
                if (static_cast<unsigned char>(text[i]) >= 0xC0)
                    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                        ++end;
                throw SyntaxError("syntax error at '" + text.substr(i, end - i) + "'");
            }
        }
        tokens.push_back(std::move(token));
    }
    // Added after the loop, so even an all-blank text yields a list holding just End, which
    // ParseAll reports as an empty expression.
    Token end;
    end.position = text.size();
    tokens.push_back(end);
    return tokens;
}

// The qualifiers are listed too, so StartsType accepts "(const x *)" and the keyword loop of
// ParseTypeName can take a qualifier between two type words.
constexpr const char* kTypeKeywords[] = {"void",   "char",   "short",    "int",   "long",  "float",
                                         "double", "signed", "unsigned", "_Bool", "const", "volatile"};

bool IsQualifier(const std::string& word)
{
    return word == "const" || word == "volatile";
}

bool IsTypeKeyword(const std::string& word)
{
    for (const char* keyword : kTypeKeywords)
    {
        if (word == keyword)
            return true;
    }
    return false;
}

// Binary operators by precedence level, loosest first.
struct BinaryLevel
{
    // Levels with fewer operators leave the remaining slots null by aggregate initialisation;
    // ParseBinary skips those slots.
    const char* operators[5];
};

// Index 0 binds loosest. ParseBinary descends one level per call, so "a || b && c" parses as a ||
// (b && c) and "1 + 2 * 3" as 1 + (2 * 3).
constexpr BinaryLevel kBinaryLevels[] = {
    {{"||"}},
    {{"&&"}},
    {{"|"}},
    {{"^"}},
    {{"&"}},
    {{"==", "!="}},
    {{"<", ">", "<=", ">="}},
    {{"<<", ">>"}},
    {{"+", "-"}},
    {{"*", "/", "%"}},
};
// Ten levels. ParseBinary at this index hands over to ParseUnary.
constexpr size_t kLevelCount = sizeof(kBinaryLevels) / sizeof(kBinaryLevels[0]);

} // namespace

// ---------------------------------------------------------------------------------------------
// Syntax tree

struct ImExpression::Node
{
    enum class Kind
    {
        // Both numeric literals and character constants: the value sits in integer and its C
        // type's name in integerType.
        Integer,
        Floating,
        // An identifier; whether it is a variable, a constant or a register is decided only at
        // evaluation.
        Name,
        Unary,
        Binary,
        // The type is in the cast fields and the operand in left. ParseTypeOnly also builds a
        // Cast, with no operand.
        Cast,
        // For Member and Arrow, text holds the member name and left the structure, or the pointer
        // to it.
        Member,
        Arrow,
        Index,
        SizeofType,  // sizeof (type name): the type is in the cast fields
        SizeofValue, // sizeof expression: the operand is left, and is not evaluated
        Conditional, // left ? right : third
        Assignment,  // left = right
    };

    // Children are owned through the unique_ptr fields, so destroying the root frees the whole
    // tree.
    Kind kind = Kind::Integer;
    std::string text; // operator, name or member
    // The value as written, unsigned. A minus sign is a separate Unary node, so "-1" is 1 negated.
    uint64_t integer = 0;
    std::string integerType; // the literal's C type
    double floating = 0;
    // Set by an f or F suffix; evaluation then rounds the value to a 4-byte float.
    bool isFloat = false;
    // Type names: the base type's name ("unsigned int", "struct record", a typedef) with its
    // qualifiers, then one entry per '*' with the qualifiers after it.
    struct Qualifiers
    {
        bool isConst = false;
        bool isVolatile = false;
    };
    // The keyword combination as ParseTypeName normalises it ("long int" becomes "long"), a tag
    // name, or a typedef name.
    std::string castBase;
    // Set for struct, union or enum, so that CastType looks the name up as a tag instead of as a
    // type name.
    bool castTag = false;
    Qualifiers castQualifiers;
    // One entry per '*', innermost first: "char * const *" gives two entries, of which the first
    // is const.
    std::vector<Qualifiers> castPointers;
    std::unique_ptr<Node> left;
    std::unique_ptr<Node> right;
    // Used only by Conditional, for the branch taken when the condition is false.
    std::unique_ptr<Node> third;
    // An assignment's target as the text spells it: where it begins and where its '=' is.
    size_t targetBegin = 0;
    // Position of the '=' token; the target's text runs from targetBegin up to this offset.
    size_t targetEnd = 0;
};

namespace
{

using Node = ImExpression::Node;

// Recursive descent over the token list with a single cursor, m_next. Each Parse method consumes
// the tokens of its construct and leaves the cursor on the first token after it. The image, when
// given, serves only StartsType and the typedef check.
class Parser
{
public:
    Parser(std::vector<Token> tokens, const ImImage* image) : m_tokens(std::move(tokens)), m_image(image) {}

    std::unique_ptr<Node> ParseAll()
    {
        if (Peek().kind == TokenKind::End)
            throw SyntaxError("syntax error: empty expression");
        // Evaluation recurses over the tree; a bounded length keeps it off the stack's end.
        if (m_tokens.size() > kMaxTokens)
            throw SyntaxError("expression is too long");
        // Assignment is the top rule, so a whole expression may be target = value. Anything left
        // after it is an error at the first unused token: "1 2" reports '2'.
        auto root = ParseAssignment();
        if (Peek().kind != TokenKind::End)
            throw SyntaxError(ErrorAt(Peek()));
        return root;
    }

    // Parses the whole text as a single type name for ParseType. The node is a Cast without an
    // operand, and CastType reads only its type fields.
    std::unique_ptr<Node> ParseTypeOnly()
    {
        if (!StartsType(0))
            throw SyntaxError(Peek().kind == TokenKind::End ? "syntax error: empty type"
                                                            : "'" + Peek().text + "' is not a type");
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::Cast;
        ParseTypeName(*node);
        if (Peek().kind != TokenKind::End)
            throw SyntaxError(ErrorAt(Peek()));
        return node;
    }

private:
    const Token& Peek(size_t ahead = 0) const
    {
        // Clamped to the last token, which is always End, so a look-ahead past the end sees End
        // rather than reading out of bounds.
        size_t at = std::min(m_next + ahead, m_tokens.size() - 1);
        return m_tokens[at];
    }
    // m_next may run past the end, but both Take and Peek clamp, so later calls keep returning
    // End.
    const Token& Take() { return m_tokens[std::min(m_next++, m_tokens.size() - 1)]; }
    bool IsPunct(const char* text, size_t ahead = 0) const
    {
        return Peek(ahead).kind == TokenKind::Punctuator && Peek(ahead).text == text;
    }
    void Expect(const char* text)
    {
        // The message names the token found and the one expected, for example "syntax error at end
        // of expression, expected ')'".
        if (!IsPunct(text))
            throw SyntaxError(ErrorAt(Peek()) + ", expected '" + text + "'");
        Take();
    }

    // target = value, binding right to left, as a debugger's command line assigns.
    std::unique_ptr<Node> ParseAssignment()
    {
        // Each call raises m_depth until it returns, so deeply nested or chained input stops at
        // kMaxNesting before the recursion can exhaust the stack.
        DepthGuard guard(m_depth);
        // The target's text starts at its first token and ends just before the '='. For "x = 3"
        // these offsets are 0 and 2, and AssignedTarget trims the space to leave "x".
        const size_t begin = Peek().position;
        auto target = ParseConditional();
        if (!IsPunct("="))
            return target;
        const size_t end = Take().position;
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::Assignment;
        node->targetBegin = begin;
        node->targetEnd = end;
        node->left = std::move(target);
        // Recursing on the right makes "a = b = 3" assign 3 to b, then b's new value to a. Any
        // expression is accepted as a target here; Assignment later rejects one that has no place.
        node->right = ParseAssignment();
        return node;
    }

    // condition ? expression : conditional, binding right to left.
    std::unique_ptr<Node> ParseConditional()
    {
        DepthGuard guard(m_depth);
        auto condition = ParseBinary(0);
        if (!IsPunct("?"))
            return condition;
        Take();
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::Conditional;
        node->left = std::move(condition);
        // Both branches are parsed as conditionals, so "c ? a : b ? x : y" nests to the right,
        // with the second conditional as the false branch.
        node->right = ParseConditional();
        Expect(":");
        node->third = ParseConditional();
        return node;
    }

    // Each level parses its operands at the next tighter level and loops over its own operators,
    // so operators of one level group left to right: "8 - 2 - 1" becomes (8 - 2) - 1, which is 5.
    std::unique_ptr<Node> ParseBinary(size_t level)
    {
        if (level == kLevelCount)
            return ParseUnary();
        auto left = ParseBinary(level + 1);
        for (;;)
        {
            const char* matched = nullptr;
            // The tokenizer already separates "<" from "<=", so at most one operator of a level
            // can match the current token.
            for (const char* op : kBinaryLevels[level].operators)
            {
                if (op != nullptr && IsPunct(op))
                    matched = op;
            }
            if (matched == nullptr)
                return left;
            Take();
            auto node = std::make_unique<Node>();
            node->kind = Node::Kind::Binary;
            node->text = matched;
            node->left = std::move(left);
            node->right = ParseBinary(level + 1);
            left = std::move(node);
        }
    }

    // An identifier starts a type when it is a type keyword or qualifier, a tag keyword, or, with
    // an image, a typedef name that no variable or constant shares. A name that is both typedef
    // and variable is read as a value, so "(n)" is then a parenthesised operand.
    bool StartsType(size_t ahead) const
    {
        const Token& token = Peek(ahead);
        if (token.kind != TokenKind::Identifier)
            return false;
        if (IsTypeKeyword(token.text) || token.text == "struct" || token.text == "union" ||
            token.text == "enum")
            return true;
        return m_image != nullptr && m_image->Lookup(token.text, ImSymTypedef) != 0 &&
               m_image->Lookup(token.text, ImSymVariable) == 0 &&
               m_image->Lookup(token.text, ImSymConstant) == 0;
    }

    // Without a program no name is a type's, yet "(u32_t)x" and "(u32_t *)&x" are plainly casts: a
    // name alone in parentheses, stars after it or an operand after them, is taken for a type a
    // program would name, so that its evaluation says the type is unknown, not the syntax wrong.
    bool StartsTypeOnlyAProgramNames(size_t ahead) const
    {
        // With an image this rule never applies, and StartsType alone decides.
        if (m_image != nullptr || Peek(ahead).kind != TokenKind::Identifier)
            return false;
        size_t after = ahead + 1;
        bool stars = false;
        for (; IsPunct("*", after); ++after)
            stars = true;
        if (!IsPunct(")", after))
            return false;
        // "(t)x", "(t)3" and "(t)(y)" are taken for casts. "(x) - 1" and a lone "(x)" are not, so
        // a parenthesised variable followed by an operator stays an operand.
        const TokenKind next = Peek(after + 1).kind;
        return stars || next == TokenKind::Identifier || next == TokenKind::Integer ||
               next == TokenKind::Floating || next == TokenKind::Character || IsPunct("(", after + 1);
    }

    std::unique_ptr<Node> ParseUnary()
    {
        DepthGuard guard(m_depth);
        // Prefix operators nest by recursion, so "-*p" negates what p points to and "!!x" is two
        // Not nodes. '*' and '&' here are unary because this rule is reached only where an operand
        // is expected.
        static constexpr const char* kUnary[] = {"-", "+", "!", "~", "*", "&"};
        for (const char* op : kUnary)
        {
            if (IsPunct(op))
            {
                Take();
                auto node = std::make_unique<Node>();
                node->kind = Node::Kind::Unary;
                node->text = op;
                node->left = ParseUnary();
                return node;
            }
        }
        // "sizeof (int)" takes the type-name form. "sizeof (x)" and "sizeof x" take the operand
        // form, whose parentheses ParsePrimary handles. The operand is a unary expression, so
        // "sizeof x + 1" is (sizeof x) + 1.
        if (Peek().kind == TokenKind::Identifier && Peek().text == "sizeof")
        {
            Take();
            auto node = std::make_unique<Node>();
            if (IsPunct("(") && StartsType(1))
            {
                Take();
                node->kind = Node::Kind::SizeofType;
                ParseTypeName(*node);
                Expect(")");
                return node;
            }
            node->kind = Node::Kind::SizeofValue;
            node->left = ParseUnary();
            return node;
        }
        // The cast's operand is a unary expression and postfix operators bind tighter, so
        // "(char)s.c" casts the member while "(int)a + b" casts only a.
        if (IsPunct("(") && (StartsType(1) || StartsTypeOnlyAProgramNames(1)))
        {
            Take();
            auto node = std::make_unique<Node>();
            node->kind = Node::Kind::Cast;
            ParseTypeName(*node);
            Expect(")");
            node->left = ParseUnary();
            return node;
        }
        return ParsePostfix();
    }

    void ParseQualifiers(Node::Qualifiers& qualifiers)
    {
        // A repeated qualifier only sets its flag again, so "const const" is accepted.
        while (Peek().kind == TokenKind::Identifier && IsQualifier(Peek().text))
        {
            if (Take().text == "const")
                qualifiers.isConst = true;
            else
                qualifiers.isVolatile = true;
        }
    }

    // Reads leading qualifiers, then one of three bases: a struct, union or enum tag; a single
    // typedef name; or a run of type keywords, counted and normalised to a canonical name.
    // Trailing qualifiers come next, then one qualifier set per '*'.
    void ParseTypeName(Node& node)
    {
        ParseQualifiers(node.castQualifiers);
        if (Peek().text == "struct" || Peek().text == "union" || Peek().text == "enum")
        {
            Take();
            if (Peek().kind != TokenKind::Identifier)
                throw SyntaxError(ErrorAt(Peek()) + ", expected a tag name");
            // Only the tag's name is kept; castTag tells CastType to look it up among tags.
            node.castBase = Take().text;
            node.castTag = true;
        }
        else if (!IsTypeKeyword(Peek().text))
        {
            if (Peek().kind != TokenKind::Identifier)
                throw SyntaxError(ErrorAt(Peek()) + ", expected a type");
            // Checked only by CastType at evaluation, which reports an unknown type if no typedef
            // has this name.
            node.castBase = Take().text; // a typedef name
        }
        else
        {
            int longs = 0;
            bool isUnsigned = false;
            bool isSigned = false;
            std::string base;
            while (Peek().kind == TokenKind::Identifier && IsTypeKeyword(Peek().text))
            {
                std::string word = Take().text;
                if (word == "long")
                    ++longs;
                else if (word == "unsigned")
                    isUnsigned = true;
                else if (word == "signed")
                    isSigned = true;
                else if (word == "const")
                    node.castQualifiers.isConst = true;
                else if (word == "volatile")
                    node.castQualifiers.isVolatile = true;
                else
                {
                    // Only one base word is allowed, so "char int" fails at 'int'.
                    if (!base.empty())
                        throw SyntaxError("syntax error at '" + word + "'");
                    base = word;
                }
            }
            // Combining the counted words: "unsigned" alone becomes "unsigned int", "signed"
            // becomes "int" and "long long int" becomes "long long". With no base and no sign
            // word, as for "const" alone, the base stays empty and is rejected below.
            if (base.empty() || base == "int")
                base = longs >= 2                                 ? "long long"
                       : longs == 1                               ? "long"
                       : base.empty() && !isUnsigned && !isSigned ? ""
                                                                  : "int";
            else if (base == "double" && longs > 0)
                base = "long double";
            if (base.empty())
                throw SyntaxError(ErrorAt(Peek()) + ", expected a type");
            if (isUnsigned && (base == "float" || base == "double" || base == "void" || base == "_Bool"))
                throw SyntaxError("syntax error: 'unsigned " + base + "' is not a type");
            // signed changes only char: "signed int" is plain "int", whereas "signed char" stays
            // distinct from "char".
            if (isUnsigned)
                base = "unsigned " + base;
            else if (isSigned && base == "char")
                base = "signed char";
            node.castBase = base;
        }
        // Qualifiers after the base, as in "char const *", join those before it.
        ParseQualifiers(node.castQualifiers);
        while (IsPunct("*"))
        {
            Take();
            Node::Qualifiers pointer;
            ParseQualifiers(pointer);
            node.castPointers.push_back(pointer);
        }
    }

    // Loops, so chains apply left to right: "a.b[2]->c" becomes Arrow(Index(Member(a, b), 2), c).
    std::unique_ptr<Node> ParsePostfix()
    {
        auto node = ParsePrimary();
        for (;;)
        {
            if (IsPunct("["))
            {
                Take();
                auto index = std::make_unique<Node>();
                index->kind = Node::Kind::Index;
                index->left = std::move(node);
                // The index is a full expression, so the brackets reset precedence the way
                // parentheses do.
                index->right = ParseAssignment();
                Expect("]");
                node = std::move(index);
            }
            else if (IsPunct(".") || IsPunct("->"))
            {
                bool arrow = Take().text == "->";
                if (Peek().kind != TokenKind::Identifier)
                    throw SyntaxError(ErrorAt(Peek()) + ", expected a member name");
                auto member = std::make_unique<Node>();
                member->kind = arrow ? Node::Kind::Arrow : Node::Kind::Member;
                member->text = Take().text;
                member->left = std::move(node);
                node = std::move(member);
            }
            else
                return node;
        }
    }

    std::unique_ptr<Node> ParsePrimary()
    {
        const Token& token = Peek();
        switch (token.kind)
        {
        case TokenKind::Integer:
            return IntegerLiteral(Take());
        case TokenKind::Floating:
            return FloatingLiteral(Take());
        case TokenKind::Character:
            return CharacterLiteral(Take());
        case TokenKind::Identifier:
        {
            // These words are valid only inside a type name or after sizeof, so "int + 1" is an
            // error at 'int'.
            if (IsTypeKeyword(token.text) || token.text == "struct" || token.text == "union" ||
                token.text == "enum" || token.text == "sizeof")
                throw SyntaxError(ErrorAt(token));
            auto node = std::make_unique<Node>();
            node->kind = Node::Kind::Name;
            node->text = Take().text;
            return node;
        }
        case TokenKind::Punctuator:
            // Parentheses leave no node of their own: the inner tree is returned as it is, so
            // "(x)" and "x" build the same tree.
            if (token.text == "(")
            {
                Take();
                auto inner = ParseAssignment();
                Expect(")");
                return inner;
            }
            throw SyntaxError(ErrorAt(token));
        default:
            throw SyntaxError(ErrorAt(token));
        }
    }

    // Strips u/U and l/L suffixes in any order, counting the L's, then picks the base from the
    // prefix: 0x is hex, a leading 0 is octal, anything else decimal. It accumulates the digits
    // with an overflow check and chooses the literal's C type.
    static std::unique_ptr<Node> IntegerLiteral(const Token& token)
    {
        std::string digits = token.text;
        bool isUnsigned = false;
        int longs = 0;
        while (!digits.empty() && std::strchr("uUlL", digits.back()) != nullptr)
        {
            if (digits.back() == 'u' || digits.back() == 'U')
                isUnsigned = true;
            else
                ++longs;
            digits.pop_back();
        }
        // A remaining f or F is a digit only in hex: "0x1f" passes, "10f" is a syntax error.
        if (digits.empty() || std::strchr(digits.c_str(), 'f') != nullptr ||
            std::strchr(digits.c_str(), 'F') != nullptr)
        {
            if (digits.size() < 2 || (digits[1] != 'x' && digits[1] != 'X'))
                throw SyntaxError("syntax error at '" + token.text + "'");
        }
        // "0" alone counts as decimal. "017" is octal 15, and "09" fails because 9 is not an octal
        // digit.
        bool decimal = digits.size() < 2 || digits[0] != '0';
        int base = decimal ? 10 : (digits[1] == 'x' || digits[1] == 'X') ? 16 : 8;
        // "0x" with no digits after it is rejected.
        if (base == 16 && digits.size() == 2)
            throw SyntaxError("syntax error at '" + token.text + "'");
        uint64_t value = 0;
        for (size_t i = base == 16 ? 2 : 0; i < digits.size(); ++i)
        {
            char d = digits[i];
            int digit = std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : std::tolower(d) - 'a' + 10;
            if (digit >= base || digit < 0)
                throw SyntaxError("syntax error at '" + token.text + "'");
            // The check comes before the multiplication: value may grow only while value * base +
            // digit still fits 64 bits. 0xFFFFFFFFFFFFFFFF is accepted, and one more hex digit is
            // reported as too large.
            if (value > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(digit)) /
                            static_cast<uint64_t>(base))
                throw SyntaxError("integer constant '" + token.text + "' is too large");
            value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        }
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::Integer;
        node->integer = value;
        // The first type of C's list for the literal's form that holds the value.
        bool fitsInt = value <= 0x7FFFFFFFu;
        bool fitsUnsigned = value <= 0xFFFFFFFFu;
        bool fitsLongLong = value <= 0x7FFFFFFFFFFFFFFFull;
        if (isUnsigned)
            node->integerType = longs < 2 && fitsUnsigned ? "unsigned int" : "unsigned long long";
        else if (longs < 2 && fitsInt)
            node->integerType = "int";
        else if (longs < 2 && !decimal && fitsUnsigned)
            node->integerType = "unsigned int";
        else if (fitsLongLong)
            node->integerType = "long long";
        else
            node->integerType = "unsigned long long";
        return node;
    }

    static std::unique_ptr<Node> FloatingLiteral(const Token& token)
    {
        std::string digits = token.text;
        bool isFloat = false;
        if (!digits.empty() && (digits.back() == 'f' || digits.back() == 'F'))
        {
            isFloat = true;
            digits.pop_back();
        }
        char* end = nullptr;
        // strtod must consume everything left after the f suffix, so "1.2.3", "1e" and "1.0u"
        // leave characters unread and fail.
        double value = std::strtod(digits.c_str(), &end);
        if (end == nullptr || *end != '\0')
            throw SyntaxError("syntax error at '" + token.text + "'");
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::Floating;
        node->floating = value;
        node->isFloat = isFloat;
        return node;
    }

    static std::unique_ptr<Node> CharacterLiteral(const Token& token)
    {
        // 'c', or one of the escapes \n \t \r \0 \\ \' \" \xHH.
        std::string body = token.text.substr(1, token.text.size() - 2);
        // The result is an int holding the byte, 0 to 255: 'A' and '\x41' are 65, and '\xff' is
        // 255, not -1. Forms such as 'ab' or '\q' fall to the syntax error.
        uint64_t value = 0;
        if (body.size() == 1 && body[0] != '\\')
            value = static_cast<unsigned char>(body[0]);
        else if (body.size() == 2 && body[0] == '\\' && std::strchr("nrt0\\'\"", body[1]) != nullptr)
        {
            // Parallel tables: the escape letter's index in kFrom picks its byte in kTo, so t maps
            // to a tab. kTo is indexed as an array, so its embedded zero byte ends nothing.
            static constexpr char kFrom[] = "nrt0\\'\"";
            static constexpr char kTo[] = "\n\r\t\0\\'\"";
            value = static_cast<unsigned char>(kTo[std::strchr(kFrom, body[1]) - kFrom]);
        }
        else if (body.size() >= 3 && body.size() <= 4 && body[0] == '\\' && body[1] == 'x' &&
                 std::isxdigit(static_cast<unsigned char>(body[2])) &&
                 (body.size() == 3 || std::isxdigit(static_cast<unsigned char>(body[3]))))
            value = std::strtoul(body.c_str() + 2, nullptr, 16);
        else
            throw SyntaxError("syntax error at " + token.text);
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::Integer;
        node->integer = value;
        node->integerType = "int";
        return node;
    }

    // Shared by ParseAssignment, ParseConditional and ParseUnary through m_depth. The destructor
    // lowers the count again when a rule returns normally.
    struct DepthGuard
    {
        explicit DepthGuard(int& depth) : m_depth(depth)
        {
            if (++m_depth > kMaxNesting)
                throw SyntaxError("expression nests too deeply");
        }
        ~DepthGuard() { --m_depth; }
        int& m_depth;
    };

    // Counts the End token too, so at most 1999 real tokens are accepted.
    static constexpr size_t kMaxTokens = 2000;
    // Counts the guarded rules that are active at once, not parentheses as such; a single
    // parenthesised operand passes through several guarded rules.
    static constexpr int kMaxNesting = 200;

    std::vector<Token> m_tokens;
    size_t m_next = 0;
    const ImImage* m_image;
    int m_depth = 0;
};

// ---------------------------------------------------------------------------------------------
// Evaluation

class EvalError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An operand after the usual conversions: an integer of 4 or 8 bytes, a floating value or an
// address with the type it points to.
struct Operand
{
    // Pointer operands keep their address masked to 32 bits; Integer and Floating follow C's
    // arithmetic conversions.
    enum class Class
    {
        Integer,
        Floating,
        Pointer,
    };
    Class cls = Class::Integer;
    uint64_t bits = 0; // integers sign-extended to 64 bits when signed
    bool isUnsigned = false;
    // 4 or 8 for integers after promotion. For floating values it is the byte size of float or
    // double, which picks the result type.
    uint32_t size = 4;
    double floating = 0;
    // Kept so that pointer arithmetic can size the element and FromOperand can rebuild a pointer
    // of the same type.
    ImTypeId type = 0; // pointers: the pointer type
};

// Keeps the low size bytes and sign-extends when signed. With size 4, 0xFFFFFFFF stays 0xFFFFFFFF
// as unsigned but becomes 0xFFFFFFFFFFFFFFFF, which is -1, as signed.
uint64_t Truncate(uint64_t bits, uint32_t size, bool isUnsigned)
{
    if (size >= 8)
        return bits;
    uint64_t mask = (uint64_t{1} << (size * 8)) - 1;
    bits &= mask;
    if (!isUnsigned && (bits >> (size * 8 - 1)) != 0)
        bits |= ~mask;
    return bits;
}

// C's conversion of a floating value to an integer is undefined outside the target type's
// range; the evaluator saturates to that range instead.
uint64_t FloatToBits(double value, bool isUnsigned, uint32_t size)
{
    // NaN has no position in any range, so it becomes 0.
    if (std::isnan(value))
        return 0;
    // Sizes of 8 or more are all treated as 64 bits.
    int bits = static_cast<int>(std::min<uint32_t>(size, 8) * 8);
    if (isUnsigned)
    {
        // For a 1-byte target, 300.0 saturates to 255, and any value at or below zero gives 0.
        double top = std::ldexp(1.0, bits); // one past the largest value
        if (value <= 0)
            return 0;
        if (value >= top)
            return bits == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bits) - 1;
        return static_cast<uint64_t>(value);
    }
    // Signed saturation: for 4 bytes, 3e9 gives 0x7FFFFFFF and -3e9 gives INT_MIN sign-extended to
    // 64 bits. In range, the cast truncates toward zero, so -2.7 gives -2.
    double top = std::ldexp(1.0, bits - 1);
    if (value >= top)
        return (uint64_t{1} << (bits - 1)) - 1;
    if (value < -top)
        return ~((uint64_t{1} << (bits - 1)) - 1);
    return static_cast<uint64_t>(static_cast<int64_t>(value));
}

// One evaluator per evaluation, and it keeps no state besides the type-only counter. Eval returns
// either immediate bytes or a located value; a located value's contents are read when an operator
// converts or loads it.
class Evaluator
{
public:
    explicit Evaluator(const ImContext& context) : m_context(context), m_types(context.Types()) {}

    ImValue Eval(const Node& node)
    {
        switch (node.kind)
        {
        case Node::Kind::Integer:
            // The literal's type comes from the table by the name the parser chose, so "int" has
            // the type table's int size.
            return ImValue::FromInteger(m_types.BaseType(node.integerType), node.integer,
                                        m_types.SizeOf(m_types.BaseType(node.integerType)));
        case Node::Kind::Floating:
            // An f suffix makes a 4-byte float; the value is rounded to single precision.
            return MakeFloating(node.floating, node.isFloat ? 4 : 8);
        case Node::Kind::Name:
            return Name(node.text);
        case Node::Kind::Unary:
            return Unary(node);
        case Node::Kind::Binary:
            return Binary(node);
        case Node::Kind::Cast:
            return Cast(CastType(node), Eval(*node.left));
        case Node::Kind::Member:
            return Member(Eval(*node.left), node.text);
        case Node::Kind::Arrow:
            // p->m is (*p).m: Dereference gives a located structure, and Member offsets into it
            // without reading.
            return Member(Dereference(Eval(*node.left), "->"), node.text);
        case Node::Kind::Index:
            // a[i] is computed as *(a + i). Add accepts the pointer on either side, so i[a] gives
            // the same element.
            return Dereference(Add(Eval(*node.left), Eval(*node.right), false), "[]");
        case Node::Kind::SizeofType:
            return Sizeof(CastType(node));
        case Node::Kind::SizeofValue:
        {
            // The operand only gives its type: nothing of it is read or computed.
            TypeOnly typeOnly(m_typeOnly);
            // TypeOnly is a counter, so a sizeof inside another sizeof's operand leaves the outer
            // one still in force after its own guard ends.
            return Sizeof(Eval(*node.left).type);
        }
        case Node::Kind::Conditional:
            return Conditional(node);
        case Node::Kind::Assignment:
            return Assignment(node);
        }
        throw EvalError("unknown expression");
    }

private:
    // While set, values are taken for their types only: no memory or register is read and no
    // arithmetic is done, as the operand of sizeof needs.
    struct TypeOnly
    {
        // Lowered by the destructor on every exit, including when an EvalError propagates.
        explicit TypeOnly(int& depth) : m_depth(depth) { ++m_depth; }
        ~TypeOnly() { --m_depth; }
        TypeOnly(const TypeOnly&) = delete;
        TypeOnly& operator=(const TypeOnly&) = delete;
        int& m_depth;
    };

    // Lifts TypeOnly for a while.
    struct RealValues
    {
        // Saves the current depth, sets it to zero, and restores the saved depth on exit, however
        // deep the enclosing sizeofs are.
        explicit RealValues(int& depth) : m_depth(depth), m_saved(depth) { m_depth = 0; }
        ~RealValues() { m_depth = m_saved; }
        RealValues(const RealValues&) = delete;
        RealValues& operator=(const RealValues&) = delete;
        int& m_depth;
        int m_saved;
    };

    // As C compilers of the GNU dialect have it, void and functions count one byte each. The
    // result is an int.
    ImValue Sizeof(ImTypeId typeId)
    {
        // A typedef resolves to what it names, so sizeof of a typedef is the size of its target.
        const ImType* type = m_types.Resolved(typeId);
        if (type == nullptr)
            throw EvalError("sizeof applied to a value without a type");
        // A size of 0 is reported as an incomplete type. Void and function types are the
        // exceptions handled just before.
        uint64_t size = type->size;
        if (type->kind == ImTypeKind::Void || type->kind == ImTypeKind::Function)
            size = 1;
        else if (size == 0)
            throw EvalError("sizeof applied to an incomplete type '" + m_types.Name(typeId) + "'");
        // A signed 4-byte int, so "sizeof(x) - 8" can come out negative.
        return MakeInteger(size, 4, false);
    }

    // The target takes the value converted to its type; the result is the target as it now
    // reads. Inside sizeof nothing is written.
    ImValue Assignment(const Node& node)
    {
        // Both sides are evaluated before anything is written. Inside sizeof the target comes back
        // unchanged, so "sizeof(x = 5)" gives x's size and leaves x alone.
        ImValue target = Eval(*node.left);
        const ImValue source = Eval(*node.right);
        if (m_typeOnly > 0)
            return target;
        // A literal, a computed result or a register that shares its word has no place; Name
        // returns such a register as a plain value, so "PRIMASK = 1" fails here.
        if (!target.hasLocation)
            throw EvalError("the left side of '=' is not a place in the target");
        std::string error;
        if (!m_context.Assign(target, source, error))
            throw EvalError(error);
        // Returned as a located value, so reading it afterwards shows what the target now holds,
        // as converted by Assign.
        return target;
    }

    // Only the operand the condition picks is evaluated, and it is the result as it is: its
    // own type, and its place when it has one.
    ImValue Conditional(const Node& node)
    {
        bool condition = false;
        {
            // Even inside sizeof the condition is read: it decides which type the result has.
            RealValues real(m_typeOnly);
            // The condition is taken as true when its operand is nonzero, by IsTrue, so a pointer,
            // an integer or a floating value may serve.
            condition = IsTrue(Eval(*node.left), "?:");
        }
        // The branches are not balanced: "flag ? c : 2.0" has c's type when flag is true and
        // double when it is false.
        return Eval(condition ? *node.right : *node.third);
    }

    ImValue MakeFloating(double value, uint32_t size)
    {
        // Any size other than 4 becomes an 8-byte double.
        if (size == 4)
        {
            float single = static_cast<float>(value);
            return ImValue::Immediate(m_types.Float(), &single, 4);
        }
        return ImValue::Immediate(m_types.Double(), &value, 8);
    }

    ImValue MakeInteger(uint64_t bits, uint32_t size, bool isUnsigned)
    {
        // Only the four 4- and 8-byte int types are made; callers have already promoted and
        // truncated the bits.
        ImTypeId type = size >= 8 ? (isUnsigned ? m_types.UnsignedLongLong() : m_types.LongLong())
                                  : (isUnsigned ? m_types.UnsignedInt() : m_types.Int());
        return ImValue::FromInteger(type, bits, size >= 8 ? 8 : 4);
    }

    // A signed int 0 or 1, as C's logical and comparison operators give.
    ImValue MakeBool(bool value) { return MakeInteger(value ? 1 : 0, 4, false); }

    ImValue MakePointer(ImTypeId pointerType, uint64_t address)
    {
        // Addresses are kept to 32 bits in a 4-byte value, the pointer size the evaluator uses
        // throughout.
        return ImValue::FromInteger(pointerType, address & 0xFFFFFFFFu, 4);
    }

    ImValue Name(const std::string& name)
    {
        // Variables are searched before constants, and both before registers, so a variable named
        // like a register hides the register. LookupSymbol itself prefers the current function's
        // locals and parameters.
        ImSymbolId symbol = m_context.LookupSymbol(name, ImSymVariable);
        if (symbol == 0)
            symbol = m_context.LookupSymbol(name, ImSymConstant);
        // For its type only, a variable need not be found in the frame: a value of its type
        // without contents stands in for it.
        if (const ImSymbol* found =
                m_context.Image() == nullptr ? nullptr : m_context.Image()->Symbol(symbol);
            m_typeOnly > 0 && found != nullptr && found->kind == ImSymCVariable)
            return ImValue::OptimizedOut(found->type);
        // SymbolValue may return an optimised-out value rather than failing. Only a failure to
        // build any value becomes an error.
        if (symbol != 0)
        {
            ImValue value;
            std::string error;
            if (!m_context.SymbolValue(symbol, value, error))
                throw EvalError(error);
            return value;
        }
        // A whole register is located in the register zone, so it can be assigned but not have its
        // address taken. A 4-byte float register reads as float and an 8-byte one as double; other
        // registers read as unsigned int or unsigned long long by size.
        if (const ImRegister* reg = m_context.Registers().Find(name); reg != nullptr && !reg->isField)
        {
            ImTypeId type = reg->isFloat
                                ? (reg->sizeBytes == 4 ? m_types.Float() : m_types.Double())
                                : (reg->sizeBytes == 8 ? m_types.UnsignedLongLong() : m_types.UnsignedInt());
            return ImValue::AtLocation(type, ImZoneRegisters, reg->address);
        }
        // A register that shares its word with others (PRIMASK, CONTROL, IPSR) has no place of
        // its own: it reads as its value.
        if (const ImRegister* reg = m_context.Registers().Find(name); reg != nullptr)
        {
            uint64_t bits = 0;
            // Inside sizeof the register is not read, and its value stays 0.
            if (m_typeOnly == 0 && !m_context.ReadRegister(reg->name, bits))
                throw EvalError("cannot read register '" + reg->name + "'");
            return ImValue::FromInteger(m_types.UnsignedInt(), bits, 4);
        }
        // A typedef name used as a value gets its own message, which is clearer than "unknown
        // symbol".
        if (m_context.Image() != nullptr && m_context.Image()->Lookup(name, ImSymTypedef) != 0)
            throw EvalError("'" + name + "' names a type, not a value");
        throw EvalError("unknown symbol '" + name + "'");
    }

public:
    // Resolves the base: a tag through the image, a canonical keyword name through the type table,
    // otherwise a typedef. It then applies the base's qualifiers and wraps one pointer level per
    // castPointers entry. Public because ParseType calls it on a parsed type name.
    ImTypeId CastType(const Node& node)
    {
        ImTypeId type = 0;
        const ImImage* image = m_context.Image();
        if (node.castTag)
        {
            // Structure and union tags are tried before enum tags, so when one name is both, the
            // structure or union wins.
            ImSymbolId tag = image == nullptr ? 0 : image->Lookup(node.castBase, ImSymStructUnionTag);
            if (tag == 0 && image != nullptr)
                tag = image->Lookup(node.castBase, ImSymEnumTag);
            if (tag == 0)
                throw EvalError("unknown type tag '" + node.castBase + "'");
            type = image->Symbol(tag)->type;
        }
        else if ((type = m_types.BaseType(node.castBase)) == 0)
        {
            ImSymbolId typedefSymbol = image == nullptr ? 0 : image->Lookup(node.castBase, ImSymTypedef);
            if (typedefSymbol == 0)
                throw EvalError("unknown type '" + node.castBase + "'");
            type = image->Symbol(typedefSymbol)->type;
        }
        // For "const char * volatile", const qualifies char, and volatile qualifies the pointer
        // built over it.
        type = m_types.Qualify(type, node.castQualifiers.isConst, node.castQualifiers.isVolatile);
        for (const Node::Qualifiers& pointer : node.castPointers)
            type = m_types.Qualify(m_types.PointerTo(type), pointer.isConst, pointer.isVolatile);
        return type;
    }

private:
    // Arrays and functions used as values become pointers to their first element or code.
    ImValue Decay(const ImValue& value)
    {
        const ImType* type = m_types.Resolved(value.type);
        if (type == nullptr)
            throw EvalError("value has no type");
        // An int array at 0x20000000 becomes an int* holding that address; a function becomes a
        // pointer to its own function type.
        if (type->kind == ImTypeKind::Array || type->kind == ImTypeKind::Function)
        {
            // Inside sizeof a value without a place may still decay, since only the resulting
            // pointer type matters there.
            if (!value.hasLocation && m_typeOnly == 0)
                throw EvalError(value.optimizedOut ? "value has been optimized out" : "value has no address");
            ImTypeId target = type->kind == ImTypeKind::Array ? type->target : value.type;
            return MakePointer(m_types.PointerTo(target), value.location.address);
        }
        return value;
    }

    // Decays arrays and functions, then reads the value by its type's kind: integers and enums are
    // promoted, floats are read as double and keep their size, and pointers become masked
    // addresses. Structures, void and other kinds cannot be operands.
    Operand ToOperand(const ImValue& raw, const char* op)
    {
        ImValue value = Decay(raw);
        const ImType* type = m_types.Resolved(value.type);
        std::string error;
        Operand operand;
        // Inside sizeof nothing is read; TypeOnlyOperand gives an operand of the same class, size
        // and signedness with the value zero.
        if (m_typeOnly > 0)
            return TypeOnlyOperand(value, *type, op);
        switch (type->kind)
        {
        case ImTypeKind::Integer:
        case ImTypeKind::Enum:
        {
            int64_t integer = 0;
            if (!m_context.ToInteger(value, integer, error))
                throw EvalError(error);
            // Integer promotion: everything narrower than int becomes int.
            operand.bits = static_cast<uint64_t>(integer);
            // Integer promotion example: an unsigned short 65535 becomes a signed 4-byte 65535.
            // Only 4- and 8-byte unsigned types stay unsigned, and types wider than 4 bytes keep
            // size 8.
            operand.size = type->size > 4 ? 8 : 4;
            operand.isUnsigned = type->size >= 4 && !type->isSigned;
            return operand;
        }
        case ImTypeKind::Float:
            operand.cls = Operand::Class::Floating;
            operand.size = type->size;
            if (!m_context.ToDouble(value, operand.floating, error))
                throw EvalError(error);
            return operand;
        case ImTypeKind::Pointer:
        {
            int64_t address = 0;
            if (!m_context.ToInteger(value, address, error))
                throw EvalError(error);
            operand.cls = Operand::Class::Pointer;
            // Masked to 32 bits, matching MakePointer, so comparisons and arithmetic on addresses
            // see the same width.
            operand.bits = static_cast<uint64_t>(address) & 0xFFFFFFFFu;
            operand.isUnsigned = true;
            operand.type = value.type;
            return operand;
        }
        default:
            throw EvalError(std::string("invalid operand of type '") + m_types.Name(value.type) + "' to '" +
                            op + "'");
        }
    }

    // The operand a value of the type would give, with the value zero.
    Operand TypeOnlyOperand(const ImValue& value, const ImType& type, const char* op)
    {
        // The value stays zero; callers in type-only mode look only at cls, size, isUnsigned and
        // type.
        Operand operand;
        switch (type.kind)
        {
        case ImTypeKind::Integer:
        case ImTypeKind::Enum:
            operand.size = type.size > 4 ? 8 : 4;
            operand.isUnsigned = type.size >= 4 && !type.isSigned;
            return operand;
        case ImTypeKind::Float:
            operand.cls = Operand::Class::Floating;
            operand.size = type.size;
            return operand;
        case ImTypeKind::Pointer:
            operand.cls = Operand::Class::Pointer;
            operand.isUnsigned = true;
            operand.type = value.type;
            return operand;
        default:
            throw EvalError(std::string("invalid operand of type '") + m_types.Name(value.type) + "' to '" +
                            op + "'");
        }
    }

    // C's usual arithmetic conversions, applied to both operands in place. Pointer operands are
    // never passed here; Add, Compare and Binary deal with them first.
    static void Balance(Operand& a, Operand& b)
    {
        if (a.cls == Operand::Class::Floating || b.cls == Operand::Class::Floating)
        {
            // If either side is floating, both become floating at the larger floating size: float
            // plus int gives float, and float plus double gives double.
            uint32_t size = std::max(a.cls == Operand::Class::Floating ? a.size : 0u,
                                     b.cls == Operand::Class::Floating ? b.size : 0u);
            for (Operand* operand : {&a, &b})
            {
                if (operand->cls != Operand::Class::Floating)
                {
                    // The integer's signedness decides how its 64 bits are read, so an unsigned
                    // 0xFFFFFFFF becomes 4294967295.0 rather than -1.0.
                    operand->floating = operand->isUnsigned
                                            ? static_cast<double>(operand->bits)
                                            : static_cast<double>(static_cast<int64_t>(operand->bits));
                    operand->cls = Operand::Class::Floating;
                }
                operand->size = size;
            }
            return;
        }
        uint32_t size = std::max(a.size, b.size);
        // Equal sizes make the pair unsigned if either is, so int -1 against 1u becomes 0xFFFFFFFF
        // and compares greater. Unequal sizes take the wider side's sign, so long long -1 stays
        // below an unsigned int 5.
        bool isUnsigned = a.size == b.size ? (a.isUnsigned || b.isUnsigned)
                                           : (a.size > b.size ? a.isUnsigned : b.isUnsigned);
        for (Operand* operand : {&a, &b})
        {
            operand->bits = Truncate(operand->bits, size, isUnsigned);
            operand->size = size;
            operand->isUnsigned = isUnsigned;
        }
    }

    ImValue FromOperand(const Operand& operand)
    {
        // The size picks float or double; for integers, truncation here is what wraps results such
        // as INT_MAX + 1 into INT_MIN.
        if (operand.cls == Operand::Class::Floating)
            return MakeFloating(operand.floating, operand.size);
        if (operand.cls == Operand::Class::Pointer)
            return MakePointer(operand.type, operand.bits);
        return MakeInteger(Truncate(operand.bits, operand.size, operand.isUnsigned), operand.size,
                           operand.isUnsigned);
    }

    bool IsTrue(const ImValue& value, const char* op)
    {
        Operand operand = ToOperand(value, op);
        // NaN compares unequal to zero, so it counts as true, as in C.
        return operand.cls == Operand::Class::Floating ? operand.floating != 0 : operand.bits != 0;
    }

    uint32_t PointeeSize(ImTypeId pointerType)
    {
        const ImType* pointer = m_types.Resolved(pointerType);
        // Arithmetic on void and function pointers steps by one byte, and so does arithmetic on a
        // type that cannot be resolved.
        const ImType* target = pointer == nullptr ? nullptr : m_types.Resolved(pointer->target);
        // Arithmetic on void and function pointers steps bytes, as GNU C does.
        if (target == nullptr || target->kind == ImTypeKind::Void || target->kind == ImTypeKind::Function)
            return 1;
        // A pointer to a structure that has no size cannot be stepped, so "p + 1" fails with that
        // structure's name.
        if (target->size == 0)
            throw EvalError("pointer arithmetic on an incomplete type '" + m_types.Name(pointer->target) +
                            "'");
        return target->size;
    }

    ImValue Unary(const Node& node)
    {
        const std::string& op = node.text;
        // & and * work on the value itself, its place or its pointer, and are not converted to
        // operands first.
        if (op == "&")
            return AddressOf(Eval(*node.left));
        if (op == "*")
            return Dereference(Eval(*node.left), "*");
        if (op == "!")
            return MakeBool(!IsTrue(Eval(*node.left), "!"));
        // Unary + only promotes, so "+c" on a char gives an int. Pointers are rejected for +, -
        // and ~.
        Operand operand = ToOperand(Eval(*node.left), op.c_str());
        if (operand.cls == Operand::Class::Pointer)
            throw EvalError("invalid operand of type '" + m_types.Name(operand.type) + "' to '" + op + "'");
        // Negation wraps in 64 bits and FromOperand truncates: "-1u" gives 0xFFFFFFFF as unsigned
        // int, and "-x" for INT_MIN stays INT_MIN.
        if (op == "-")
        {
            if (operand.cls == Operand::Class::Floating)
                operand.floating = -operand.floating;
            else
                operand.bits = 0 - operand.bits;
        }
        else if (op == "~")
        {
            if (operand.cls == Operand::Class::Floating)
                throw EvalError("invalid operand of type '" +
                                std::string(operand.size == 4 ? "float" : "double") + "' to '~'");
            // Inverts all 64 bits; truncation in FromOperand keeps the promoted width, so "~0" is
            // -1 as int.
            operand.bits = ~operand.bits;
        }
        return FromOperand(operand);
    }

    ImValue AddressOf(const ImValue& value)
    {
        if (!value.hasLocation)
            throw EvalError("cannot take the address of a value that is not in memory");
        // A register's location is in the register zone, not in memory, so it has no address a
        // pointer could hold.
        if (value.location.zone == ImZoneRegisters)
            throw EvalError("cannot take the address of a register");
        // The pointer's type is built from the value's own type, so "&a[0]" on an int array gives
        // int*.
        return MakePointer(m_types.PointerTo(value.type), value.location.address);
    }

    ImValue Dereference(const ImValue& raw, const char* op)
    {
        // Decaying first lets "*array" give its first element and "*func" give the function again.
        ImValue value = Decay(raw);
        const ImType* type = m_types.Resolved(value.type);
        if (type->kind != ImTypeKind::Pointer)
            throw EvalError(std::string("operand of '") + op + "' is not a pointer but '" +
                            m_types.Name(value.type) + "'");
        const ImType* target = m_types.Resolved(type->target);
        // A void target has no contents to read, so "*(void *)p" is rejected.
        if (target == nullptr || target->kind == ImTypeKind::Void)
            throw EvalError("cannot dereference '" + m_types.Name(value.type) + "'");
        Operand operand = ToOperand(value, op);
        // Only a place is produced: a located value in memory at the pointer's address. The
        // contents are read later, when an operator or Format needs them.
        return ImValue::AtLocation(type->target, ImZoneMemory, operand.bits);
    }

    ImValue Member(const ImValue& value, const std::string& name)
    {
        const ImType* type = m_types.Resolved(value.type);
        if (type == nullptr || (type->kind != ImTypeKind::Struct && type->kind != ImTypeKind::Union))
            throw EvalError("member '" + name + "' requested of '" + m_types.Name(value.type) +
                            "', which is not a structure or union");
        ImField field;
        if (!m_types.FindField(value.type, name, field))
            throw EvalError("no member named '" + name + "' in '" + m_types.Name(value.type) + "'");
        // An optimised-out structure gives optimised-out members of the right type, so printing
        // "s.x" still names its type.
        if (value.optimizedOut)
            return ImValue::OptimizedOut(field.type);
        if (field.bitSize != 0)
            return BitField(value, field);
        // A located structure yields a located member in the same zone, at the structure's address
        // plus the field's offset.
        if (value.hasLocation)
            return ImValue::AtLocation(field.type, value.location.zone,
                                       value.location.address + field.offset);
        uint32_t size = m_types.SizeOf(field.type);
        // An immediate structure is sliced: the member's bytes must lie within the value's bytes.
        if (size_t{field.offset} + size > value.bytes.size())
            throw EvalError("member '" + name + "' lies outside the value");
        ImValue member = ImValue::Immediate(field.type, value.bytes.data() + field.offset, size);
        // The missing flags are sliced like the bytes. If all of the member's bytes are missing,
        // the member is optimised out; if none are, the mask is dropped, so only a partly missing
        // member keeps it.
        if (!value.missing.empty())
        {
            auto first = value.missing.begin() + field.offset;
            member.missing.assign(first, first + size);
            if (std::all_of(member.missing.begin(), member.missing.end(),
                            [](uint8_t gone) { return gone != 0; }))
                return ImValue::OptimizedOut(field.type);
            if (!member.IsPartlyOptimizedOut())
                member.missing.clear();
        }
        return member;
    }

    // A bit-field has no address of its own: its value is taken out of the structure's bytes
    // at once.
    ImValue BitField(const ImValue& structure, const ImField& field)
    {
        const ImType* fieldType = m_types.Resolved(field.type);
        uint32_t fieldSize = m_types.SizeOf(field.type);
        // Bit-fields wider than 8 bytes or without a sized type cannot be extracted into a 64-bit
        // integer.
        if (fieldType == nullptr || fieldSize == 0 || fieldSize > 8)
            throw EvalError("bit-field '" + field.name + "' has no integer type");
        bool isSigned = fieldType->isSigned;
        // Inside sizeof, a zero of the field's type stands for the value without loading the
        // structure.
        if (m_typeOnly > 0)
            return ImValue::FromInteger(field.type, 0, fieldSize);
        // Only the bytes that hold the field's bits matter: a field at bitOffset 10 with bitSize 4
        // lies in byte 1 alone, while one at bitOffset 6 with bitSize 4 spans bytes 0 and 1.
        if (!structure.missing.empty())
        {
            const size_t firstByte = field.bitOffset / 8;
            const size_t lastByte = (size_t{field.bitOffset} + field.bitSize - 1) / 8;
            for (size_t at = firstByte; at <= lastByte && at < structure.missing.size(); ++at)
            {
                if (structure.missing[at] != 0)
                    return ImValue::OptimizedOut(field.type);
            }
            // The bytes the field needs are all present, so the mask is cleared and the call
            // repeats once on the complete structure.
            ImValue whole = structure;
            whole.missing.clear();
            return BitField(whole, field);
        }
        std::vector<uint8_t> bytes;
        std::string error;
        if (!m_context.Load(structure, bytes, error))
            throw EvalError(error);
        uint64_t bits = 0;
        // The bits are extracted and sign-extended when the field's type is signed.
        if (!ImExtractBitField(bytes.data(), bytes.size(), field.bitOffset, field.bitSize, isSigned, bits))
            throw EvalError("bit-field '" + field.name + "' lies outside the value");
        return ImValue::FromInteger(field.type, bits, fieldSize);
    }

    // Handles both + and -: pointer minus pointer, pointer plus or minus an integer, integer plus
    // pointer, and plain arithmetic after Balance.
    ImValue Add(const ImValue& left, const ImValue& right, bool subtract)
    {
        const char* op = subtract ? "-" : "+";
        Operand a = ToOperand(left, op);
        Operand b = ToOperand(right, op);
        if (a.cls == Operand::Class::Pointer && b.cls == Operand::Class::Pointer)
        {
            if (!subtract)
                throw EvalError("invalid operands to '+': two pointers");
            uint32_t size = PointeeSize(a.type);
            // The difference is taken in 32 bits as a signed value, then divided by the element
            // size: for int* values 0x20000010 and 0x20000000 the result is 4, and in the other
            // order -4.
            int64_t difference =
                static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(a.bits - b.bits)));
            return MakeInteger(static_cast<uint64_t>(difference / static_cast<int64_t>(size)), 4, false);
        }
        // Only for +, so "3 + p" is handled like "p + 3".
        if (b.cls == Operand::Class::Pointer && !subtract)
            std::swap(a, b);
        if (a.cls == Operand::Class::Pointer)
        {
            if (b.cls != Operand::Class::Integer)
                throw EvalError(std::string("invalid operands to '") + op + "': pointer and floating value");
            // The step wraps in 64 bits before masking, so a negative index works: p + (-1) on an
            // int* at 0x20000000 gives 0x1FFFFFFC.
            uint64_t step = b.bits * PointeeSize(a.type);
            a.bits = (subtract ? a.bits - step : a.bits + step) & 0xFFFFFFFFu;
            return FromOperand(a);
        }
        if (b.cls == Operand::Class::Pointer)
            throw EvalError("invalid operands to '-': number minus pointer");
        // Both operands are ordinary numbers from here on; FromOperand then truncates the result
        // to the balanced width.
        Balance(a, b);
        if (a.cls == Operand::Class::Floating)
            a.floating = subtract ? a.floating - b.floating : a.floating + b.floating;
        else
            a.bits = subtract ? a.bits - b.bits : a.bits + b.bits;
        return FromOperand(a);
    }

    ImValue Binary(const Node& node)
    {
        const std::string& op = node.text;
        // Inside sizeof both operands are still checked for being scalar, since each goes through
        // IsTrue; the value returned does not matter, only its int type.
        if (m_typeOnly > 0 && (op == "&&" || op == "||"))
        {
            IsTrue(Eval(*node.left), op.c_str());
            IsTrue(Eval(*node.right), op.c_str());
            return MakeBool(false);
        }
        if (op == "&&" || op == "||")
        {
            bool left = IsTrue(Eval(*node.left), op.c_str());
            // Short-circuit: && stops at a false left side and || at a true one, and the right
            // side is then never evaluated, so "p && *p" does not read through a null p.
            if (op == "&&" ? !left : left)
                return MakeBool(left);
            return MakeBool(IsTrue(Eval(*node.right), op.c_str()));
        }
        ImValue leftValue = Eval(*node.left);
        ImValue rightValue = Eval(*node.right);
        // + and - go to Add because only they accept pointer operands.
        if (op == "+" || op == "-")
            return Add(leftValue, rightValue, op == "-");
        Operand a = ToOperand(leftValue, op.c_str());
        Operand b = ToOperand(rightValue, op.c_str());
        bool comparison = op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=";
        if (comparison)
            return MakeBool(Compare(a, b, op));
        // Comparisons have already returned, so a pointer here meets an operator that takes
        // numbers only.
        if (a.cls == Operand::Class::Pointer || b.cls == Operand::Class::Pointer)
            throw EvalError("invalid operands to '" + op + "': pointer");
        // Shifts are not balanced: the result has the left operand's promoted type, whatever the
        // count's type.
        if (op == "<<" || op == ">>")
            return Shift(a, b, op == "<<");
        Balance(a, b);
        // Type-only results carry the balanced type; floating operands are still checked against
        // the operators that accept them.
        if (m_typeOnly > 0)
        {
            if (a.cls == Operand::Class::Floating && op != "*" && op != "/")
                throw EvalError("invalid operands to '" + op + "': floating value");
            return FromOperand(a);
        }
        if (a.cls == Operand::Class::Floating)
        {
            if (op == "*")
                a.floating *= b.floating;
            else if (op == "/")
            {
                // A floating division by zero is an error rather than an infinity.
                if (b.floating == 0)
                    throw EvalError("division by zero");
                a.floating /= b.floating;
            }
            else
                throw EvalError("invalid operands to '" + op + "': floating value");
            return FromOperand(a);
        }
        a.bits = Arithmetic(a, b, op);
        return FromOperand(a);
    }

    static uint64_t Arithmetic(const Operand& a, const Operand& b, const std::string& op)
    {
        // Products wrap in 64 bits, and FromOperand's truncation makes them wrap at the balanced
        // width.
        if (op == "*")
            return a.bits * b.bits;
        if (op == "&")
            return a.bits & b.bits;
        if (op == "|")
            return a.bits | b.bits;
        if (op == "^")
            return a.bits ^ b.bits;
        // "/" and "%"
        if (Truncate(b.bits, a.size, true) == 0)
            throw EvalError("division by zero");
        // Unsigned operands are cut to their width first, so high bits left over from sign
        // extension cannot change the quotient.
        if (a.isUnsigned)
        {
            uint64_t left = Truncate(a.bits, a.size, true);
            uint64_t right = Truncate(b.bits, a.size, true);
            return op == "/" ? left / right : left % right;
        }
        // Signed bits are already sign-extended to 64, so int64 division truncates toward zero: -7
        // / 2 is -3 and -7 % 2 is -1. INT_MIN / -1 gives 0 - bits, which FromOperand truncates
        // back to INT_MIN.
        auto left = static_cast<int64_t>(a.bits);
        auto right = static_cast<int64_t>(b.bits);
        if (right == -1) // the one quotient that overflows: wrap as the target does
            return op == "/" ? 0 - a.bits : 0;
        return static_cast<uint64_t>(op == "/" ? left / right : left % right);
    }

    ImValue Shift(Operand a, const Operand& b, bool left)
    {
        if (a.cls != Operand::Class::Integer || b.cls != Operand::Class::Integer)
            throw EvalError(std::string("invalid operands to '") + (left ? "<<" : ">>") +
                            "': floating value");
        // A negative count is treated as the largest count, so it falls into the count >= width
        // case below.
        uint64_t count = b.isUnsigned || static_cast<int64_t>(b.bits) >= 0 ? b.bits : ~uint64_t{0};
        uint32_t width = a.size * 8;
        uint64_t value = Truncate(a.bits, a.size, a.isUnsigned);
        // An arithmetic right shift is built from a logical one: for -8 >> 1, ~value is 7, 7 >> 1
        // is 3, and ~3 is -4.
        bool negative = !a.isUnsigned && static_cast<int64_t>(value) < 0;
        // A count at or beyond the width gives 0, or -1 for a negative value shifted right: "1 <<
        // 32" on int is 0, while "1LL << 32" is 4294967296.
        if (count >= width)
            a.bits = left || !negative ? 0 : ~uint64_t{0};
        else if (left)
            a.bits = value << count;
        else
            a.bits = negative ? ~((~value) >> count) : value >> count;
        return FromOperand(a);
    }

    bool Compare(Operand a, Operand b, const std::string& op)
    {
        bool less = false;
        bool equal = false;
        // A pointer may be compared with a pointer or an integer, as in "p == 0"; both sides are
        // compared as unsigned 32-bit addresses.
        if (a.cls == Operand::Class::Pointer || b.cls == Operand::Class::Pointer)
        {
            if (a.cls == Operand::Class::Floating || b.cls == Operand::Class::Floating)
                throw EvalError("invalid operands to '" + op + "': pointer and floating value");
            uint64_t left = a.bits & 0xFFFFFFFFu;
            uint64_t right = b.bits & 0xFFFFFFFFu;
            less = left < right;
            equal = left == right;
        }
        else
        {
            Balance(a, b);
            if (a.cls == Operand::Class::Floating)
            {
                // With a NaN operand every comparison is false except !=.
                if (std::isnan(a.floating) || std::isnan(b.floating))
                    return op == "!=";
                less = a.floating < b.floating;
                equal = a.floating == b.floating;
            }
            else if (a.isUnsigned)
            {
                // After Balance both sides have the same size and the same signedness, so each
                // side's own size is the common size here.
                uint64_t left = Truncate(a.bits, a.size, true);
                uint64_t right = Truncate(b.bits, b.size, true);
                less = left < right;
                equal = left == right;
            }
            else
            {
                // Signed bits are sign-extended to 64, so a plain int64 comparison orders them
                // correctly.
                less = static_cast<int64_t>(a.bits) < static_cast<int64_t>(b.bits);
                equal = a.bits == b.bits;
            }
        }
        if (op == "==")
            return equal;
        if (op == "!=")
            return !equal;
        if (op == "<")
            return less;
        if (op == ">")
            return !less && !equal;
        if (op == "<=")
            return less || equal;
        // Only ">=" is left, as the parser admits no other comparison here.
        return !less;
    }

    ImValue Cast(ImTypeId target, const ImValue& value)
    {
        const ImType* type = m_types.Resolved(target);
        if (type == nullptr)
            throw EvalError("unknown type");
        switch (type->kind)
        {
        case ImTypeKind::Integer:
        case ImTypeKind::Enum:
        case ImTypeKind::Pointer:
        {
            Operand operand = ToOperand(value, "cast");
            // Pointer targets count as unsigned, so a negative floating value cast to a pointer
            // saturates to 0.
            bool isUnsigned = type->kind == ImTypeKind::Pointer || !type->isSigned;
            // A floating value saturates to the target's range through FloatToBits; an integer or
            // pointer operand keeps its bits, and FromInteger receives the target's size.
            uint64_t bits = operand.cls == Operand::Class::Floating
                                ? FloatToBits(operand.floating, isUnsigned, type->size)
                                : operand.bits;
            // For a type with isBool set, any nonzero operand gives 1: 0.5 and 256 both become 1
            // rather than 0.
            if (type->isBool)
                bits = operand.cls == Operand::Class::Floating ? operand.floating != 0 : operand.bits != 0;
            return ImValue::FromInteger(target, bits, type->size);
        }
        case ImTypeKind::Float:
        {
            Operand operand = ToOperand(value, "cast");
            if (operand.cls == Operand::Class::Pointer)
                throw EvalError("cannot cast a pointer to '" + m_types.Name(target) + "'");
            // The integer's signedness decides its reading, so an unsigned 0xFFFFFFFF converts to
            // 4294967295.0.
            double number = operand.cls == Operand::Class::Floating ? operand.floating
                            : operand.isUnsigned                    ? static_cast<double>(operand.bits)
                                                 : static_cast<double>(static_cast<int64_t>(operand.bits));
            ImValue result = MakeFloating(number, type->size == 4 ? 4 : 8);
            // The result carries the target type itself, so a cast to a floating typedef keeps
            // that name.
            result.type = target;
            return result;
        }
        default:
            throw EvalError("cannot cast to '" + m_types.Name(target) + "'");
        }
    }

    const ImContext& m_context;
    ImTypeTable& m_types;
    // Above zero while inside a sizeof operand; RealValues drops it to zero while a conditional's
    // condition is read.
    int m_typeOnly = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------

ImExpression::ImExpression(std::string text, std::unique_ptr<Node> root)
    : m_text(std::move(text)), m_root(std::move(root))
{
}

ImExpression::~ImExpression() = default;

// The target of a top-level assignment, spelled as in the source text; empty when the expression
// is not an assignment. For "a.b = 3" it is "a.b", and for "x=1" it is "x".
std::string ImExpression::AssignedTarget() const
{
    if (!m_root || m_root->kind != Node::Kind::Assignment)
        return {};
    std::string target = m_text.substr(m_root->targetBegin, m_root->targetEnd - m_root->targetBegin);
    // Only trailing spaces and tabs lie between the target and its '=', so trimming them leaves
    // the target's last token as the end.
    target.erase(target.find_last_not_of(" \t") + 1);
    return target;
}

// Tokenizing and parsing need no context; the image, when present, only helps tell typedef names
// from values. On a syntax error it returns null and sets error.
std::unique_ptr<ImExpression> ImExpression::Parse(const std::string& text, const ImImage* image,
                                                  std::string& error)
{
    try
    {
        Parser parser(Tokenize(text), image);
        auto root = parser.ParseAll();
        // The text is kept alongside the tree so that AssignedTarget can quote the original
        // spelling later.
        return std::unique_ptr<ImExpression>(new ImExpression(text, std::move(root)));
    }
    catch (const SyntaxError& failure)
    {
        error = failure.what();
        return nullptr;
    }
}

// Both parsing and type resolution happen here, so catching runtime_error covers SyntaxError and
// EvalError alike. A failure returns 0 with the message in error.
ImTypeId ImExpression::ParseType(const std::string& text, const ImContext& context, std::string& error)
{
    try
    {
        Parser parser(Tokenize(text), context.Image());
        auto node = parser.ParseTypeOnly();
        Evaluator evaluator(context);
        return evaluator.CastType(*node);
    }
    catch (const std::runtime_error& failure)
    {
        error = failure.what();
        return 0;
    }
}

// The parsed tree is not changed by evaluation, so one expression can be evaluated again in other
// contexts. Only EvalError is caught here.
bool ImExpression::Evaluate(const ImContext& context, ImValue& result, std::string& error) const
{
    try
    {
        // A fresh evaluator per call starts with the type-only counter at zero, whatever an
        // earlier evaluation threw.
        Evaluator evaluator(context);
        result = evaluator.Eval(*m_root);
        return true;
    }
    catch (const EvalError& failure)
    {
        error = failure.what();
        return false;
    }
}
