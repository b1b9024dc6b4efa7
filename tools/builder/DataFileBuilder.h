#pragma once
// Builds game data files: a FORM container of chunks whose bodies refer to
// each other by file offset. Bodies are written as blobs; a reference to a
// label or to a pooled string is a fix-up resolved when the file is laid out,
// so chunks can be written in any order. Strings are de-duplicated into the
// STRG chunk. Deliberate faults (a wrong size word, a cut file, a chunk that
// runs past the end ...) are applied on request, for tests of the loader.
//
// Adding a chunk: write a helper that fills a Blob from a small struct of its fields
// (see ChunkHelpers.h), or use RawChunk / PointerListChunk directly.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace databuilder {

class DataFileBuilder;

// One chunk body under construction. Positions are byte offsets in the body.
class Blob {
public:
    size_t Size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U64(uint64_t v);
    void F32(float v);
    void Raw(const void* data, size_t size);
    void Zeros(size_t count) { m_bytes.insert(m_bytes.end(), count, 0); }
    // A NUL-terminated text written here (not pooled).
    void Text(const std::string& text);

    // u32 file offset of a pooled string (0 when the text is none).
    void String(const std::string& text);
    void NoString() { U32(0); }
    // u32 file offset of a label plus delta.
    void Ref(const std::string& label, int64_t delta = 0);
    // Defines a label at the current end of the body.
    void Label(const std::string& name);
    // Zeros up to the next multiple of `multiple` counted from the start of
    // the data file, for readers that align file positions. The count is
    // known only when the file is laid out, so Build writes them; positions
    // given to the Set* writes and LabelAt stay those before the padding.
    void AlignInFile(uint32_t multiple);

    // The same writes at a position already in the body (the body grows
    // with zeros to cover it).
    void SetU32(size_t pos, uint32_t v);
    void SetF32(size_t pos, float v);
    void SetString(size_t pos, const std::string& text);
    // The index of a pooled string in STRG (not its offset) at pos.
    void SetStringIndex(size_t pos, const std::string& text);
    void SetRef(size_t pos, const std::string& label, int64_t delta = 0);
    uint32_t GetU32(size_t pos) const;
    // The position of a label defined in this body.
    std::optional<size_t> LabelAt(const std::string& name) const;

private:
    friend class DataFileBuilder;
    struct Fixup {
        size_t pos;
        bool isString;
        std::string target; // label or text
        int64_t delta;
        bool isIndex; // a string's pool index, not its offset
    };
    struct LabelPlace {
        size_t pos;
        size_t serial; // definition order, against alignments at the same position
    };
    struct Alignment {
        size_t pos;
        size_t serial; // labels defined from here on lie after the padding
        uint32_t multiple;
    };
    // The body as laid out at a file offset: the padding of every alignment
    // written, fix-ups and labels moved past it.
    struct Placed {
        std::vector<uint8_t> bytes;
        std::vector<Fixup> fixups;
        std::map<std::string, size_t> labels;
    };
    void Cover(size_t end);
    Placed PlaceAt(size_t fileOffset) const;

    std::vector<uint8_t> m_bytes;
    std::vector<Fixup> m_fixups;
    std::map<std::string, LabelPlace> m_labels;
    std::vector<Alignment> m_alignments;
    size_t m_labelSerial = 0;
};

// Faults applied to the laid-out file.
struct Faults {
    std::optional<uint32_t> sizeWord; // the FORM size word instead of length - 8
    std::optional<size_t> truncateTo; // the file cut to this many bytes
    // Declared body size of chunk n (in file order) instead of its real size.
    std::map<size_t, uint32_t> chunkSize;
    // Bytes written over the laid-out file at a file offset.
    std::vector<std::pair<size_t, std::vector<uint8_t>>> overwrite;
};

class DataFileBuilder {
public:
    // Appends a chunk with a four-letter id and returns its body. The
    // reference stays valid until Build.
    Blob& Chunk(const std::string& id);
    // A chunk holding exactly these bytes.
    Blob& RawChunk(const std::string& id, const std::vector<uint8_t>& body);
    // The pointer-list form: u32 count, count u32 offsets, then the records;
    // a record the writer leaves out (write == nullptr) is an empty slot
    // (offset 0). Record r gets the label "<id>.<r>" (or prefix.r).
    Blob& PointerListChunk(const std::string& id, size_t count,
                           const std::function<void(size_t index, Blob& body)>& write,
                           const std::function<bool(size_t index)>& isEmpty = nullptr);
    // Places the STRG chunk (the string pool) here; without a call it goes
    // last, when any string was used.
    void StringChunk();

    // A label unique within the builder, beginning with prefix.
    std::string NewLabel(const std::string& prefix);
    // The chunk with that id that was added first, or none.
    Blob* Find(const std::string& id);

    Faults& faults() { return m_faults; }

    // Lays the file out, resolves every fix-up and applies the faults.
    // Throws std::runtime_error for a label that was never defined.
    std::vector<uint8_t> Build();
    // Build and write; false when the file cannot be written.
    bool WriteFile(const std::string& path);

private:
    struct Entry {
        std::string id;
        Blob body;
        bool strings = false; // the pool goes here
    };
    std::vector<std::unique_ptr<Entry>> m_entries; // file order
    Faults m_faults;
    int m_nextLabel = 0;
};

} // namespace databuilder
