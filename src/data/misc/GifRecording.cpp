/*
 * Keeps open GIF recordings in a table of ids and encodes them when they are saved. F_GifOpen
 * creates a writer with its buffer and giflib record, and F_GifAddSurface turns a surface into
 * palette positions and appends them without encoding. F_GifSave and F_GifSaveBuffer take the
 * writer out of the table and pass it to Finish and WriteAll, where giflib sends its bytes through
 * ByteSink into the buffer. A save therefore uses up the id, whether or not the encoding works.
 * The table and the size limit are shared by the whole process and have no lock.
 */
#include "data/misc/GifRecording.h"
#include "core/value/RValue.h"

#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "data/buffer/Buffer.h"
#include "data/buffer/BufferTable.h"
#include "data/buffer/RenderServices.h"
#include "data/misc/NeuQuant.h"

#include <gif_lib.h>

#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kColours = 256;

// The raster holds width x height palette positions, row after row without padding, in the size of
// the recording and not of the surface.
struct GifFrame {
    std::vector<uint8_t> raster;
    GifColorType palette[kColours];
    // Passed to giflib as given; a GIF counts it in hundredths of a second, so 100 is one second.
    int delay = 0;
};

// Must keep its address while file is open, because giflib holds a pointer to it; hence the table
// stores pointers and not writers.
struct GifWriter {
    GifFileType* file = nullptr; // giflib's writer; UserData points here
    int width = 0;
    int height = 0;
    int background = 0;
    // The writer does not own this buffer: DestroyWriter leaves it alone, and whoever destroys the
    // writer decides whether to delete or hand over the buffer.
    int bufferId = -1;
    std::vector<GifFrame> frames;
    size_t heldBytes = 0;
    // Set by the byte sink: what failed while giflib was writing.
    bool sinkFailed = false;
    // Kept apart from giflib's error code, which cannot tell why the buffer refused the bytes.
    std::string sinkError;
};

size_t g_maxHeldBytes = kGifMaxHeldBytes;

// Never destroyed: a game that ends on an error leaves its writers here,
// still reachable, after the static destructors have run.
std::vector<GifWriter*>& Table() {
    static auto* table = new std::vector<GifWriter*>;
    return *table;
}

// The lowest empty entry; when none, the table doubles (from 1) and the id is
// the old size.
int ReserveId() {
    // The entry is not marked as taken. F_GifOpen fills it once everything else has worked, so a
    // failed open leaves it free. A full table of 2 grows to 4 and gives id 2.
    auto& table = Table();
    for (size_t i = 0; i < table.size(); ++i)
        if (!table[i]) return static_cast<int>(i);
    const size_t old = table.size();
    table.resize(old ? old * 2 : 1, nullptr);
    return static_cast<int>(old);
}

// Null for a negative id, one past the table or an empty entry, so callers need a single test.
GifWriter* WriterFor(int id) {
    auto& table = Table();
    if (id < 0 || id >= static_cast<int>(table.size())) return nullptr;
    return table[id];
}

// giflib's output function. Nothing may unwind through giflib: a failure is
// recorded and a short count tells giflib to stop.
int ByteSink(GifFileType* file, const GifByteType* bytes, int count) {
    auto* writer = static_cast<GifWriter*>(file->UserData);
    // The first failure sticks: later writes are refused at once, which keeps the original reason
    // in sinkError.
    if (!writer || writer->sinkFailed) return 0;
    try {
        // Looked up by id at each write and not kept as a pointer, so a buffer deleted since
        // gif_open is noticed here.
        IBuffer* buffer = Buffer_Get(writer->bufferId);
        if (!buffer) throw std::runtime_error("the recording's buffer is gone");
        if (Buffer_WriteBytesById(writer->bufferId, bytes, count) != kBufferOk)
            throw std::runtime_error("the recording's buffer is full");
        return count;
    } catch (const std::exception& e) {
        writer->sinkFailed = true;
        writer->sinkError = e.what();
    } catch (...) {
        writer->sinkFailed = true;
        writer->sinkError = "unknown failure";
    }
    return 0;
}

void FixedPalette(GifColorType* palette) {
    for (int i = 0; i < kColours; ++i)
        Gif_FixedPaletteColour(i, &palette[i].Red, &palette[i].Green, &palette[i].Blue);
}

// Writes every frame with its loop and delay blocks and its own colour map,
// then closes the writer (which frees giflib's record). False with the reason.
bool WriteAll(GifWriter* writer, std::string* error) {
    GifFileType* file = writer->file;
    // Cleared before any writing, because the close below frees giflib's record and DestroyWriter
    // would otherwise close it a second time.
    writer->file = nullptr;
    GifColorType palette[kColours];
    FixedPalette(palette);
    ColorMapObject* global = GifMakeMapObject(kColours, palette);
    bool ok = global != nullptr;
    // Has to come before the screen descriptor, which writes the file header with the version in
    // it.
    EGifSetGifVersion(file, true);
    ok =
        ok && EGifPutScreenDesc(file, writer->width, writer->height, 8, writer->background, global) == GIF_OK;
    // giflib made its own copy of the map, so this one is freed whether or not the call worked.
    GifFreeMapObject(global);
    for (const GifFrame& frame : writer->frames) {
        if (!ok) break;
        // Sub-block number 1, then a 16-bit repeat count with the low byte first; a count of 0
        // repeats without end.
        static const GifByteType kLoop[3] = {1, 0, 0};
        ok = EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(file, 11, "NETSCAPE2.0") == GIF_OK &&
             EGifPutExtensionBlock(file, 3, kLoop) == GIF_OK && EGifPutExtensionTrailer(file) == GIF_OK;
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.UserInputFlag = false;
        control.DelayTime = frame.delay;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType controlBytes[4];
        const size_t controlLength = EGifGCBToExtension(&control, controlBytes);
        ok = ok && EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(controlLength),
                                    controlBytes) == GIF_OK;
        ColorMapObject* map = GifMakeMapObject(kColours, frame.palette);
        ok = ok && map && EGifPutImageDesc(file, 0, 0, writer->width, writer->height, false, map) == GIF_OK;
        GifFreeMapObject(map);
        for (int y = 0; ok && y < writer->height; ++y)
            ok = EGifPutLine(file, const_cast<GifPixelType*>(frame.raster.data()) + size_t(y) * writer->width,
                             writer->width) == GIF_OK;
    }
    // Read before closing, since the close frees the record that holds it.
    int lastError = file->Error;
    int closeError = 0;
    if (EGifCloseFile(file, &closeError) != GIF_OK) {
        ok = false;
        lastError = closeError;
    }
    if (!ok) {
        // The sink's own reason wins over giflib's text, which would only describe a failed write.
        const char* why = GifErrorString(lastError);
        *error = writer->sinkFailed ? writer->sinkError : (why ? why : "giflib failed");
    }
    return ok;
}

void DestroyWriter(GifWriter* writer) {
    if (!writer) return;
    // Closing can still write a trailer through ByteSink, which uses the writer, so it must come
    // before the delete.
    if (writer->file) EGifCloseFile(writer->file, nullptr);
    delete writer;
}

// The recording leaves the table; its buffer stays with the caller.
GifWriter* TakeWriter(int id) {
    GifWriter* writer = WriterFor(id);
    if (writer) Table()[id] = nullptr;
    return writer;
}

// Writes the recording; on failure the buffer is deleted and the error
// reported.
bool Finish(GifWriter* writer) {
    std::string error;
    const bool ok = WriteAll(writer, &error);
    // Copied out first, because DestroyWriter frees the writer that holds it.
    const int bufferId = writer->bufferId;
    DestroyWriter(writer);
    if (!ok) {
        Buffer_Delete(bufferId);
        Error_Report("gif_save: the GIF could not be written (%s)", error.c_str());
    }
    return ok;
}

} // namespace

// Three bits of red, three of green and two of blue. Red 255, green 128, blue 64 gives 7 * 32 + 4
// * 4 + 1 = 241.
int Gif_FixedPaletteIndex(uint8_t red, uint8_t green, uint8_t blue) {
    return (red * 8 / 256) * 32 + (green * 8 / 256) * 4 + (blue * 4 / 256);
}

// Gives the middle of the range of colours that share an index, not its lower edge. Index 241
// splits into 7, 4 and 1 and comes back as 239, 143, 95.
void Gif_FixedPaletteColour(int index, uint8_t* red, uint8_t* green, uint8_t* blue) {
    const int r = (index >> 5) & 7;
    const int g = (index >> 2) & 7;
    const int b = index & 3;
    *red = static_cast<uint8_t>((r + 0.5) * 255 / 8);
    *green = static_cast<uint8_t>((g + 0.5) * 255 / 8);
    *blue = static_cast<uint8_t>((b + 0.5) * 255 / 4);
}

size_t Gif_MaxHeldBytes() {
    return g_maxHeldBytes;
}

void Gif_SetMaxHeldBytes(size_t bytes) {
    g_maxHeldBytes = bytes;
}

void Gif_FreeAll() {
    // Taken by reference so that the entry itself is cleared. Once the table is empty, the next
    // recording gets id 0 again.
    for (GifWriter*& writer : Table()) {
        if (writer) Buffer_Delete(writer->bufferId);
        DestroyWriter(writer);
        writer = nullptr;
    }
    Table().clear();
}

void F_GifOpen(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeReal(result, -1.0);
    if (argc < 2) {
        Error_Report("gif_open: must specify dimensions for gif");
        return;
    }
    const int width = Arg_GetInt32(args, argc, 0);
    const int height = Arg_GetInt32(args, argc, 1);
    // giflib keeps dimensions in 16 bits.
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) {
        Error_Report("gif_open: dimensions %d x %d are not possible for a gif", width, height);
        return;
    }
    int background = 0;
    if (argc > 2) {
        // Colours carry red in the lowest byte, then green, then blue. The index fits the global
        // colour map because WriteAll builds that map from the same fixed palette.
        const uint32_t colour = Arg_GetUInt32(args, argc, 2);
        background = Gif_FixedPaletteIndex(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    }
    const int id = ReserveId();
    auto writer = std::make_unique<GifWriter>();
    writer->width = width;
    writer->height = height;
    writer->background = background;
    writer->bufferId = Buffer_Create(16384, 1, 1);
    if (writer->bufferId < 0) return;
    int error = 0;
    // giflib gets the raw pointer while the unique_ptr still owns the writer; ownership passes to
    // the table only after this has succeeded.
    writer->file = EGifOpen(writer.get(), ByteSink, &error);
    if (!writer->file) {
        Buffer_Delete(writer->bufferId);
        return;
    }
    Table()[id] = writer.release();
    result->real = id;
}

void F_GifAddSurface(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeReal(result, -1.0);
    const int id = Arg_GetInt32(args, argc, 0);
    const int surface = Arg_GetInt32(args, argc, 1);
    const int delay = Arg_GetInt32(args, argc, 2);
    int offsetX = 0;
    int offsetY = 0;
    // Both offsets or neither: a call with four arguments leaves the two at 0.
    if (argc > 4) {
        offsetX = Arg_GetInt32(args, argc, 3);
        offsetY = Arg_GetInt32(args, argc, 4);
    }
    int sample = 10;
    bool quantise = true;
    // 0 picks the fixed palette; 1, 3 and other values choose the sampling factor for NeuQuant,
    // where a smaller factor studies more pixels. A missing argument acts like 2, with factor 10.
    if (argc >= 6) {
        switch (Arg_GetInt32(args, argc, 5)) {
        case 0:
            quantise = false;
            break;
        case 1:
            sample = 30;
            break;
        case 3:
            sample = 1;
            break;
        default:
            sample = 10;
            break;
        }
    }
    GifWriter* writer = WriterFor(id);
    if (!writer || !BufferSurface_Exists(surface)) return;

    const int w = writer->width;
    const int h = writer->height;
    // Checked before the surface is read, so a refused frame costs no read-back. A 640 x 480 frame
    // counts 307200 bytes plus its record, so the default limit takes a little over 1,700 of them.
    const size_t frameBytes = size_t(w) * size_t(h) + sizeof(GifFrame);
    if (writer->heldBytes + frameBytes > Gif_MaxHeldBytes()) {
        Error_Report("gif_add_surface: the recording would hold more than %zu bytes of frames",
                     Gif_MaxHeldBytes());
        return;
    }
    const int sw = BufferSurface_Width(surface);
    const int sh = BufferSurface_Height(surface);
    uint32_t* pixels = sw > 0 && sh > 0 ? BufferSurface_Read(surface, 0, 0, sw, sh) : nullptr;
    if (!pixels) {
        Error_Report("gif_add_surface: the pixels of surface %d could not be read", surface);
        return;
    }
    // The pixels belong to this function from here on; the holder frees them on each way out.
    std::unique_ptr<uint32_t, void (*)(uint32_t*)> held(pixels, [](uint32_t* p) { MemoryManager::Free(p); });

    GifFrame frame;
    frame.delay = delay;
    // With the fixed palette, positions that fall outside the surface keep this background index.
    frame.raster.assign(size_t(w) * size_t(h), static_cast<uint8_t>(writer->background));
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < sw && y < sh; };
    if (!quantise) {
        FixedPalette(frame.palette);
        for (int y = 0; y < h; ++y) {
            // Widened to 64 bits because a large offset plus the row could overflow an int.
            const int64_t sy = int64_t(y) + offsetY;
            for (int x = 0; x < w; ++x) {
                const int64_t sx = int64_t(x) + offsetX;
                if (sx < 0 || sy < 0 || sx >= sw || sy >= sh) continue;
                const uint32_t p = pixels[size_t(sy) * size_t(sw) + size_t(sx)];
                frame.raster[size_t(y) * size_t(w) + size_t(x)] =
                    static_cast<uint8_t>(Gif_FixedPaletteIndex(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF));
            }
        }
    } else {
        // The quantiser needs the visible part as one block. Positions outside the surface stay 0,
        // so they are learnt and mapped as black and not as the background.
        std::vector<uint32_t> window(size_t(w) * size_t(h), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int64_t sx = int64_t(x) + offsetX;
                const int64_t sy = int64_t(y) + offsetY;
                if (sx > INT32_MAX || sy > INT32_MAX || !inside(static_cast<int>(sx), static_cast<int>(sy)))
                    continue;
                window[size_t(y) * size_t(w) + size_t(x)] = pixels[size_t(sy) * size_t(sw) + size_t(sx)];
            }
        auto quantiser = std::make_unique<NeuQuant>();
        // Learn takes an int count, and 65535 x 65535 pixels would not fit; the byte limit can be
        // raised, so it does not rule this out.
        if (window.size() > size_t(INT32_MAX) ||
            !quantiser->Learn(window.data(), static_cast<int>(window.size()), sample))
            return;
        for (int p = 0; p < kColours; ++p) {
            frame.palette[p].Red = quantiser->Red(p);
            frame.palette[p].Green = quantiser->Green(p);
            frame.palette[p].Blue = quantiser->Blue(p);
        }
        // Frames repeat colours a lot: a direct-mapped cache of searched
        // colours gives the same positions for a fraction of the searches.
        constexpr size_t kCacheSize = 4096;
        // The filler has its top byte set and the keys are masked to 24 bits, so an empty slot
        // cannot pass for a hit.
        std::vector<uint32_t> cachedColour(kCacheSize, 0xFFFFFFFFu);
        std::vector<uint8_t> cachedPosition(kCacheSize, 0);
        for (size_t i = 0; i < window.size(); ++i) {
            const uint32_t p = window[i] & 0xFFFFFFu;
            // The 32-bit product wraps and its top 12 bits choose one of 4096 slots: colour 1 goes
            // to slot 2531, colour 2 to slot 966. Colours that collide replace each other, which
            // costs a search but not a wrong position.
            const size_t slot = ((p * 2654435761u) >> 20) & (kCacheSize - 1);
            if (cachedColour[slot] != p) {
                cachedColour[slot] = p;
                // The channels go in as blue, green, red, the reverse of the fixed-palette call
                // above.
                cachedPosition[slot] =
                    static_cast<uint8_t>(quantiser->Search((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
            }
            frame.raster[i] = cachedPosition[slot];
        }
    }
    writer->frames.push_back(std::move(frame));
    writer->heldBytes += frameBytes;
    result->real = 0.0;
}

void F_GifSave(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeReal(result, -1.0);
    const int id = Arg_GetInt32(args, argc, 0);
    const std::string name = Arg_GetString(args, argc, 1);
    GifWriter* writer = TakeWriter(id);
    if (!writer) return;
    // Finish destroys the writer, so the id of its buffer is needed beforehand.
    const int bufferId = writer->bufferId;
    if (!Finish(writer)) return;
    if (IBuffer* buffer = Buffer_Get(bufferId)) buffer->Save(name.c_str(), 0, -1);
    Buffer_Delete(bufferId);
    result->real = 0.0;
}

void F_GifSaveBuffer(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeReal(result, -1.0);
    GifWriter* writer = TakeWriter(Arg_GetInt32(args, argc, 0));
    if (!writer) return;
    const int bufferId = writer->bufferId;
    // The buffer is not deleted here: its id is the result, and the caller now has to delete it.
    if (Finish(writer)) result->real = bufferId;
}
