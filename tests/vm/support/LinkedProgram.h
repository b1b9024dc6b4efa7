/*
 * Turns assembly text into bytecode with its references resolved, and describes the result to the
 * verifier and the disassembler. FromText assembles, then Link patches ids into the words, filling
 * the name lists as it goes, and writes the words out as bytes. Tables and Names read those lists,
 * so they match the bytes only after linking.
 */
#pragma once
// An assembled program linked the way the data loader would: functions get
// ids in order of first use (names starting "scr_" are scripts from 100000,
// the rest built-ins from 0), variables ids from 100000 in order of first
// use, strings their index in order of first use. The names and verifier
// tables describe exactly those ids.

#include "Assembler.h"
#include "vm/Disassembler.h"
#include "vm/VMVerifier.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct LinkedProgram {
    vmasm::Assembled assembled;
    std::vector<uint8_t> bytes;
    std::vector<std::string> builtins, scripts, variables, strings;

    static LinkedProgram FromText(const std::string& text, const std::string& name = "test") {
        LinkedProgram p;
        p.assembled = vmasm::Assemble(text, name);
        p.Link();
        return p;
    }

    // A file that can't be opened reads as empty text; the path becomes the program's name.
    static LinkedProgram FromFile(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return FromText(text.str(), path);
    }

    uint32_t Size() const { return uint32_t(bytes.size()); }

    VMVerifyTables Tables() const {
        VMVerifyTables t;
        t.stringCount = uint32_t(strings.size());
        t.builtinCount = int(builtins.size());
        t.scriptCount = int(scripts.size());
        // The index is set only when the program calls the hook; otherwise the table's default
        // stays.
        for (size_t i = 0; i < builtins.size(); ++i)
            if (builtins[i] == "@@try_hook@@") t.tryHookIndex = int(i);
        return t;
    }

    // The callbacks capture this and return pointers into the lists, so the program must outlive
    // them and stay where it is.
    VMNames Names() const {
        VMNames n;
        n.builtin = [this](int i) { return i >= 0 && size_t(i) < builtins.size() ? builtins[size_t(i)].c_str() : nullptr; };
        n.variable = [this](int, int id) {
            const size_t i = size_t(id - 100000);
            return id >= 100000 && i < variables.size() ? variables[i].c_str() : nullptr;
        };
        n.string = [this](uint32_t i) { return i < strings.size() ? strings[i].c_str() : nullptr; };
        return n;
    }

private:
    static uint32_t IndexOf(std::vector<std::string>& list, const std::string& name) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == name) return uint32_t(i);
        list.push_back(name);
        return uint32_t(list.size() - 1);
    }

    void Link() {
        std::vector<uint32_t>& w = assembled.words;
        for (const vmasm::FunctionRef& f : assembled.functions) {
            const bool script = f.name.compare(0, 4, "scr_") == 0;
            const uint32_t id = script ? 100000 + IndexOf(scripts, f.name) : IndexOf(builtins, f.name);
            // The offset is the instruction's in bytes and the id goes in the word after it:
            // offset 8 patches w[3].
            w[f.offset / 4 + 1] = id;
        }
        // The operand's top five bits are kept; only the low 27 take the id.
        for (const vmasm::VariableRef& v : assembled.variables)
            w[v.offset / 4 + 1] = (w[v.offset / 4 + 1] & 0xF8000000u) | (100000 + IndexOf(variables, v.name));
        // Here the offset is that of the operand word itself, so nothing is added.
        for (const auto& [at, text] : assembled.strings)
            w[at / 4] = IndexOf(strings, text);
        // Low byte first on any host: 100000 (0x000186A0) becomes A0 86 01 00.
        bytes.resize(w.size() * 4);
        for (size_t i = 0; i < w.size(); ++i)
            for (int b = 0; b < 4; ++b)
                bytes[i * 4 + size_t(b)] = uint8_t(w[i] >> (8 * b));
    }
};
