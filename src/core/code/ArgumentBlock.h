#pragma once
// Argument blocks of calls from compiled code. Compiled code hands arguments
// as an array of pointers; built-ins and the object library take one
// contiguous block of values. Small blocks live inside the call's own frame;
// larger ones come from the memory manager, so no call puts an unbounded
// block on the machine stack.

#include "core/memory/MemoryManager.h"
#include "core/value/RValue.h"

#include <cstring>

// Arguments most calls fit in without touching the heap.
constexpr int kInlineArgumentCount = 8;

// Shared storage: the inline area or a heap block of count elements.
template <typename T> class ArgumentStorage {
public:
    ArgumentStorage() = default;
    ArgumentStorage(const ArgumentStorage&) = delete;
    ArgumentStorage& operator=(const ArgumentStorage&) = delete;
    ~ArgumentStorage() {
        if (m_values != m_inline) MemoryManager::Free(m_values);
    }

    // Room for count elements (count > 0); null when the heap refuses.
    T* Reserve(int count, bool clear) {
        if (count <= kInlineArgumentCount) {
            m_values = m_inline;
            if (clear) std::memset(static_cast<void*>(m_inline), 0, sizeof(T) * size_t(count));
        } else {
            m_values =
                static_cast<T*>(MemoryManager::Alloc(sizeof(T) * size_t(count), __FILE__, __LINE__, clear));
        }
        return m_values;
    }
    T* Values() const { return m_values; }

private:
    T m_inline[kInlineArgumentCount];
    T* m_values = nullptr;
};

// A built block of count elements; none while the count is 0.
template <typename T> class ArgumentArray {
public:
    T* Values() const { return m_count > 0 ? m_storage.Values() : nullptr; }
    int Count() const { return m_count; }

protected:
    ArgumentStorage<T> m_storage;
    int m_count = 0;
};

// The arguments copied bit for bit: no reference counts change and nothing is
// released afterwards (the caller's values stay the owners). A missing
// pointer gives an undefined argument.
class BitCopiedArguments : public ArgumentArray<RValue> {
public:
    // False when a block larger than the inline area cannot be had.
    bool Build(int argc, RValue* const* args) {
        m_count = 0;
        if (argc <= 0) return true;
        RValue* values = m_storage.Reserve(argc, false);
        if (!values) return false;
        for (int i = 0; i < argc; ++i) {
            if (args[i])
                values[i] = *args[i];
            else
                RValue_MakeUndefined(&values[i]);
        }
        m_count = argc;
        return true;
    }
};

// The arguments copied with the value-copy rules (strings and arrays gain a
// reference, arrays and objects pass the write barrier) into a cleared block;
// every copy is released when the block goes, on every way out.
class CopiedArguments : public ArgumentArray<RValue> {
public:
    CopiedArguments() = default;
    CopiedArguments(const CopiedArguments&) = delete;
    CopiedArguments& operator=(const CopiedArguments&) = delete;
    ~CopiedArguments() {
        RValue* values = m_storage.Values();
        for (int i = 0; i < m_count; ++i)
            values[i].Clear();
    }

    bool Build(int argc, RValue* const* args) {
        if (argc <= 0) return true;
        RValue* values = m_storage.Reserve(argc, true);
        if (!values) return false;
        for (int i = 0; i < argc; ++i) {
            if (args[i])
                values[i].CopyFrom(args[i]);
            else
                RValue_MakeUndefined(&values[i]);
            m_count = i + 1;
        }
        return true;
    }
};

// Pointers to a contiguous block of values, for calling a compiled function
// from code that holds its arguments as one block.
class ArgumentPointers : public ArgumentArray<RValue*> {
public:
    // False when a block larger than the inline area cannot be had.
    bool Build(int argc, RValue* values) {
        m_count = 0;
        if (argc <= 0 || !values) return true;
        RValue** pointers = m_storage.Reserve(argc, false);
        if (!pointers) return false;
        for (int i = 0; i < argc; ++i)
            pointers[i] = &values[i];
        m_count = argc;
        return true;
    }
    RValue** Pointers() const { return Values(); }
};
