/*
 * Turns assembly text into 32-bit instruction words, together with the lists of variables,
 * functions, strings and source positions that go with them. Assemble runs one Assembler over the
 * text: Line takes source notes and labels, Directive the settings, and ParseMnemonic and Emit the
 * instructions. Emit appends words at once and leaves label operands as zero bits, noted in one of
 * three fixup lists. Run fills these in after the last line, so a label may be used before it is
 * defined. The first error throws AssemblyError and no output is returned.
 */
#include "Assembler.h"

#include "vm/VMFormat.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace vmasm {

namespace {

// One row of the mnemonic table. The low five bits of top select the case in Emit, so rows such as
// pop (0x45) and popv (0x05) share a case and are told apart there by the full byte.
struct Base {
    const char* name;
    uint32_t top;  // 8-bit opcode
    // An exact count, not a maximum: a token with more or fewer suffixes does not match the row.
    int suffixes;  // type suffixes it takes
    // Read for rows with top 0xFF only, where 0 marks the plain break.
    int32_t imm16; // break sub-operation
};

// Longest names first, so "push.i" is tried before "push".
const Base kBases[] = {
    {"restorearef", 0xFF, 0, kBreakRestoreARef}, {"isstaticok", 0xFF, 0, kBreakIsStaticOk},
    {"setstatic", 0xFF, 0, kBreakSetStatic},     {"savearef", 0xFF, 0, kBreakSaveARef},
    {"setowner", 0xFF, 0, kBreakSetOwner},       {"chkindex", 0xFF, 0, kBreakChkIndex},
    {"pushenv", 0xBA, 0, 0},                     {"pushac", 0xFF, 0, kBreakPushAC},
    {"pushaf", 0xFF, 0, kBreakPushAF},           {"popenv", 0xBB, 0, 0},
    {"push.i", 0x84, 1, 0},                      {"push.l", 0xC1, 1, 0},
    {"push.g", 0xC2, 1, 0},                      {"push.b", 0xC3, 1, 0},
    {"popaf", 0xFF, 0, kBreakPopAF},             {"break", 0xFF, 0, 0},
    {"pushv", 0x80, 1, 0},                       {"push", 0xC0, 1, 0},
    {"popv", 0x05, 2, 0},                        {"popz", 0x9E, 1, 0},
    {"pop", 0x45, 2, 0},                         {"dup", 0x86, 1, 0},
    {"conv", 0x07, 2, 0},                        {"mul", 0x08, 2, 0},
    {"div", 0x09, 2, 0},                         {"rem", 0x0A, 2, 0},
    {"mod", 0x0B, 2, 0},                         {"add", 0x0C, 2, 0},
    {"sub", 0x0D, 2, 0},                         {"and", 0x0E, 2, 0},
    {"or", 0x0F, 2, 0},                          {"xor", 0x10, 2, 0},
    {"neg", 0x11, 1, 0},                         {"not", 0x12, 1, 0},
    {"shl", 0x13, 2, 0},                         {"shr", 0x14, 2, 0},
    {"set", 0x15, 2, 0},                         {"call", 0xD9, 1, 0},
    {"ret", 0x9C, 1, 0},                         {"exit", 0x9D, 1, 0},
    {"bt", 0xB7, 0, 0},                          {"bf", 0xB8, 0, 0},
    {"b", 0xB6, 0, 0},
};

// The numbers go into 4-bit fields of the instruction word, so none may exceed 15.
std::optional<uint32_t> SuffixType(const std::string& s) {
    static const std::map<std::string, uint32_t> types = {
        {"d", 0}, {"f", 1}, {"i", 2}, {"l", 3}, {"b", 4}, {"v", 5}, {"s", 6}, {"ds", 7}, {"~", 8}, {"u", 9}, {"e", 15}};
    auto found = types.find(s);
    if (found == types.end()) return std::nullopt;
    return found->second;
}

// "rest" after the base name: ".x.y" → types, or none when malformed.
std::optional<std::vector<uint32_t>> ParseSuffixes(const std::string& rest) {
    // An empty rest gives an empty list, which is a valid result for rows without suffixes. Text
    // that does not start with a dot gives none, which is how "pushx" fails to match "push".
    std::vector<uint32_t> types;
    size_t at = 0;
    while (at < rest.size()) {
        if (rest[at] != '.') return std::nullopt;
        size_t end = rest.find('.', at + 1);
        if (end == std::string::npos) end = rest.size();
        auto type = SuffixType(rest.substr(at + 1, end - at - 1));
        if (!type) return std::nullopt;
        types.push_back(*type);
        at = end;
    }
    return types;
}

// A matched mnemonic. The base points into the constant table, so it stays valid for the whole
// run.
struct Instruction {
    const Base* base;
    std::vector<uint32_t> types;
};

std::optional<Instruction> ParseMnemonic(const std::string& token) {
    for (const Base& b : kBases) {
        const size_t n = std::strlen(b.name);
        if (token.compare(0, n, b.name) != 0) continue;
        auto types = ParseSuffixes(token.substr(n));
        // A row whose name fits but whose suffixes do not is passed over, not an error. "push.i.e"
        // matches "push.i" with one suffix; plain "push.i" leaves that row with none, goes on, and
        // matches "push" with the suffix i, a different opcode.
        if (types && int(types->size()) == b.suffixes) return Instruction{&b, *types};
    }
    return std::nullopt;
}

// Holds the state of one run. Words, labels and fixups pile up in the members and are not reset,
// so each text needs a new object.
class Assembler {
public:
    explicit Assembler(const std::string& name) : m_name(name) {}

    Assembled Run(const std::string& text) {
        size_t start = 0;
        // The test is <= so that empty text still counts as one line; after the last line start is
        // size + 1, which ends the loop.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            ++m_line;
            Line(text.substr(start, end - start));
            start = end + 1;
        }
        for (const Fixup& f : m_fixups) {
            // Points the error position back at the line that used the label, as parsing has
            // already reached the end of the text.
            m_line = f.line;
            auto label = m_labels.find(f.label);
            if (label == m_labels.end()) Fail("unknown label " + f.label);
            // Distances count words from the branch instruction itself, not from the one after it.
            // A branch at byte 8 to a label at byte 0 gives -2, stored in the low 23 bits as
            // 0x7FFFFE.
            const int64_t words = (int64_t(label->second) - int64_t(f.at)) / 4;
            if (words < -(1 << 22) || words >= (1 << 22)) Fail("label " + f.label + " is out of reach");
            // OR keeps the opcode and bit 23, which pushenv uses for its object form. It relies on
            // Emit having left the low 23 bits at zero.
            m_out.words[f.at / 4] |= uint32_t(words) & 0x7FFFFF;
        }
        for (const Fixup& f : m_addresses) {
            m_line = f.line;
            auto label = m_labels.find(f.label);
            if (label == m_labels.end()) Fail("unknown label " + f.label);
            // The address must stay positive as a signed 16-bit value; push.i @label has a full
            // 32-bit operand for anything further.
            if (label->second > 32767) Fail("label " + f.label + " is out of reach");
            m_out.words[f.at / 4] |= label->second & 0xFFFF;
        }
        for (const Fixup& f : m_wideAddresses) {
            m_line = f.line;
            auto label = m_labels.find(f.label);
            if (label == m_labels.end()) Fail("unknown label " + f.label);
            // Here at is the operand word itself, not the instruction, so the zero placeholder is
            // simply replaced.
            m_out.words[f.at / 4] = label->second;
        }
        if (!m_entryLabel.empty()) {
            auto label = m_labels.find(m_entryLabel);
            if (label == m_labels.end()) Fail("unknown entry label " + m_entryLabel);
            m_out.entryOffset = label->second;
        }
        return m_out;
    }

private:
    // A place in the output that waits for a label. The line is kept for the error message, since
    // labels are looked up after all lines are read.
    struct Fixup {
        uint32_t at;
        std::string label;
        int line;
    };

    [[noreturn]] void Fail(const std::string& what) const {
        throw AssemblyError(m_name + ":" + std::to_string(m_line) + ": " + what);
    }

    // Byte offset of the next word to be written. Labels, fixups and list entries all take their
    // positions from it, so it must be read before an instruction's words are appended.
    uint32_t Here() const { return uint32_t(m_out.words.size() * 4); }

    static std::string Trim(const std::string& s) {
        const size_t a = s.find_first_not_of(" \t\r");
        if (a == std::string::npos) return "";
        const size_t b = s.find_last_not_of(" \t\r");
        return s.substr(a, b - a + 1);
    }

    // Splits operands at white space; a quoted string is one token (kept
    // with its quotes); ";" outside quotes starts a comment.
    std::vector<std::string> Tokens(const std::string& s) const {
        std::vector<std::string> tokens;
        size_t i = 0;
        while (i < s.size()) {
            if (s[i] == ' ' || s[i] == '\t' || s[i] == '\r') {
                ++i;
                continue;
            }
            if (s[i] == ';') break;
            std::string token;
            if (s[i] == '"') {
                token.push_back('"');
                ++i;
                while (i < s.size() && s[i] != '"') {
                    if (s[i] == '\\' && i + 1 < s.size()) {
                        // Besides \n and \t, a backslash yields the next character unchanged, so
                        // \" puts a quote in the text without ending it.
                        const char e = s[++i];
                        token.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
                    } else {
                        token.push_back(s[i]);
                    }
                    ++i;
                }
                if (i >= s.size()) Fail("unterminated string");
                ++i;
                // The quotes stay on so that push.s can tell a string from a bare word, and so
                // that "" is still a token of two characters.
                token.push_back('"');
            } else {
                while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != ';')
                    token.push_back(s[i++]);
            }
            tokens.push_back(token);
        }
        return tokens;
    }

    // Reads with base 0, so 0x10 is 16 and 010 is 8. Trailing characters, an empty token and a
    // value too big for 64 bits are errors, as is anything outside lo to hi.
    int64_t Integer(const std::string& s, int64_t lo, int64_t hi) const {
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(s.c_str(), &end, 0);
        if (s.empty() || *end != 0 || errno != 0) Fail("not an integer: " + s);
        if (v < lo || v > hi) Fail("out of range: " + s);
        return v;
    }

    double Real(const std::string& s) const {
        char* end = nullptr;
        const double v = std::strtod(s.c_str(), &end);
        if (s.empty() || *end != 0) Fail("not a number: " + s);
        return v;
    }

    // Returns a reference into ops, so it is good for as long as that list is neither changed nor
    // destroyed.
    const std::string& Need(const std::vector<std::string>& ops, size_t i, const char* what) const {
        if (i >= ops.size()) Fail(std::string("missing ") + what);
        return ops[i];
    }

    void Line(const std::string& raw) {
        std::string line = Trim(raw);
        if (line.compare(0, 2, ";>") == 0) {
            std::string source = line.substr(2);
            // Drops one space after ";>" and no more, which keeps the indentation of the source
            // line.
            if (!source.empty() && source[0] == ' ') source.erase(0, 1);
            // Remembers where this source line starts in the collected source. The next
            // instruction takes it; with several such lines in a row, the last one wins.
            m_pending = uint32_t(m_out.source.size());
            m_out.source += source + "\n";
            return;
        }
        if (line.empty() || line[0] == ';') return;
        // Labels before the instruction.
        for (;;) {
            const size_t colon = line.find(':');
            const size_t space = line.find_first_of(" \t\"");
            // A colon makes a label only when it comes before the first blank or quote, so a colon
            // inside a string operand is left alone. Several labels may stand on one line, as in
            // "a: b: ret".
            if (colon == std::string::npos || (space != std::string::npos && space < colon)) break;
            const std::string label = line.substr(0, colon);
            if (label.empty()) Fail("empty label");
            // The label takes the offset of whatever instruction comes next, even on a later line.
            // emplace does not overwrite, so a second definition is noticed.
            if (!m_labels.emplace(label, Here()).second) Fail("label " + label + " defined twice");
            line = Trim(line.substr(colon + 1));
            if (line.empty() || line[0] == ';') return;
        }
        std::vector<std::string> tokens = Tokens(line);
        if (tokens.empty()) return;
        const std::string head = tokens[0];
        tokens.erase(tokens.begin());
        if (head[0] == '.') return Directive(head, tokens);
        auto instruction = ParseMnemonic(head);
        if (!instruction) Fail("unknown instruction " + head);
        // Done before Emit, while Here() is still the address of this instruction. Labels,
        // directives and blank lines in between leave the pending position in place.
        if (m_pending) {
            m_out.pairs.push_back({Here(), *m_pending});
            m_pending.reset();
        }
        Emit(*instruction, tokens);
    }

    void Directive(const std::string& head, const std::vector<std::string>& ops) {
        if (head == ".locals")
            m_out.locals = uint16_t(Integer(Need(ops, 0, "locals count"), 0, 0xFFFF));
        else if (head == ".arguments")
            m_out.arguments = uint16_t(Integer(Need(ops, 0, "argument word"), 0, 0xFFFF));
        else if (head == ".entry")
            m_entryLabel = Need(ops, 0, "entry label");
        else
            Fail("unknown directive " + head);
    }

    // "N" of argumentN, at most max.
    uint32_t ArgumentNumber(const std::string& digits, const std::string& text, int64_t max) {
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            Fail("argument variable needs argumentN: " + text);
        return uint32_t(Integer(digits, 0, max));
    }

    // args.argumentN: N is the argument's number, plus 256 for each locals
    // object out to the one whose arguments object holds it.
    uint32_t ArgumentId(const std::string& name, const std::string& text) {
        if (name.compare(0, 8, "argument") != 0) Fail("argument variable needs argumentN: " + text);
        return ArgumentNumber(name.substr(8), text, 0xFFFF);
    }

    // scope.name or scope.name[]: the reference word's flags and the imm16
    // instance code; the reference goes to the variable list.
    uint32_t Variable(const std::string& text, int32_t* instance, uint32_t at) {
        // Works on a copy, because the errors below quote the operand as it was written, with its
        // brackets.
        std::string s = text;
        bool index = false;
        if (s.size() > 2 && s.compare(s.size() - 2, 2, "[]") == 0) {
            index = true;
            s.resize(s.size() - 2);
        }
        const size_t dot = s.find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == s.size()) Fail("variable needs scope.name: " + text);
        const std::string scope = s.substr(0, dot), name = s.substr(dot + 1);
        // Maps each scope to the instance code for the instruction's low 16 bits and to the scope
        // stored in the variable record. They can differ: builtin.x is written with instance -1
        // but recorded under -6.
        static const std::map<std::string, std::pair<int32_t, int32_t>> scopes = {
            {"self", {-1, -1}},   {"other", {-2, -1}},   {"all", {-3, -1}},      {"noone", {-4, -1}},
            {"global", {-5, -5}}, {"builtin", {-1, -6}}, {"local", {-7, -7}},    {"static", {-16, -16}},
            {"stack", {0, -1}},   {"args", {-13, -1}},   {"argsid", {-15, -6}},
        };
        // The operand carries the no-index flag unless the name ended in "[]".
        uint32_t ref = index ? 0 : kVarRefNoIndex;
        if (scope == "args") {
            // The id itself names the argument: no record, nothing to link.
            *instance = -13;
            return ref | kVarRefImmediateInstance | ArgumentId(name, text);
        }
        // slot.N: the locals object's slot N itself, no record; no local
        // name reaches the slots below 100000 (slot 0 keeps the arguments
        // object in the arguments mode).
        if (scope == "slot") {
            *instance = -7;
            return ref | kVarRefImmediateInstance | uint32_t(Integer(name, 0, kVarRefIdMask));
        }
        // chain.N: slot N of the first locals object, from this one outwards,
        // where it is set (no record either).
        if (scope == "chain") {
            *instance = -12;
            return ref | kVarRefImmediateInstance | uint32_t(Integer(name, 0, kVarRefIdMask));
        }
        // By the built-in variable of that name, whose id the loader gives.
        if (scope == "argsid") {
            if (name.compare(0, 8, "argument") != 0) Fail("argument variable needs argumentN: " + text);
            ArgumentNumber(name.substr(8), text, 15);
        }
        int32_t record = -1;
        auto known = scopes.find(scope);
        if (known != scopes.end()) {
            record = known->second.second;
            // For stack the instance is left as the caller set it, 0 in Emit, and the immediate
            // flag stays off, as the instance is not given in the instruction.
            if (scope != "stack") {
                ref |= kVarRefImmediateInstance;
                *instance = known->second.first;
            }
        } else {
            *instance = int32_t(Integer(scope, 0, 32767)); // an object index
            ref |= kVarRefImmediateInstance;
        }
        // The record holds the address of the instruction, not of its operand word. Strings below
        // are recorded with the operand's address instead.
        m_out.variables.push_back({name, record, at});
        return ref;
    }

    void Emit(const Instruction& in, const std::vector<std::string>& ops) {
        const uint32_t at = Here();
        const uint32_t top = in.base->top;
        const uint32_t t1 = in.types.size() > 0 ? in.types[0] : 0;
        const uint32_t t2 = in.types.size() > 1 ? in.types[1] : 0;
        // The first suffix goes into bits 16 to 19 and the second into bits 20 to 23. For add.i.v,
        // with i = 2 and v = 5, this gives 0x0C520000.
        uint32_t word = top << 24 | t2 << 20 | t1 << 16;
        std::vector<uint32_t> operand;
        int32_t imm = 0;
        const uint32_t op = top & 0x1F;
        size_t used = 0;
        // Takes the next operand and counts it in used, which Done compares with the number given
        // to reject leftovers.
        auto next = [&](const char* what) -> const std::string& { return Need(ops, used++, what); };
        if (top == 0xFF) {
            // Break words carry no operand (type 15); the plain break is the
            // debugger's word.
            word = in.base->imm16 == 0 ? 0xFFFF0000u : (0xFF0F0000u | (uint32_t(in.base->imm16) & 0xFFFF));
            m_out.words.push_back(word);
            return Done(ops, used);
        }
        switch (op) {
        case kOpPush:
            // With .e the value sits in the low 16 bits of the instruction itself, so no operand
            // word follows.
            if (t1 == kVMExtra) {
                imm = int32_t(Integer(next("value"), -32768, 32767));
            } else if (top == 0x80) {
                Fail("pushv takes .e");
            } else {
                switch (t1) {
                case kVMDouble: {
                    const double v = Real(next("value"));
                    uint64_t bits;
                    std::memcpy(&bits, &v, 8);
                    // Low half first: 1.0 has the bits 0x3FF0000000000000 and becomes the words 0
                    // and 0x3FF00000.
                    operand = {uint32_t(bits), uint32_t(bits >> 32)};
                    break;
                }
                case kVMFloat: {
                    const float v = float(Real(next("value")));
                    uint32_t bits;
                    std::memcpy(&bits, &v, 4);
                    operand = {bits};
                    break;
                }
                case kVMInt: {
                    const std::string& v = next("value");
                    if (!v.empty() && v[0] == '@') {
                        // A catch address past the 16-bit form's reach.
                        m_wideAddresses.push_back({at + 4, v.substr(1), m_line});
                        operand = {0};
                    } else {
                        operand = {uint32_t(int32_t(Integer(v, INT32_MIN, INT32_MAX)))};
                    }
                    break;
                }
                case kVMLong: {
                    const uint64_t v = uint64_t(Integer(next("value"), INT64_MIN, INT64_MAX));
                    operand = {uint32_t(v), uint32_t(v >> 32)};
                    break;
                }
                case kVMBool: {
                    const std::string& v = next("value");
                    operand = {v == "true" ? 1u : v == "false" ? 0u : uint32_t(Integer(v, 0, 1))};
                    break;
                }
                case kVMVar:
                    // One call fills both parts: the result is the operand word and the instance
                    // code lands in imm. For global.x, imm is -5, which ends up as 0xFFFB in the
                    // instruction.
                    operand = {Variable(next("variable"), &imm, at)};
                    break;
                case kVMString: {
                    const std::string& v = next("string");
                    if (v.size() < 2 || v.front() != '"') Fail("push.s takes a quoted string");
                    // Stored without its quotes, next to the address of the zero operand word that
                    // stands for it.
                    m_out.strings.emplace_back(at + 4, v.substr(1, v.size() - 2));
                    operand = {0};
                    break;
                }
                case kVMDebugString:
                    operand = {uint32_t(Integer(next("index"), 0, INT32_MAX))};
                    break;
                default:
                    Fail("push of that type");
                }
            }
            break;
        case kOpPushI: {
            const std::string& v = next("value");
            if (!v.empty() && v[0] == '@')
                m_addresses.push_back({at, v.substr(1), m_line}); // a try block's catch address
            else
                imm = int32_t(Integer(v, -32768, 32767));
            break;
        }
        case kOpPushLocal:
        case kOpPushGlobal:
        case kOpPushBuiltin: {
            if (t1 != kVMVar) Fail("variable pushes take .v");
            // Takes a bare name, without a scope in front, since the opcode already says where to
            // look.
            const std::string& name = next("variable");
            const int32_t scope = op == kOpPushLocal ? -7 : op == kOpPushGlobal ? -5 : -6;
            // As with builtin.x in Variable, the built-in form pairs instance -1 with record scope
            // -6.
            imm = op == kOpPushLocal ? -7 : op == kOpPushGlobal ? -5 : -1;
            m_out.variables.push_back({name, scope, at});
            operand = {kVarRefNoIndex | kVarRefImmediateInstance};
            break;
        }
        case kOpPop:
            if (top == 0x05) {
                if (used < ops.size()) imm = int32_t(Integer(next("value"), -32768, 32767));
            } else if (t1 == kVMExtra) {
                const int64_t count = Integer(next("count"), -128, 127);
                const int64_t shift = Integer(next("shift"), -128, 127);
                // Both are signed bytes, count low and shift high: count 2 with shift -1 gives
                // 0xFF02.
                imm = int32_t(int16_t(uint16_t((count & 0xFF) | (shift & 0xFF) << 8)));
            } else {
                operand = {Variable(next("variable"), &imm, at)};
            }
            break;
        case kOpDup:
            if (used < ops.size() && ops[used] == "swap") {
                ++used;
                const int64_t m = Integer(next("count"), 0, 0x7FF), k = Integer(next("count"), 0, 0xF);
                // Bit 15 marks the swap form, with the first count in bits 0 to 10 and the second
                // in bits 11 to 14: "swap 2 1" gives 0x8802. The plain form stops at 0x7FFF so
                // that it cannot set that bit.
                imm = int32_t(int16_t(uint16_t(0x8000 | m | k << 11)));
            } else {
                imm = used < ops.size() ? int32_t(Integer(next("count"), 0, 0x7FFF)) : 0;
            }
            break;
        case kOpSet: {
            static const std::map<std::string, int> kinds = {{"lt", 1}, {"le", 2}, {"eq", 3},
                                                              {"ne", 4}, {"ge", 5}, {"gt", 6}};
            const std::string& kind = next("comparison");
            auto found = kinds.find(kind);
            // The comparison sits in bits 8 to 11, so ge becomes 0x500. A number from 1 to 15 is
            // taken in place of a name.
            imm = (found != kinds.end() ? found->second : int32_t(Integer(kind, 1, 15))) << 8;
            break;
        }
        VM_CASE_BINARY_OPS:
        case kOpConv:
        case kOpNeg:
        case kOpNot:
            // Flags are optional and may come in either order; "unsigned mode 2" gives 0x8200.
            while (used < ops.size()) {
                const std::string& flag = next("mode");
                if (flag == "unsigned")
                    imm |= 0x8000;
                else if (flag == "mode")
                    imm |= int32_t(Integer(next("mode"), 0, 15)) << 8;
                else
                    Fail("unknown flag " + flag);
            }
            imm = int32_t(int16_t(uint16_t(imm)));
            break;
        case kOpB: case kOpBT: case kOpBF:
            m_fixups.push_back({at, next("label"), m_line});
            break;
        case kOpPushEnv:
            if (used < ops.size() && ops[used] == "object") {
                ++used;
                // Bit 23 lies just above the 23-bit distance, so the fixup can be added later
                // without touching it.
                word |= 0x800000;
            }
            m_fixups.push_back({at, next("label"), m_line});
            break;
        case kOpPopEnv:
            if (used < ops.size() && ops[used] == "early") {
                ++used;
                // This form has a fixed word and no target, so no fixup is noted.
                word = 0xBBF00000u;
            } else {
                m_fixups.push_back({at, next("label"), m_line});
            }
            break;
        case kOpCall: {
            if (t1 == kVMVar) {
                // A call through a value has its own opcode, replacing the 0xD9 from the table. It
                // names no function, so the argument count is its one operand.
                word = 0x99u << 24 | t1 << 16;
                imm = int32_t(Integer(next("argument count"), 0, 0xFFFF));
                break;
            }
            if (t1 != kVMInt) Fail("call takes .i or .v");
            const std::string& function = next("function");
            const std::string& argc = next("argument count");
            // A leading digit or minus means the function's number is given directly. Any other
            // text is a name, recorded with the instruction's address while the operand stays 0.
            if (!function.empty() && (std::isdigit(uint8_t(function[0])) || function[0] == '-')) {
                operand = {uint32_t(int32_t(Integer(function, INT32_MIN, INT32_MAX)))};
            } else {
                m_out.functions.push_back({function, at});
                operand = {0};
            }
            imm = int32_t(int16_t(uint16_t(Integer(argc, 0, 0xFFFF))));
            break;
        }
        default:
            break; // ret, exit, popz: the types say it all
        }
        word |= uint32_t(imm) & 0xFFFF;
        // push and pop words get the operand bit even when nothing follows, as in push.e. The
        // check below then requires that VM_OperandSize gives 0 for that type.
        if (!operand.empty() || (word >> 24) == 0xC0 || (word >> 24) == 0x45) word |= kVMOperandBit;
        if ((word & kVMOperandBit) && VM_OperandSize(t1) != int(operand.size() * 4))
            Fail("operand does not fit the type");
        // The instruction word goes first and its operands straight after, which the at + 4
        // positions noted above depend on.
        m_out.words.push_back(word);
        m_out.words.insert(m_out.words.end(), operand.begin(), operand.end());
        Done(ops, used);
    }

    // Turns any operand that the instruction did not use into an error, so a surplus word on the
    // line is not silently dropped.
    void Done(const std::vector<std::string>& ops, size_t used) const {
        if (used < ops.size()) Fail("unexpected " + ops[used]);
    }

    std::string m_name;
    // Counts from 1, as Run raises it before handing over each line.
    int m_line = 0;
    Assembled m_out;
    std::map<std::string, uint32_t> m_labels;
    std::vector<Fixup> m_fixups;
    std::vector<Fixup> m_addresses; // push.i.e @label: the label's byte offset
    std::vector<Fixup> m_wideAddresses; // push.i @label: the same in a 32-bit operand
    std::string m_entryLabel;
    // Optional because 0 is a real position, that of the first source line.
    std::optional<uint32_t> m_pending;
};

} // namespace

// The name is used for error messages only, which read "name:line: what".
Assembled Assemble(const std::string& text, const std::string& name) {
    return Assembler(name).Run(text);
}

} // namespace vmasm
