/*
 * Turns chunk bodies into one little-endian file in two phases. While bodies are written, every
 * reference leaves four zero bytes and a recorded fix-up, since neither chunk offsets nor padding
 * are known yet. Build then collects the string pool, fills STRG, places the bodies one after
 * another, gathers their labels into one map and patches the fix-ups into the output. The stored
 * bodies keep their unpadded bytes, because padding and patches go into copies. Requested faults
 * come last, on the finished bytes.
 */
#include "DataFileBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace databuilder {

namespace {

// Writes the low byte first by shifting, so the result does not depend on the host's byte order:
// 0x01020304 becomes 04 03 02 01.
void PutU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

// --- Blob -------------------------------------------------------------------

void Blob::U16(uint16_t v) {
    U8(uint8_t(v));
    U8(uint8_t(v >> 8));
}

void Blob::U32(uint32_t v) {
    // The old size is where the value goes. The data pointer is taken only after the resize, which
    // may move the buffer.
    const size_t pos = m_bytes.size();
    m_bytes.resize(pos + 4);
    PutU32(m_bytes.data() + pos, v);
}

void Blob::U64(uint64_t v) {
    U32(uint32_t(v));
    U32(uint32_t(v >> 32));
}

void Blob::F32(float v) {
    uint32_t bits;
    // Copies the bit pattern; a cast to uint32_t would convert the number instead.
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

void Blob::Raw(const void* data, size_t size) {
    // The data must not lie inside this blob's own bytes, since the insert may reallocate them
    // while reading.
    const auto* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
}

void Blob::Text(const std::string& text) {
    Raw(text.data(), text.size());
    U8(0);
}

void Blob::String(const std::string& text) {
    // Recorded before the placeholder is written, so the position is that of its first byte. The
    // text itself is kept as the target and gets its pool slot in Build.
    m_fixups.push_back({m_bytes.size(), true, text, 0, false});
    U32(0);
}

// The label may be defined later or in another chunk, because names are looked up only once all
// bodies are placed.
void Blob::Ref(const std::string& label, int64_t delta) {
    m_fixups.push_back({m_bytes.size(), false, label, delta, false});
    U32(0);
}

void Blob::Label(const std::string& name) {
    // Defining a name again in the same body replaces the earlier place.
    m_labels[name] = {m_bytes.size(), m_labelSerial++};
}

void Blob::AlignInFile(uint32_t multiple) {
    if (multiple == 0) throw std::invalid_argument("alignment must not be 0");
    // Stores the current serial without advancing it: labels defined earlier have a smaller
    // serial, later ones an equal or larger one. That separates them when they share a position.
    m_alignments.push_back({m_bytes.size(), m_labelSerial, multiple});
}

// Works on copies and leaves the body as written, so the same body can be laid out again at
// another offset.
Blob::Placed Blob::PlaceAt(size_t fileOffset) const {
    Placed placed{m_bytes, m_fixups, {}};
    for (const auto& [name, place] : m_labels)
        placed.labels[name] = place.pos;
    if (m_alignments.empty()) return placed;

    // Alignments in body order; each one's padding moves everything written
    // after it, including the later alignments.
    std::vector<Alignment> alignments = m_alignments;
    // Stable, so alignments at the same position keep the order in which they were requested.
    std::stable_sort(alignments.begin(), alignments.end(),
                     [](const Alignment& a, const Alignment& b) { return a.pos < b.pos; });
    std::vector<size_t> shift(alignments.size());
    size_t padded = 0;
    for (size_t i = 0; i < alignments.size(); ++i) {
        const size_t at = fileOffset + alignments[i].pos + padded;
        // The outer remainder gives 0 instead of a full multiple when the offset is already
        // aligned. With a body at 16, an alignment to 16 at position 5 sees offset 21 and adds 11;
        // one to 8 at position 9 then sees 16 + 9 + 11 = 36 and adds 4, so the shifts are 11 and
        // 15.
        padded += (alignments[i].multiple - at % alignments[i].multiple) % alignments[i].multiple;
        shift[i] = padded;
    }
    // The padding before position pos; a label exactly at an alignment lies
    // after its padding when it was defined after the alignment.
    auto before = [&](size_t pos, std::optional<size_t> serial) {
        size_t moved = 0;
        for (size_t i = 0; i < alignments.size(); ++i) {
            const Alignment& a = alignments[i];
            // Shifts are cumulative, so the last alignment that applies gives the whole distance.
            // Fix-ups pass no serial: they mark bytes, and the byte at an alignment's position
            // always follows its padding.
            if (pos > a.pos || (pos == a.pos && (!serial || *serial >= a.serial))) moved = shift[i];
        }
        return moved;
    };
    placed.bytes.clear();
    placed.bytes.reserve(m_bytes.size() + padded);
    size_t from = 0;
    for (size_t i = 0; i < alignments.size(); ++i) {
        const size_t to = std::min(alignments[i].pos, m_bytes.size());
        placed.bytes.insert(placed.bytes.end(), m_bytes.begin() + long(from), m_bytes.begin() + long(to));
        // Adds only this alignment's own zeros, the difference between neighbouring cumulative
        // shifts.
        placed.bytes.resize(placed.bytes.size() + shift[i] - (i ? shift[i - 1] : 0), 0);
        from = std::max(from, to);
    }
    placed.bytes.insert(placed.bytes.end(), m_bytes.begin() + long(from), m_bytes.end());
    for (Fixup& f : placed.fixups)
        f.pos += before(f.pos, std::nullopt);
    for (const auto& [name, place] : m_labels)
        placed.labels[name] = place.pos + before(place.pos, place.serial);
    return placed;
}

void Blob::Cover(size_t end) {
    // Grows the body but never cuts it.
    if (m_bytes.size() < end) m_bytes.resize(end, 0);
}

void Blob::SetU32(size_t pos, uint32_t v) {
    Cover(pos + 4);
    PutU32(m_bytes.data() + pos, v);
}

void Blob::SetF32(size_t pos, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    SetU32(pos, bits);
}

void Blob::SetString(size_t pos, const std::string& text) {
    // Makes the body cover all four bytes, so that Build has room to patch.
    SetU32(pos, 0);
    m_fixups.push_back({pos, true, text, 0, false});
}

void Blob::SetStringIndex(size_t pos, const std::string& text) {
    SetU32(pos, 0);
    m_fixups.push_back({pos, true, text, 0, true});
}

void Blob::SetRef(size_t pos, const std::string& label, int64_t delta) {
    SetU32(pos, 0);
    m_fixups.push_back({pos, false, label, delta, false});
}

uint32_t Blob::GetU32(size_t pos) const {
    // A read that would pass the end gives 0. A reference's placeholder also reads as 0, even
    // after Build, which patches the output and not the body.
    if (pos + 4 > m_bytes.size()) return 0;
    const uint8_t* p = m_bytes.data() + pos;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::optional<size_t> Blob::LabelAt(const std::string& name) const {
    auto found = m_labels.find(name);
    if (found == m_labels.end()) return std::nullopt;
    return found->second.pos;
}

// --- DataFileBuilder --------------------------------------------------------

Blob& DataFileBuilder::Chunk(const std::string& id) {
    if (id.size() != 4) throw std::invalid_argument("chunk id must have four letters: " + id);
    // Each entry has its own heap allocation, so references to earlier bodies survive growth of
    // the vector. Repeated ids are accepted and make separate chunks.
    m_entries.push_back(std::make_unique<Entry>());
    m_entries.back()->id = id;
    return m_entries.back()->body;
}

Blob& DataFileBuilder::RawChunk(const std::string& id, const std::vector<uint8_t>& body) {
    Blob& blob = Chunk(id);
    blob.Raw(body.data(), body.size());
    return blob;
}

Blob& DataFileBuilder::PointerListChunk(const std::string& id, size_t count,
                                        const std::function<void(size_t, Blob&)>& write,
                                        const std::function<bool(size_t)>& isEmpty) {
    Blob& body = Chunk(id);
    // A fresh prefix keeps the record labels of two lists with the same id apart, as all chunks
    // share one label map in Build.
    const std::string prefix = NewLabel(id);
    body.U32(uint32_t(count));
    for (size_t r = 0; r < count; ++r) {
        if (isEmpty && isEmpty(r))
            body.U32(0);
        else
            body.Ref(prefix + "." + std::to_string(r));
    }
    for (size_t r = 0; r < count; ++r) {
        // The predicate is asked a second time and must answer as before: a slot written as a
        // reference but skipped here would leave its label undefined, and Build would throw.
        if (isEmpty && isEmpty(r)) continue;
        body.Label(prefix + "." + std::to_string(r));
        if (write) write(r, body);
    }
    return body;
}

void DataFileBuilder::StringChunk() {
    Chunk("STRG");
    m_entries.back()->strings = true;
}

std::string DataFileBuilder::NewLabel(const std::string& prefix) {
    return prefix + "#" + std::to_string(m_nextLabel++);
}

Blob* DataFileBuilder::Find(const std::string& id) {
    for (auto& e : m_entries)
        if (e->id == id) return &e->body;
    return nullptr;
}

std::vector<uint8_t> DataFileBuilder::Build() {
    // The string pool: every distinct text once, in order of first use.
    std::vector<std::string> pool;
    // Maps each text to its pool position; the emplace succeeds only for a text not seen before,
    // which is what removes duplicates.
    std::map<std::string, size_t> poolIndex;
    for (auto& e : m_entries)
        for (const Blob::Fixup& f : e->body.m_fixups)
            if (f.isString && poolIndex.emplace(f.target, pool.size()).second) pool.push_back(f.target);

    Entry* strings = nullptr;
    for (auto& e : m_entries)
        if (e->strings) strings = e.get();
    if (!strings && !pool.empty()) {
        // The added entry stays in the builder, so a later Build finds it and keeps its place in
        // the file order.
        StringChunk();
        strings = m_entries.back().get();
    }
    // The STRG body: pointer list of {u32 length, bytes, NUL}; references
    // name the first character.
    std::vector<size_t> textAt(pool.size());
    if (strings) {
        Blob& body = strings->body;
        // Starts from an empty body so that repeated builds do not append to the previous pool. It
        // also drops any alignments, so the text positions noted below need no shift.
        body = Blob();
        body.U32(uint32_t(pool.size()));
        for (size_t i = 0; i < pool.size(); ++i)
            body.Ref("STRG.record." + std::to_string(i));
        for (size_t i = 0; i < pool.size(); ++i) {
            body.Label("STRG.record." + std::to_string(i));
            body.U32(uint32_t(pool[i].size()));
            // Taken after the length word. For "ab" and "c" the count and two offsets fill 12
            // bytes, so the texts start at 16 and 23.
            textAt[i] = body.Size();
            body.Text(pool[i]);
        }
    }

    // Layout: FORM header, then each chunk's header and body, placed in
    // file order so each body's alignments know their file offsets.
    std::vector<size_t> bodyAt(m_entries.size());
    std::vector<Blob::Placed> placed;
    placed.reserve(m_entries.size());
    // Skips FORM and its size word. Each chunk adds 8 header bytes: the first body starts at 16,
    // and if it is 10 bytes long with padding, the next starts at 34.
    size_t at = 8;
    for (size_t c = 0; c < m_entries.size(); ++c) {
        bodyAt[c] = at + 8;
        placed.push_back(m_entries[c]->body.PlaceAt(bodyAt[c]));
        at += 8 + placed[c].bytes.size();
    }
    std::map<std::string, size_t> labels;
    size_t stringsAt = 0;
    for (size_t c = 0; c < m_entries.size(); ++c) {
        for (const auto& [name, pos] : placed[c].labels)
            labels[name] = bodyAt[c] + pos;
        if (m_entries[c].get() == strings) stringsAt = bodyAt[c];
    }

    std::vector<uint8_t> file(at, 0);
    std::memcpy(file.data(), "FORM", 4);
    // The size word leaves out the 8 bytes of the FORM header itself.
    PutU32(file.data() + 4, uint32_t(at - 8));
    for (size_t c = 0; c < m_entries.size(); ++c) {
        const Blob::Placed& body = placed[c];
        uint8_t* head = file.data() + bodyAt[c] - 8;
        std::memcpy(head, m_entries[c]->id.data(), 4);
        PutU32(head + 4, uint32_t(body.bytes.size()));
        if (!body.bytes.empty()) std::memcpy(file.data() + bodyAt[c], body.bytes.data(), body.bytes.size());
        for (const Blob::Fixup& f : body.fixups) {
            int64_t target;
            if (f.isString && f.isIndex) {
                target = int64_t(poolIndex.at(f.target));
            } else if (f.isString) {
                target = int64_t(stringsAt + textAt[poolIndex.at(f.target)]);
            } else {
                auto found = labels.find(f.target);
                if (found == labels.end()) throw std::runtime_error("undefined label " + f.target);
                target = int64_t(found->second) + f.delta;
            }
            // The fix-up position is already moved past the padding, so adding the body's offset
            // gives the place in the file.
            PutU32(file.data() + bodyAt[c] + f.pos, uint32_t(target));
        }
    }

    // Faults.
    for (const auto& [chunk, size] : m_faults.chunkSize)
        if (chunk < bodyAt.size()) PutU32(file.data() + bodyAt[chunk] - 4, size);
    // An overwrite may reach past the end and lengthen the file; the FORM size word is not
    // recomputed for that.
    for (const auto& [offset, bytes] : m_faults.overwrite) {
        if (offset + bytes.size() > file.size()) file.resize(offset + bytes.size(), 0);
        std::memcpy(file.data() + offset, bytes.data(), bytes.size());
    }
    // Comes after the overwrites, so it wins over one that touches bytes 4 to 7. The cut follows
    // it and can only shorten the file.
    if (m_faults.sizeWord) PutU32(file.data() + 4, *m_faults.sizeWord);
    if (m_faults.truncateTo && *m_faults.truncateTo < file.size()) file.resize(*m_faults.truncateTo);
    return file;
}

bool DataFileBuilder::WriteFile(const std::string& path) {
    // Built before the file is opened, so an undefined label throws without touching an existing
    // file.
    const std::vector<uint8_t> file = Build();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // The close comes first in the expression so that it runs even after a short write; it can
    // also fail itself when buffered data is flushed.
    return std::fclose(f) == 0 && ok;
}

} // namespace databuilder
