#pragma once
// What images loaded at run time (sprite_add, sprite_replace, downloaded
// sprites) may hold: a side limit per image and one budget of decoded bytes
// across all of them, checked from the image's header before anything is
// decoded, so a small file claiming a huge picture costs nothing.

#include <cstdint>
#include <utility>

constexpr int32_t kImageDefaultMaxSide = 16384;
constexpr uint64_t kImageDefaultBudget = uint64_t(128) << 20;

// The settings in force: set by the setters, else the environment
// (RUNNER_IMAGE_MAX_SIDE, 1 to 32768; RUNNER_IMAGE_BUDGET_MB, whole MiB from
// 1 to 65536), else the defaults. 0 sets back to the environment or default.
int32_t ImageBudget_MaxSide();
uint64_t ImageBudget_Limit();
void ImageBudget_SetMaxSide(int32_t side);
void ImageBudget_SetLimit(uint64_t bytes);
// Decoded bytes held now by images loaded at run time.
uint64_t ImageBudget_InUse();

// A share of the budget, given back when it is dropped.
class ImageBudgetTicket {
public:
    ImageBudgetTicket() = default;
    ~ImageBudgetTicket() { Release(); }
    ImageBudgetTicket(ImageBudgetTicket&& other) noexcept : m_bytes(std::exchange(other.m_bytes, 0)) {}
    ImageBudgetTicket& operator=(ImageBudgetTicket&& other) noexcept;
    ImageBudgetTicket(const ImageBudgetTicket&) = delete;
    ImageBudgetTicket& operator=(const ImageBudgetTicket&) = delete;

    uint64_t Bytes() const { return m_bytes; }
    void Release();

private:
    friend bool ImageBudget_Reserve(const char* name, int64_t width, int64_t height,
                                    ImageBudgetTicket* ticket);
    uint64_t m_bytes = 0;
};

// Takes width x height x 4 bytes for the image called name into ticket (which
// gives back what it held first). An image with a side over the limit, or
// one that would carry the total over the budget, is refused with one line
// on the output console naming the file and its size.
bool ImageBudget_Reserve(const char* name, int64_t width, int64_t height, ImageBudgetTicket* ticket);
