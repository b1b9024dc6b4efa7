/*
 * Keeps one running total of the decoded bytes held by images loaded at run time, and refuses an
 * image whose side is too long or whose bytes would carry the total over the limit.
 * ImageBudget_Reserve adds to the total and records the amount in a ticket; releasing, destroying
 * or overwriting that ticket takes it off again. The state is plain static data without a lock, so
 * calls must not overlap.
 */
#include "assets/image/ImageBudget.h"

#include "core/base/Console.h"
#include "core/base/Settings.h"

#include <cinttypes>

namespace {

constexpr uint64_t kMaxSideCeiling = 32768;
constexpr uint64_t kBudgetCeilingMiB = 65536;

int32_t s_maxSide = 0; // 0: none set
uint64_t s_limit = 0;  // 0: none set
uint64_t s_inUse = 0;

} // namespace

int32_t ImageBudget_MaxSide() {
    if (s_maxSide > 0) return s_maxSide;
    const uint64_t side = Setting_WholeNumber("RUNNER_IMAGE_MAX_SIDE", kMaxSideCeiling);
    return side ? int32_t(side) : kImageDefaultMaxSide;
}

uint64_t ImageBudget_Limit() {
    if (s_limit > 0) return s_limit;
    const uint64_t mib = Setting_WholeNumber("RUNNER_IMAGE_BUDGET_MB", kBudgetCeilingMiB, "MiB");
    // The ceiling of 65536 MiB shifted by 20 is 2 to the 36th, well inside 64 bits.
    return mib ? mib << 20 : kImageDefaultBudget;
}

void ImageBudget_SetMaxSide(int32_t side) {
    s_maxSide = side > 0 ? side : 0;
}

void ImageBudget_SetLimit(uint64_t bytes) {
    s_limit = bytes;
}

uint64_t ImageBudget_InUse() {
    return s_inUse;
}

ImageBudgetTicket& ImageBudgetTicket::operator=(ImageBudgetTicket&& other) noexcept {
    if (this != &other) {
        // This ticket's own share is given back before the other's is taken over. Moving a share
        // leaves the total as it was.
        Release();
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

void ImageBudgetTicket::Release() {
    // Subtracts at most what is there, so the unsigned total stops at 0 and cannot wrap.
    s_inUse -= m_bytes < s_inUse ? m_bytes : s_inUse;
    m_bytes = 0;
}

bool ImageBudget_Reserve(const char* name, int64_t width, int64_t height, ImageBudgetTicket* ticket) {
    // Done before any check: reloading into the same ticket is not counted twice, and a refusal
    // leaves the ticket empty.
    ticket->Release();
    if (!name) name = "";
    const int32_t maxSide = ImageBudget_MaxSide();
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide) {
        g_LogConsole->Output("%s: an image of %" PRId64 " x %" PRId64
                             " pixels is refused: the largest side loaded is %d pixels\n",
                             name, width, height, int(maxSide));
        return false;
    }
    // Both sides are positive and at most INT32_MAX here, so the product fits in 64 bits.
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    const uint64_t limit = ImageBudget_Limit();
    // The first test keeps limit - bytes from wrapping, and subtracting avoids a sum that could.
    // With 100 of 128 MiB in use, a request for 32 is refused because 100 is more than 96.
    if (bytes > limit || s_inUse > limit - bytes) {
        if (bytes > limit)
            g_LogConsole->Output("%s: an image of %" PRId64 " x %" PRId64 " pixels (%" PRIu64
                                 " bytes) is refused: it is larger than the budget of %" PRIu64
                                 " bytes for images loaded at run time (RUNNER_IMAGE_BUDGET_MB)\n",
                                 name, width, height, bytes, limit);
        else
            g_LogConsole->Output("%s: an image of %" PRId64 " x %" PRId64 " pixels (%" PRIu64
                                 " bytes) is refused: images loaded at run time already hold %" PRIu64
                                 " of the %" PRIu64 " bytes budgeted (RUNNER_IMAGE_BUDGET_MB)\n",
                                 name, width, height, bytes, s_inUse, limit);
        return false;
    }
    s_inUse += bytes;
    ticket->m_bytes = bytes;
    return true;
}
