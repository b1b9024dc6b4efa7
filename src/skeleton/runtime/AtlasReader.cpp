// The texture atlas text: pages, each a file name line followed by
// "key: value" lines, then regions, each a name line followed by its
// "key: value" lines (indented or not). A blank line ends a page's regions.
#include "skeleton/runtime/SkeletonReaders.h"

#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace skeleton {

namespace {

// Turns the text of a texture atlas into an Atlas in one pass over its lines, or returns null with
// an error that names the line. Each line is trimmed and then sorted by whether it is blank, holds
// a colon or does not. Two pointers, to the current page and the current region, decide where a
// value goes: to the region when there is one, otherwise to the page. Only after the whole text
// has been accepted are missing original sizes filled in, pages handed to the loader and texture
// coordinates worked out.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Up to four comma-separated integers; false on anything else.
bool ParseInts(std::string_view s, int* out, int count, int* got) {
    *got = 0;
    // Each pass takes the text before the next comma. "10, 20" with room for four gives out = {10,
    // 20}, got = 2 and true.
    while (true) {
        std::string_view item = s.substr(0, s.find(','));
        item = Trim(item);
        // An empty item covers an empty value, a doubled comma and a trailing one. The count is
        // tested before the write below, so out is never overrun.
        if (item.empty() || item.size() > 12 || *got == count) return false;
        std::string text(item);
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        // strtol stops at the first character it can't use, so "12a" leaves end on the "a" and is
        // refused. The limits keep the value inside int, and a number too big for long is clamped
        // by strtol and still fails them.
        if (*end != 0 || v < -1000000 || v > 1000000) return false;
        out[(*got)++] = static_cast<int>(v);
        const size_t comma = s.find(',');
        if (comma == std::string_view::npos) return true;
        s.remove_prefix(comma + 1);
    }
}

// Made anew for each line so that a failure can be reported and returned in one statement. error
// may be null, in which case only the null result tells the caller.
struct LineError {
    std::string* error;
    int line;
    std::unique_ptr<Atlas> Fail(const std::string& what) const {
        if (error) *error = "atlas line " + std::to_string(line) + ": " + what;
        return nullptr;
    }
};

} // namespace

std::unique_ptr<Atlas> Atlas_Read(const char* text, size_t length, const std::string& folder,
                                  const AtlasPageLoader& loadPage, std::string* error) {
    if (!text || length == 0) {
        if (error) *error = "atlas is empty";
        return nullptr;
    }
    if (length > kMaxTextBytes) {
        if (error) *error = "atlas is too large";
        return nullptr;
    }
    auto atlas = std::make_unique<Atlas>();
    std::string_view rest(text, length);
    AtlasPage* page = nullptr;
    AtlasRegion* region = nullptr;
    bool newPage = true;
    // Counts blank lines too, so the number in an error matches what a text editor shows.
    int lineNo = 0;
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // A last line without a newline takes all that is left, which ends the loop.
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        ++lineNo;
        const LineError err{error, lineNo};
        line = Trim(line);
        if (line.empty()) {
            // The next name line now opens a page. Dropping the region as well stops later values
            // from landing in the region before the blank line.
            newPage = true;
            region = nullptr;
            continue;
        }
        // ParseInts works on C strings and would take a zero byte for the end of a number, so such
        // lines are refused before anything is read from them.
        if (line.find('\0') != std::string_view::npos) return err.Fail("contains a zero byte");
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            if (newPage) {
                if (static_cast<int>(atlas->pages.size()) >= kMaxPages) return err.Fail("too many pages");
                atlas->pages.emplace_back();
                // Growing the vector may move its elements, so page is taken again after each
                // addition and points to the last page. The region pointer below is kept the same
                // way.
                page = &atlas->pages.back();
                page->name = std::string(line);
                newPage = false;
                region = nullptr;
            } else {
                if (static_cast<int>(atlas->regions.size()) >= kMaxRegions) return err.Fail("too many regions");
                atlas->regions.emplace_back();
                region = &atlas->regions.back();
                region->name = std::string(line);
                // newPage is false only once a page exists, so this index is never negative.
                region->page = static_cast<int>(atlas->pages.size()) - 1;
            }
            continue;
        }
        if (!page) return err.Fail("a value before the first page name");
        const std::string key(Trim(line.substr(0, colon)));
        const std::string_view value = Trim(line.substr(colon + 1));
        int v[4] = {};
        int got = 0;
        if (!region) {
            if (key == "size") {
                if (!ParseInts(value, v, 2, &got) || got != 2 || v[0] < 0 || v[1] < 0)
                    return err.Fail("bad page size \"" + std::string(value) + "\"");
                page->width = v[0], page->height = v[1];
            } else if (key == "pma") {
                page->premultipliedAlpha = value == "true";
            }
            // format, filter, repeat and scale do not change how we read regions.
            continue;
        }
        // Offers room for all four numbers and then asks for exactly n, so "1,2,3" fails for a key
        // that needs two instead of losing its last number.
        auto needInts = [&](int n) { return ParseInts(value, v, 4, &got) && got == n; };
        if (key == "xy") {
            if (!needInts(2) || v[0] < 0 || v[1] < 0) return err.Fail("bad region position");
            region->x = v[0], region->y = v[1];
        } else if (key == "size") {
            if (!needInts(2) || v[0] < 0 || v[1] < 0) return err.Fail("bad region size");
            region->width = v[0], region->height = v[1];
        } else if (key == "bounds") {
            if (!needInts(4) || v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0) return err.Fail("bad region bounds");
            region->x = v[0], region->y = v[1], region->width = v[2], region->height = v[3];
        } else if (key == "offset") {
            if (!needInts(2)) return err.Fail("bad region offset");
            region->offsetX = static_cast<float>(v[0]), region->offsetY = static_cast<float>(v[1]);
        } else if (key == "orig") {
            if (!needInts(2) || v[0] < 0 || v[1] < 0) return err.Fail("bad region original size");
            region->originalWidth = v[0], region->originalHeight = v[1];
        } else if (key == "offsets") {
            // The first two numbers are the offset and may be negative, the last two are the
            // original size and may not. The line does the work of "offset" and "orig" together.
            if (!needInts(4) || v[2] < 0 || v[3] < 0) return err.Fail("bad region offsets");
            region->offsetX = static_cast<float>(v[0]), region->offsetY = static_cast<float>(v[1]);
            region->originalWidth = v[2], region->originalHeight = v[3];
        } else if (key == "rotate") {
            if (value == "true" || value == "90")
                region->degrees = 90;
            else if (value == "false" || value == "0")
                region->degrees = 0;
            else
                return err.Fail("unsupported region rotation \"" + std::string(value) + "\"");
        } else if (key == "index") {
            if (!needInts(1)) return err.Fail("bad region index");
            region->index = v[0];
        }
        // split, pad and custom values are not used.
    }
    // Reached with no page when the text holds only blank lines.
    if (atlas->pages.empty()) {
        if (error) *error = "atlas has no page";
        return nullptr;
    }
    for (AtlasRegion& r : atlas->regions) {
        // Regions without an original size were not trimmed.
        if (r.originalWidth == 0 && r.originalHeight == 0) r.originalWidth = r.width, r.originalHeight = r.height;
    }
    // The loader is optional and runs after the last check that can fail, so text that is refused
    // loads no page.
    if (loadPage)
        for (AtlasPage& p : atlas->pages) loadPage(p, folder + p.name);
    // Comes last, when region sizes and whatever the loader set in the pages are final.
    atlas->UpdateUVs();
    return atlas;
}

} // namespace skeleton
