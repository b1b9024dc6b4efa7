/*
 * Turns a script's text into assembly text in one pass, with no syntax tree between. Tokens cuts
 * the text into a list closed by an End token, and Compiler walks that list by recursive descent,
 * its reading methods returning the instructions for what they have read. Operand code is joined
 * in front of the instruction that uses it, as a stack machine needs. m_at is the only state that
 * moves while parsing, so a statement can be tried as a place and read again as an expression.
 * Faults of syntax and unknown names leave as ScriptError.
 */
#include "shell/hunt/HuntScript.h"

#include "shell/hunt/HuntAsm.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

namespace hunt {

namespace {

struct Token {
    enum Kind { Name, Number, Textual, Symbol, End } kind = End;
    std::string text;
    int line = 1;
};

// The list is never empty: End closes it even for an empty source, and Peek and Next depend on
// that. A character no rule knows becomes a one-character symbol, so a stray # is refused by the
// parser, not here.
std::vector<Token> Tokens(const std::string& source, const std::string& where) {
    std::vector<Token> out;
    int line = 1;
    for (size_t i = 0; i < source.size();) {
        const char c = source[i];
        if (c == '\n') ++line;
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            // Stops at the newline rather than after it, so that the next round of the loop counts
            // the line.
            while (i < source.size() && source[i] != '\n')
                ++i;
            continue;
        }
        Token t;
        t.line = line;
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@') {
            size_t j = i;
            while (j < source.size() && (std::isalnum(static_cast<unsigned char>(source[j])) ||
                                         source[j] == '_' || source[j] == '@'))
                ++j;
            t.kind = Token::Name;
            t.text = source.substr(i, j - i);
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < source.size() &&
                    std::isdigit(static_cast<unsigned char>(source[i + 1])))) {
            size_t j = i;
            // Letters are taken too, which keeps 0x1F one token; stod later reads it as 31.
            while (j < source.size() &&
                   (std::isalnum(static_cast<unsigned char>(source[j])) || source[j] == '.'))
                ++j;
            t.kind = Token::Number;
            t.text = source.substr(i, j - i);
            i = j;
        } else if (c == '"') {
            size_t j = i + 1;
            // A backslash takes the next character with it, so an escaped quote does not close the
            // text. As the very last character it carries j past the end, which the >= test below
            // covers.
            while (j < source.size() && source[j] != '"')
                j += source[j] == '\\' ? 2 : 1;
            if (j >= source.size())
                throw ScriptError(where + ":" + std::to_string(line) + ": text without its end");
            t.kind = Token::Textual;
            t.text = source.substr(i + 1, j - i - 1);
            i = j + 1;
        } else {
            static const char* const kPairs[] = {"==", "!=", "<=", ">=", "&&", "||"};
            t.kind = Token::Symbol;
            t.text = std::string(1, c);
            // The longer symbol has to win, or "<=" would fall apart into "<" and "=". At the last
            // character compare sees only one and matches no pair.
            for (const char* p : kPairs)
                if (source.compare(i, 2, p) == 0) t.text = p;
            i += t.text.size();
        }
        out.push_back(t);
    }
    Token end;
    end.line = line;
    out.push_back(end);
    return out;
}

class Compiler {
public:
    // names is held by reference and must outlive the compiler. The text is cut up here already,
    // so an unclosed text throws before any parsing.
    Compiler(const std::string& source, const ScriptNames& names, const std::string& where)
        : m_tokens(Tokens(source, where)), m_names(names), m_where(where) {}

    std::string Value() {
        std::string value = Expression();
        if (Peek().kind != Token::End) Fail("more after the value");
        return value;
    }

    std::string Program() {
        std::string code;
        // Ends because Statement either consumes at least one token or throws.
        while (Peek().kind != Token::End)
            code += Statement();
        return code;
    }

private:
    const Token& Peek(size_t ahead = 0) const {
        // Looking ahead past the last token gives End again instead of leaving the vector.
        return m_tokens[std::min(m_at + ahead, m_tokens.size() - 1)];
    }
    Token Next() {
        Token t = Peek();
        if (m_at < m_tokens.size() - 1) ++m_at;
        return t;
    }
    bool IsSymbol(const char* s, size_t ahead = 0) const {
        return Peek(ahead).kind == Token::Symbol && Peek(ahead).text == s;
    }
    bool IsWord(const char* s) const { return Peek().kind == Token::Name && Peek().text == s; }
    [[noreturn]] void Fail(const std::string& what) const {
        // The line is that of the token at m_at, so a missing semicolon is reported where the next
        // token stands.
        throw ScriptError(m_where + ":" + std::to_string(Peek().line) + ": " + what + " (at \"" +
                          Peek().text + "\")");
    }
    void Expect(const char* s) {
        if (!IsSymbol(s)) Fail(std::string("expected ") + s);
        Next();
    }
    std::string Word() {
        if (Peek().kind != Token::Name) Fail("expected a name");
        return Next().text;
    }

    std::string Block() {
        // Braces are read only here; a bare block standing as its own statement fails in Primary
        // with "expected a value".
        if (!IsSymbol("{")) return Statement();
        Next();
        std::string code;
        while (!IsSymbol("}")) {
            if (Peek().kind == Token::End) Fail("block without its end");
            code += Statement();
        }
        Next();
        return code;
    }

    std::string Parenthesised() {
        Expect("(");
        std::string value = Expression();
        Expect(")");
        return value;
    }

    std::string Statement() {
        if (IsSymbol(";")) {
            Next();
            return "";
        }
        if (IsWord("if")) {
            Next();
            const std::string condition = Parenthesised();
            const std::string then = Block();
            std::string otherwise;
            // The innermost if looks for else first, so in "if (a) if (b) x(); else y();" the else
            // belongs to b.
            if (IsWord("else")) {
                Next();
                otherwise = Block();
            }
            return If(condition, then, otherwise);
        }
        if (IsWord("while")) {
            Next();
            // Read into a local before Block is called: both move m_at, and C++ leaves open the
            // order in which arguments are evaluated.
            const std::string condition = Parenthesised();
            return While(condition, Block());
        }
        if (IsWord("with")) {
            Next();
            const std::string target = Parenthesised();
            return With(target, Block());
        }
        if (IsWord("try")) {
            Next();
            const std::string body = Block();
            if (!IsWord("catch")) Fail("try without catch");
            Next();
            return Try(body, Block());
        }
        if (IsWord("return")) {
            Next();
            const std::string value = Expression();
            Expect(";");
            return value + "    ret.v\n";
        }
        if (IsWord("exit")) {
            Next();
            Expect(";");
            return "    exit.i\n";
        }
        // An assignment or a call: the left side is read as a place first.
        const size_t start = m_at;
        Place place;
        if (TryPlace(&place) && IsSymbol("=")) {
            Next();
            const std::string value = Expression();
            Expect(";");
            return Store(place, value);
        }
        // The trial read only built strings, so resetting the position undoes it completely.
        m_at = start;
        const std::string value = Expression();
        Expect(";");
        // The unused result is popped, which leaves the stack level after the statement.
        return value + "    popz.v\n";
    }

    // A place a value can be stored into.
    struct Place {
        enum Kind { Global, Self, Builtin, BuiltinElement, Member } kind = Global;
        std::string name;
        std::string holder; // Member: the value holding it; BuiltinElement: the index
    };

    // On false no token has been consumed; on true m_at stands behind the whole place. A fault
    // inside it, such as a missing "]", throws instead of returning false.
    bool TryPlace(Place* place) {
        if (Peek().kind != Token::Name) return false;
        const std::string first = Peek().text;
        if ((first == "global" || first == "self") && IsSymbol(".", 1)) {
            Next();
            Next();
            place->kind = first == "global" ? Place::Global : Place::Self;
            place->name = Word();
        } else if (m_names.builtins.count(first)) {
            Next();
            place->kind = Place::Builtin;
            place->name = first;
            if (IsSymbol("[")) {
                Next();
                place->kind = Place::BuiltinElement;
                place->holder = Expression();
                Expect("]");
            }
        } else {
            return false;
        }
        // Members further along: everything but the last is a value.
        while (IsSymbol(".")) {
            Next();
            // The code that reads the place so far must be made before the place is overwritten.
            // For global.a.b.c the holder first becomes the read of global.a, then the read of its
            // member b, and c is left as the name to load or store.
            const std::string holder = Load(*place);
            place->kind = Place::Member;
            place->holder = holder;
            place->name = Word();
        }
        return true;
    }

    std::string Load(const Place& place) {
        switch (place.kind) {
        case Place::Global:
            return hunt::Global(place.name);
        case Place::Self:
            return hunt::Self(place.name);
        case Place::Builtin:
            return hunt::Builtin(place.name);
        case Place::BuiltinElement:
            return place.holder + "    conv.v.i\n    push.v builtin." + place.name + "[]\n";
        case Place::Member:
            return Member(place.holder, place.name);
        }
        return "";
    }

    // A built-in variable is read inside a with-block on the holder and carried out through
    // global.hunt_member, so a script that uses a global of that name finds it overwritten.
    std::string Member(const std::string& holder, const std::string& name) {
        if (m_names.builtins.count(name))
            return With(holder, SetGlobal("hunt_member", hunt::Builtin(name))) + hunt::Global("hunt_member");
        return MemberOf(holder, name);
    }

    std::string Store(const Place& place, const std::string& value) {
        switch (place.kind) {
        case Place::Global:
            return SetGlobal(place.name, value);
        case Place::Self:
            return SetSelf(place.name, value);
        case Place::Builtin:
            return SetBuiltin(place.name, value);
        case Place::BuiltinElement:
            return value + place.holder + "    conv.v.i\n    pop.v.v builtin." + place.name + "[]\n";
        case Place::Member:
            // A built-in variable of another instance is reached from inside
            // a with-block: its name has no record of an instance variable.
            if (m_names.builtins.count(place.name))
                return SetGlobal("hunt_member", value) +
                       With(place.holder, SetBuiltin(place.name, hunt::Global("hunt_member")));
            return SetMemberOf(place.holder, place.name, value);
        }
        return "";
    }

    // && and || share one level and group from the left: a || b && c is (a || b) && c. The result
    // is turned back into a variable, the form the other operators here work on.
    std::string Expression() {
        std::string left = Comparison();
        while (IsSymbol("&&") || IsSymbol("||")) {
            const std::string op = Next().text;
            const std::string right = Comparison();
            left = left + "    conv.v.b\n" + right + "    conv.v.b\n    " + (op == "&&" ? "and" : "or") +
                   ".b.b\n    conv.b.v\n";
        }
        return left;
    }

    std::string Comparison() {
        std::string left = Sum();
        static const std::map<std::string, const char*> kKinds = {{"==", "eq"}, {"!=", "ne"}, {"<", "lt"},
                                                                  {"<=", "le"}, {">", "gt"},  {">=", "ge"}};
        while (Peek().kind == Token::Symbol && kKinds.count(Peek().text)) {
            const char* how = kKinds.at(Next().text);
            // The loop chains: 3 < 2 < 1 compares the result of 3 < 2 with 1.
            left = left + Sum() + "    set.v.v " + how + "\n    conv.b.v\n";
        }
        return left;
    }

    std::string Sum() {
        std::string left = Product();
        while (IsSymbol("+") || IsSymbol("-")) {
            const std::string op = Next().text;
            // Joining to the left keeps 10 - 3 - 2 at 5; the left operand is pushed first.
            left = left + Product() + (op == "+" ? "    add.v.v\n" : "    sub.v.v\n");
        }
        return left;
    }

    std::string Product() {
        std::string left = Unary();
        while (IsSymbol("*") || IsSymbol("/")) {
            const std::string op = Next().text;
            left = left + Unary() + (op == "*" ? "    mul.v.v\n" : "    div.v.v\n");
        }
        return left;
    }

    std::string Unary() {
        if (IsSymbol("-")) {
            Next();
            return Unary() + "    neg.v\n";
        }
        if (IsSymbol("!")) {
            Next();
            // Not is a comparison with zero, and it binds tighter than the binary operators: !a ==
            // b is (!a) == b.
            return Unary() + Int(0) + "    set.v.v eq\n    conv.b.v\n";
        }
        return Postfix();
    }

    std::string Postfix() {
        std::string value = Primary();
        // TryPlace has already taken the dots behind a place; this loop serves values that are no
        // place, such as the result of a call or a parenthesis.
        while (IsSymbol(".")) {
            Next();
            value = Member(value, Word());
        }
        return value;
    }

    std::string Primary() {
        const Token t = Peek();
        if (t.kind == Token::Number) {
            Next();
            const double v = std::stod(t.text);
            // 7 becomes an integer, while 7.0 keeps its text as a real because of the point.
            // 2147483647 itself fails the strict comparison and becomes a real too.
            if (v == std::floor(v) && std::fabs(v) < 2147483647.0 && t.text.find('.') == std::string::npos)
                return Int(long(v));
            return Real(t.text);
        }
        if (t.kind == Token::Textual) {
            Next();
            return Text(t.text);
        }
        if (IsSymbol("(")) return Parenthesised();
        if (t.kind != Token::Name) Fail("expected a value");
        if (t.text == "undefined") {
            Next();
            return Call("variable_struct_get", {Call("@@NewObject@@"), Text("missing")});
        }
        // Tested before arguments, places and constants, so a name followed by "(" is a call
        // whatever else it could mean, and it is not looked up in m_names.
        if (IsSymbol("(", 1)) {
            const std::string name = Word();
            Next();
            std::vector<std::string> args;
            // An empty list and a comma before ")" are both accepted. If the text ends here,
            // Expression throws, so the loop cannot run on.
            while (!IsSymbol(")")) {
                args.push_back(Expression());
                if (IsSymbol(","))
                    Next();
                else if (!IsSymbol(")"))
                    Fail("expected , or )");
            }
            Next();
            return Call(name, args);
        }
        if (t.text.rfind("argument", 0) == 0 && t.text.size() > 8 &&
            std::isdigit(static_cast<unsigned char>(t.text[8]))) {
            Next();
            return "    push.v args." + t.text + "\n";
        }
        Place place;
        if (TryPlace(&place)) return Load(place);
        if (m_names.numbers.count(t.text)) {
            Next();
            const double v = m_names.numbers.at(t.text);
            if (v == std::floor(v) && std::fabs(v) < 2147483647.0) return Int(long(v));
            char buffer[64];
            // Seventeen significant digits are enough to give back the same double.
            std::snprintf(buffer, sizeof buffer, "%.17g", v);
            return Real(buffer);
        }
        Fail("unknown name " + t.text);
    }

    std::vector<Token> m_tokens;
    size_t m_at = 0;
    const ScriptNames& m_names;
    std::string m_where;
};

} // namespace

std::string CompileScript(const std::string& source, const ScriptNames& names, const std::string& where) {
    return Compiler(source, names, where).Program();
}

std::string CompileValue(const std::string& source, const ScriptNames& names, const std::string& where) {
    return Compiler(source, names, where).Value();
}

} // namespace hunt
