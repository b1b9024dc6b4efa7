/*
 * Parses ini text into sections of keys, answers lookups and edits on them in memory, and turns
 * them back into text for the save area. Data goes in through Open or OpenFromString, which hand
 * the text to Parse and its bounded parser; it leaves through Flush, which builds the text and
 * writes the file when the ini is both dirty and named. Lists are stored in reading order but
 * searched, deleted from and written out from the back, so the latest of two equal names wins.
 * Edits touch memory until Flush runs.
 */
#include "data/file/IniFile.h"

#include "core/memory/MemoryManager.h"
#include "core/value/NumberConversion.h"
#include "data/file/LoadSave.h"

#include <cstring>

IniFile* g_IniFile = nullptr;

namespace {

// Whether c is one of the characters of set (never the NUL byte, which a
// file may hold like any other).
bool IsOneOf(char c, const char* set) {
    // strchr also matches the terminator of set, so without the first test a NUL byte in the text
    // would count as a member.
    return c != '\0' && std::strchr(set, c) != nullptr;
}

// The parser works on a bounded view: every read checks the end.
class IniParser {
public:
    explicit IniParser(std::string_view text) : m_text(text) {}

    bool AtEnd() const { return m_pos >= m_text.size(); }
    char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }

    void SkipBlanksAndComments() {
        while (!AtEnd()) {
            const char c = m_text[m_pos];
            if (c == '#' || c == ';') {
                // Stops on the line break without consuming it, so the next pass counts it in
                // m_lines; ParseKey relies on that count.
                while (!AtEnd() && m_text[m_pos] != '\r' && m_text[m_pos] != '\n')
                    ++m_pos;
            } else if (c == '\t' || c == ' ') {
                ++m_pos;
            } else if (c == '\n' || c == '\r') {
                // "\r\n" counts as two. That is harmless because ParseKey compares counts just for
                // a difference.
                ++m_lines;
                ++m_pos;
            } else {
                return;
            }
        }
    }

    // Moves to the next c; false (at the end) when there is none.
    bool SkipTo(char c) {
        const size_t at = m_text.find(c, m_pos);
        m_pos = at == std::string_view::npos ? m_text.size() : at;
        return at != std::string_view::npos;
    }

    // At a "[": the name up to the next "]"; false when there is none.
    bool ParseSection(std::string& name) {
        // Comments go first so that a "[" inside a leading comment is not taken for a header.
        // SkipTo then passes over other text, which is why keys ahead of the first section are
        // dropped.
        SkipBlanksAndComments();
        if (!SkipTo('[')) return false;
        const size_t start = m_pos + 1;
        const size_t close = m_text.find(']', start);
        if (close == std::string_view::npos) {
            m_pos = m_text.size();
            return false;
        }
        name.assign(m_text.substr(start, close - start));
        m_pos = close + 1;
        return true;
    }

    bool ParseKey(IniKey& entry) {
        SkipBlanksAndComments();
        if (AtEnd() || Peek() == '[') return false;
        const size_t start = m_pos;
        const size_t equals = m_text.find('=', start);
        if (equals == std::string_view::npos) {
            // With no "=" left there can be no further entry; moving to the end makes the loop in
            // Parse stop.
            m_pos = m_text.size();
            return false;
        }
        size_t end = equals;
        // For "lives = 3" the "=" is at 6 and end steps back to 5, giving the key "lives".
        while (end > start && IsOneOf(m_text[end - 1], "\t\r\n #;"))
            --end;
        entry.key.assign(m_text.substr(start, end - start));
        m_pos = equals + 1;
        // With "a=" on one line and "b=2" on the next, the skip crosses the break, the count rises
        // and a is dropped; m_pos already stands on b, so the next call reads it. An "a=" that
        // ends the text crosses no break and is kept with an empty value.
        const int linesBefore = m_lines;
        SkipBlanksAndComments();
        if (m_lines != linesBefore) return false; // nothing followed the "=" on its line
        const char first = Peek();
        if (first == '"' || first == '\'') {
            const size_t valueStart = ++m_pos;
            // Inside quotes ";" and "#" are plain text. A missing closing quote ends the value at
            // the line break, and what follows a closing quote on that line is ignored.
            while (!AtEnd() && m_text[m_pos] != first && m_text[m_pos] != '\r' && m_text[m_pos] != '\n')
                ++m_pos;
            entry.value.assign(m_text.substr(valueStart, m_pos - valueStart));
            while (!AtEnd() && m_text[m_pos] != '\r' && m_text[m_pos] != '\n')
                ++m_pos;
            return true;
        }
        const size_t valueStart = m_pos;
        // An unquoted value ends at a comment sign: "12 ; lives" is cut before the ";" and then
        // loses its trailing blank, leaving "12".
        while (!AtEnd() && !IsOneOf(m_text[m_pos], ";#\r\n"))
            ++m_pos;
        size_t valueEnd = m_pos;
        while (valueEnd > valueStart && (m_text[valueEnd - 1] == ' ' || m_text[valueEnd - 1] == '\t'))
            --valueEnd;
        entry.value.assign(m_text.substr(valueStart, valueEnd - valueStart));
        return true;
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
    int m_lines = 0;
};

void AppendQuoted(std::string& out, const std::string& value) {
    const bool hasDouble = value.find('"') != std::string::npos;
    const bool hasSingle = value.find('\'') != std::string::npos;
    // Double quotes are the default, so the replacement below happens just when both kinds occur:
    // a"b'c is written as "a'b'c".
    const char quote = hasDouble && !hasSingle ? '\'' : '"';
    out += quote;
    for (char c : value) {
        if (c == '\r' || c == '\n')
            out += ' ';
        else if (c == quote)
            out += '\'';
        else
            out += c;
    }
    out += quote;
}

// Names cannot carry line breaks either, a section name cannot carry "]",
// and a key must not start like a section header nor hold the "=" that
// ends it (a key "best=9" would read back as the key "best" holding 9).
void AppendName(std::string& out, const std::string& name, bool section) {
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool breaks =
            c == '\r' || c == '\n' || (section ? c == ']' : (c == '=' || (i == 0 && c == '[')));
        out += breaks ? ' ' : c;
    }
}

} // namespace

IniKey* IniSection::FindKey(std::string_view key) {
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        if (it->key == key) return &*it;
    return nullptr;
}

// The caller owns the returned object.
IniFile* IniFile::Open(const char* name) {
    auto* ini = new IniFile;
    ini->m_name = name ? name : "";
    ini->m_hasName = true;
    size_t size = 0;
    char* text = LoadSave_ReadExistingFile(name, &size);
    if (text) {
        ini->Parse(std::string_view(text, size));
        // Freeing here is fine because the parser copied names and values into strings of their
        // own.
        MemoryManager::Free(text);
    }
    return ini;
}

IniFile* IniFile::OpenFromString(const char* text, size_t length) {
    auto* ini = new IniFile;
    if (text) ini->Parse(std::string_view(text, length));
    return ini;
}

void IniFile::Parse(std::string_view text) {
    // Drops a UTF-8 byte order mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    IniParser parser(text);
    IniSection section;
    // From here on m_sections is never empty, which the back() call in the loop needs.
    if (!parser.ParseSection(section.name)) return;
    m_sections.push_back(std::move(section));
    while (!parser.AtEnd()) {
        IniKey entry;
        if (parser.ParseKey(entry)) {
            m_sections.back().keys.push_back(std::move(entry));
        } else if (parser.Peek() == '[') {
            IniSection next;
            if (!parser.ParseSection(next.name)) break;
            m_sections.push_back(std::move(next));
        }
    }
}

IniSection* IniFile::FindSection(std::string_view name) {
    // A section name that occurs twice gives two separate entries; the later one is found, and
    // keys held by the earlier one are not searched.
    for (auto it = m_sections.rbegin(); it != m_sections.rend(); ++it)
        if (it->name == name) return &*it;
    return nullptr;
}

IniKey* IniFile::FindKey(std::string_view section, std::string_view key) {
    IniSection* found = FindSection(section);
    return found ? found->FindKey(key) : nullptr;
}

const char* IniFile::ReadString(const char* section, const char* key, const char* def) {
    if (!section || !key) return def;
    IniKey* found = FindKey(section, key);
    // The pointer belongs to the stored entry, so changing or deleting that entry can invalidate
    // it.
    return found ? found->value.c_str() : def;
}

int IniFile::ReadInt(const char* section, const char* key, int def) {
    if (!section || !key) return def;
    IniKey* found = FindKey(section, key);
    // def covers a missing key; a key that is found is converted whatever its text.
    return found ? Number_StrToInt32(found->value.c_str(), nullptr, 10) : def;
}

void IniFile::WriteString(const char* section, const char* key, const char* value) {
    // Set ahead of the command check, so the flush command writes a named ini even when no value
    // changed.
    m_dirty = true;
    if (!section || !key) return;
    if (std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (std::strcmp(key, "INI_FILE_FLUSH") == 0 && value && std::strcmp(value, "NOW") == 0) Flush();
        return;
    }
    IniSection* found = FindSection(section);
    if (!found) {
        m_sections.push_back(IniSection{section, {}});
        found = &m_sections.back();
    }
    IniKey* entry = found->FindKey(key);
    if (!entry) {
        found->keys.push_back(IniKey{key, {}});
        entry = &found->keys.back();
    }
    entry->value = value ? value : "";
}

void IniFile::DeleteKey(const char* section, const char* key) {
    m_dirty = true;
    if (!section || !key) return;
    IniSection* found = FindSection(section);
    if (!found) return;
    for (auto it = found->keys.rbegin(); it != found->keys.rend(); ++it) {
        if (it->key == key) {
            // A reverse iterator's base() lies one past its element: for index 2 it gives 3, and
            // stepping once more gives 2, the one to erase. An earlier duplicate then becomes the
            // one lookups find.
            found->keys.erase(std::next(it).base());
            return;
        }
    }
}

void IniFile::DeleteSection(const char* section) {
    if (!section) return;
    for (auto it = m_sections.rbegin(); it != m_sections.rend(); ++it) {
        if (it->name == section) {
            m_sections.erase(std::next(it).base());
            // Unlike DeleteKey, this marks the ini dirty just when something was removed.
            m_dirty = true;
            return;
        }
    }
}

std::string IniFile::Text() const {
    std::string out;
    for (auto section = m_sections.rbegin(); section != m_sections.rend(); ++section) {
        out += '[';
        AppendName(out, section->name, true);
        out += "]\r\n";
        for (auto key = section->keys.rbegin(); key != section->keys.rend(); ++key) {
            AppendName(out, key->key, false);
            out += '=';
            // Quoting lets an empty value survive: a bare "a=" before a line break would be
            // dropped on reading.
            AppendQuoted(out, key->value);
            out += "\r\n";
        }
    }
    return out;
}

std::string IniFile::Flush(bool* written) {
    // Stays true when there is nothing to write, as for an ini without a name.
    if (written) *written = true;
    std::string text = Text();
    if (m_dirty && m_hasName) {
        const bool ok = LoadSave_WriteSaveFile(m_name.c_str(), text.data(), text.size());
        if (written) *written = ok;
        // After a failed write the ini stays dirty, so a later Flush tries again.
        if (ok) m_dirty = false;
    }
    return text;
}
