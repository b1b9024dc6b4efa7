// The 81 built-ins, registered in their generated order. While the service
// is not running each answers its fixed value without reading its
// arguments (one reads its first), and without a message.

#include "net/store/Store.h"
#include "net/store/StoreBuiltins.h"
#include "net/store/StoreInternal.h"

#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"

#include <array>
#include <utility>

namespace {

// A store built-in and what it answers while the service is not running.
struct StoreRow {
    BuiltinRow row;
    StoreAnswer answer;
};

constexpr StoreRow kStoreRows[] = {
#define STORE_ROW(name, count, function, answer, ...) {{name, function, count __VA_OPT__(, ) __VA_ARGS__}, answer},
#include "net/store/StoreBuiltinList.inc"
};

void AnswerNotRunning(RValue* result, StoreAnswer answer, int argc, RValue* args) {
    switch (answer) {
    case kStoreAnswerMinusOneAfterIndex:
        Arg_GetInt32(args, argc, 0);
        Steam_SetReal(result, -1);
        break;
    case kStoreAnswerMinusOne: Steam_SetReal(result, -1); break;
    case kStoreAnswerZero: Steam_SetReal(result, 0); break;
    case kStoreAnswerEmpty: Steam_SetString(result, ""); break;
    case kStoreAnswerInt64MinusOne: Steam_SetInt64(result, -1); break;
    case kStoreAnswerUndefined: break;
    }
}

template <size_t I> void StoreEntry(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    constexpr const StoreRow& row = kStoreRows[I];
    if (!g_bSteamInitialised) {
        AnswerNotRunning(result, row.answer, argc, args);
        return;
    }
    row.row.function(result, self, other, argc, args);
}

template <size_t... I> constexpr auto MakeRows(std::index_sequence<I...>) {
    return std::array<BuiltinRow, sizeof...(I)>{
        BuiltinRow{kStoreRows[I].row.name, &StoreEntry<I>, kStoreRows[I].row.argumentCount,
                   kStoreRows[I].row.minimum, kStoreRows[I].row.maximum}...};
}

} // namespace

void Steam_RegisterBuiltins() {
    static constexpr auto rows = MakeRows(std::make_index_sequence<std::size(kStoreRows)>{});
    static_assert(rows.size() == 81, "the store has 81 built-ins");
    Builtin_Register(rows.data(), rows.size());
}
