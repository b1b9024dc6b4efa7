#pragma once
// An ini file held whole in memory: sections of key and value pairs, read
// with this runtime's own rules for blanks, comments, quotes and line ends,
// changed in memory and written back whole into the save area.
//
// Lists keep the order the file format needs: the entry read or created last
// comes first, so lookups find it first and a write-back lists sections and
// keys in the reverse of the order they were read. Here each list is stored
// oldest first and walked backwards.

#include <string>
#include <string_view>
#include <vector>

struct IniKey {
    std::string key;
    std::string value;
};

struct IniSection {
    std::string name;
    std::vector<IniKey> keys; // oldest first

    IniKey* FindKey(std::string_view key);
};

class IniFile {
public:
    // Reads name from the save area when it is there, else from the game's
    // folder; a missing file gives an ini with no sections that keeps the name.
    static IniFile* Open(const char* name);
    // An ini without file name parsed from length bytes of text (null: empty).
    static IniFile* OpenFromString(const char* text, size_t length);

    IniSection* FindSection(std::string_view name);
    IniKey* FindKey(std::string_view section, std::string_view key);
    // The value text, or def when the key is missing.
    const char* ReadString(const char* section, const char* key, const char* def);
    int ReadInt(const char* section, const char* key, int def);
    // Marks the ini dirty. "SYSTEM_COMMAND" stores nothing: its key
    // "INI_FILE_FLUSH" with the value "NOW" flushes at once. A null value is
    // stored as the empty text; a null section or key stores nothing.
    void WriteString(const char* section, const char* key, const char* value);
    void DeleteKey(const char* section, const char* key);
    void DeleteSection(const char* section);
    // The text of the ini; when dirty and named it is also written as the
    // whole file into the save area and the ini is clean again. *written
    // (when given) is false when that write failed.
    std::string Flush(bool* written = nullptr);

    // The text as written back. Values travel in quotes; one that holds a
    // double quote is written in single quotes instead, and line breaks (or
    // both quote kinds together) cannot travel in the format: they are
    // written as blanks (and single quotes) so the file keeps its shape;
    // names lose line breaks, "]" in section names and a "[" that starts a
    // key the same way.
    std::string Text() const;

    bool HasFileName() const { return m_hasName; }
    const std::string& FileName() const { return m_name; }
    bool Dirty() const { return m_dirty; }
    // Sections oldest first.
    const std::vector<IniSection>& Sections() const { return m_sections; }

private:
    void Parse(std::string_view text);

    std::string m_name;
    bool m_hasName = false;
    bool m_dirty = false;
    std::vector<IniSection> m_sections; // oldest first
};

// The ini the built-ins work on; null when none is open.
extern IniFile* g_IniFile;
