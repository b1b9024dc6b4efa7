// Short games written as built-in calls, one statement a line, made into
// the assembly of a one-room game's create event:
//   name = f(a, b)     the result kept in the instance variable name
//                      (builtin.name: the built-in variable)
//   f(a, b)            the result dropped
//   show e             e printed by show_debug_message
// Arguments: nested calls, instance variable names, numbers (Real; an "i"
// suffix makes an Int32, "l" an Int64) and "quoted" Strings.
#pragma once

#include "support/AssemblyGame.h"

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

namespace callscript {

class Compiler {
public:
    explicit Compiler(const std::string& line) : m_text(line) {}

    std::string Statement() {
        Skip();
        if (m_text.compare(m_at, 5, "show ") == 0) {
            m_at += 5;
            Expression();
            End();
            m_out += "    call.i show_debug_message 1\n    popz.v\n";
            return m_out;
        }
        const size_t start = m_at;
        const std::string first = Name();
        Skip();
        if (m_at < m_text.size() && m_text[m_at] == '=') {
            ++m_at;
            Expression();
            End();
            m_out += "    pop.v.v " + Qualified(first) + "\n";
            return m_out;
        }
        m_at = start;
        Expression();
        End();
        m_out += "    popz.v\n";
        return m_out;
    }

private:
    // There are no operators: "1 / f(x)" would otherwise run as "1".
    void End() {
        Skip();
        if (m_at < m_text.size()) throw std::runtime_error("unexpected text after the expression: " + m_text);
    }

    void Skip() {
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
    }

    // A plain name is an instance variable; builtin.name stays as written.
    static std::string Qualified(const std::string& name) {
        return name.find('.') == std::string::npos ? "self." + name : name;
    }

    std::string Name() {
        Skip();
        const size_t start = m_at;
        while (m_at < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_at])) ||
                                        m_text[m_at] == '_' || m_text[m_at] == '@' || m_text[m_at] == '.'))
            ++m_at;
        return m_text.substr(start, m_at - start);
    }

    // Each argument's code, in source order; pushed last first.
    void Expression() {
        Skip();
        if (m_at >= m_text.size()) throw std::runtime_error("expression expected: " + m_text);
        const char c = m_text[m_at];
        if (c == '"') {
            const size_t end = m_text.find('"', m_at + 1);
            m_out += "    push.s " + m_text.substr(m_at, end - m_at + 1) + "\n    conv.s.v\n";
            m_at = end + 1;
            return;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
            const size_t start = m_at++;
            while (m_at < m_text.size() &&
                   (std::isdigit(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '.' ||
                    m_text[m_at] == 'e' || m_text[m_at] == '-'))
                ++m_at;
            const std::string number = m_text.substr(start, m_at - start);
            if (m_at < m_text.size() && m_text[m_at] == 'i') {
                ++m_at;
                m_out += "    push.i " + number + "\n    conv.i.v\n";
            } else if (m_at < m_text.size() && m_text[m_at] == 'l') {
                ++m_at;
                m_out += "    push.l " + number + "\n    conv.l.v\n";
            } else {
                m_out += "    push.d " + number + "\n    conv.d.v\n";
            }
            return;
        }
        const std::string name = Name();
        Skip();
        if (m_at >= m_text.size() || m_text[m_at] != '(') {
            m_out += "    push.v " + Qualified(name) + "\n";
            return;
        }
        ++m_at;
        std::vector<std::string> arguments;
        Skip();
        while (m_at < m_text.size() && m_text[m_at] != ')') {
            Compiler inner(m_text);
            inner.m_at = m_at;
            inner.Expression();
            arguments.push_back(inner.m_out);
            m_at = inner.m_at;
            Skip();
            if (m_at < m_text.size() && m_text[m_at] == ',') ++m_at;
            Skip();
        }
        ++m_at;
        for (auto it = arguments.rbegin(); it != arguments.rend(); ++it)
            m_out += *it;
        m_out += "    call.i " + name + " " + std::to_string(arguments.size()) + "\n";
    }

    std::string m_text;
    size_t m_at = 0;
    std::string m_out;
};

// The statements' assembly, without a closing exit.
inline std::string Statements(const std::vector<std::string>& statements) {
    std::string code;
    for (const std::string& s : statements)
        code += Compiler(s).Statement();
    return code;
}

// The create event's assembly for the statements, ended by exit.
inline std::string Assemble(const std::vector<std::string>& statements) {
    return Statements(statements) + "    exit.i\n";
}

// Builds the statements, then a last show "end", into a one-room game in
// dir and runs it with the shipped runner.
inline assemblygame::Run RunStatements(const std::filesystem::path& dir, std::vector<std::string> statements,
                                       const assemblygame::RunOptions& options = {}) {
    statements.push_back("show \"end\"");
    assemblygame::Program program;
    program.main = Assemble(statements);
    return assemblygame::BuildAndRun(dir, program, options);
}

} // namespace callscript
