/*
 * Turns native data into script results and one script argument into a plain list of C strings.
 * The array writers share NewArrayResult, which replaces the result first and hands back the array
 * only when there are slots to fill. The list reader goes the other way: it allocates just a block
 * of pointers and borrows the texts, so freeing the list frees no text.
 */
#include "assets/builtins/ResourceValues.h"

#include "core/base/Console.h"
#include "core/memory/MemoryManager.h"
#include "core/object/Array.h"
#include "core/value/RefCountedString.h"

namespace {

// Gives the result a new array of length elements (all Real 0 to start);
// none when the array cannot grow (already reported), the result then
// holding the empty array.
RefDynamicArrayOfRValue* NewArrayResult(RValue* result, size_t length) {
    RefDynamicArrayOfRValue* array = RefArray_Create();
    result->Free();
    result->flags = 0;
    result->kind = static_cast<uint32_t>(RValueKind::Array);
    result->array = array;
    // The result already holds the new array, so null only tells the callers there is nothing to
    // fill.
    if (length == 0) return nullptr;
    // The limit is tested on the unsigned length before the cast, so a huge size cannot reach Grow
    // as a negative number.
    if (length > size_t(kArrayMaxLength) || !array->Grow(int64_t(length))) return nullptr;
    return array;
}

} // namespace

void Resource_ReturnRealArray(RValue* result, const std::vector<double>& values) {
    RefDynamicArrayOfRValue* array = NewArrayResult(result, values.size());
    if (!array) return;
    for (size_t i = 0; i < values.size(); ++i)
        RValue_AssignReal(&array->items[i], values[i]);
}

void Resource_ReturnStringArray(RValue* result, const std::vector<const char*>& texts) {
    RefDynamicArrayOfRValue* array = NewArrayResult(result, texts.size());
    if (!array) return;
    for (size_t i = 0; i < texts.size(); ++i)
        RValue_SetString(&array->items[i], texts[i] ? texts[i] : "");
}

void Resource_ReturnName(RValue* result, const char* name) {
    result->AssignCString(name ? name : kResourceUndefinedName);
}

const char** Resource_GetStringList(RValue* args, int argc, int position, const char* builtinName,
                                    int* count) {
    *count = 0;
    // A position outside 0..argc-1 counts as Unset and ends in the notice below instead of reading
    // past args.
    const RValue* value = position >= 0 && position < argc ? &args[position] : nullptr;
    const RValueKind kind = value ? value->Kind() : RValueKind::Unset;
    if (kind == RValueKind::String) {
        auto** list = static_cast<const char**>(MM_ALLOC(sizeof(const char*), false));
        list[0] = value->str ? value->str->Text() : "";
        *count = 1;
        return list;
    }
    if (kind != RValueKind::Array || !value->array) {
        g_LogConsole->Output("%s: parameter %d should be string or array of strings\n", builtinName,
                             position + 1);
        return nullptr;
    }
    const RefDynamicArrayOfRValue* array = value->array;
    if (!array->items) {
        g_LogConsole->Output("%s: array parameter %d invalid\n", builtinName, position + 1);
        return nullptr;
    }
    const int length = array->length > 0 ? array->length : 0;
    // Skipped elements leave the tail unused: "a", 5, "b" takes three slots and gives count 2. An
    // empty block still gets one slot.
    auto** list =
        static_cast<const char**>(MM_ALLOC(sizeof(const char*) * size_t(length > 0 ? length : 1), false));
    int kept = 0;
    for (int i = 0; i < length; ++i) {
        const RValue& element = array->items[i];
        if (element.Kind() != RValueKind::String) continue;
        list[kept++] = element.str ? element.str->Text() : "";
    }
    *count = kept;
    return list;
}
