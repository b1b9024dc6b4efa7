#pragma once
// Hash: chained hash table of values by 32-bit key (the instance-id and object
// tables, the container maps). Buckets are {first, last} so a new node is
// appended in O(1) and each chain keeps insertion order; a key inserted twice
// is found as its oldest node. No locking: owners lock where they need to.

#include "core/memory/MemoryManager.h"

#include <cstdint>
#include <type_traits>

template <class T> struct HashNode {
    HashNode* prev;
    HashNode* next;
    int32_t key;
    T* value;
};

template <class T> struct HashBucket {
    HashNode<T>* first;
    HashNode<T>* last;
};

template <class T> class Hash {
public:
    using Node = HashNode<T>;
    using Bucket = HashBucket<T>;

    // The bucket count is a power of two (others are rounded up, minimum 1).
    // A table that owns its values deletes them when their node goes.
    explicit Hash(int bucketCount, bool ownsValues = false) : m_ownsValues(ownsValues) {
        int n = 1;
        while (n < bucketCount && n < (1 << 30))
            n <<= 1;
        m_buckets =
            static_cast<Bucket*>(MemoryManager::Alloc(sizeof(Bucket) * size_t(n), __FILE__, __LINE__, true));
        m_mask = m_buckets ? n - 1 : -1;
    }
    ~Hash() {
        Clear(m_ownsValues ? 1 : 0);
        MemoryManager::Free(m_buckets);
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    // Appends {key, value} at the end of the key's chain; no test for an
    // existing key. False only when no node could be allocated.
    bool Insert(int32_t key, T* value) {
        if (m_mask < 0) return false;
        Node* node = static_cast<Node*>(MemoryManager::Alloc(sizeof(Node), __FILE__, __LINE__, true));
        if (!node) return false;
        node->key = key;
        node->value = value;
        Bucket& bucket = m_buckets[key & m_mask];
        node->prev = bucket.last;
        if (bucket.last)
            bucket.last->next = node;
        else
            bucket.first = node;
        bucket.last = node;
        ++m_count;
        return true;
    }

    // Value of the oldest node with the key, or null.
    T* Find(int32_t key) const {
        Node* node = FindNode(key);
        return node ? node->value : nullptr;
    }

    Node* FindNode(int32_t key) const {
        if (m_mask < 0) return nullptr;
        for (Node* node = m_buckets[key & m_mask].first; node; node = node->next)
            if (node->key == key) return node;
        return nullptr;
    }

    // Unlinks and frees the oldest node with the key (deleting its value when
    // the table owns its values). False when the key is absent.
    bool Delete(int32_t key) {
        Node* node = FindNode(key);
        if (!node) return false;
        Unlink(node);
        if (m_ownsValues) DeleteValue(node->value);
        MemoryManager::Free(node);
        return true;
    }

    // Frees every node, bucket by bucket and each chain from its first node;
    // mode 1 deletes the values as well.
    void Clear(int mode) {
        if (m_mask < 0) return;
        for (int i = 0; i <= m_mask; ++i) {
            Node* node = m_buckets[i].first;
            m_buckets[i].first = m_buckets[i].last = nullptr;
            while (node) {
                Node* next = node->next;
                if (mode == 1) DeleteValue(node->value);
                MemoryManager::Free(node);
                node = next;
            }
        }
        m_count = 0;
    }

    int Count() const { return m_count; }
    int Mask() const { return m_mask; }
    int BucketCount() const { return m_mask + 1; }
    bool OwnsValues() const { return m_ownsValues; }
    Node* First(int bucket) const { return m_buckets[bucket].first; }
    Node* Last(int bucket) const { return m_buckets[bucket].last; }

private:
    static void DeleteValue(T* value) {
        if constexpr (!std::is_void_v<T>) delete value;
    }

    void Unlink(Node* node) {
        Bucket& bucket = m_buckets[node->key & m_mask];
        if (node->prev)
            node->prev->next = node->next;
        else
            bucket.first = node->next;
        if (node->next)
            node->next->prev = node->prev;
        else
            bucket.last = node->prev;
        --m_count;
    }

    Bucket* m_buckets = nullptr;
    int m_mask = -1;
    int m_count = 0;
    bool m_ownsValues;
};

template <class T> struct HashIterator {
    int bucket = 0;              // -1 once past the last bucket
    HashNode<T>* node = nullptr; // current node; none before the first call
    const Hash<T>* table = nullptr;
};

// Next value of the iteration: the rest of the current chain, then the first
// node of the next non-empty bucket at or after the iterator's bucket index.
// Past the last bucket the index becomes -1, the node none, and none is returned.
template <class T> T* Hash_IteratorNext(HashIterator<T>* it) {
    if (!it || !it->table || it->bucket < 0) return nullptr;
    int start = it->bucket;
    if (it->node) {
        if (it->node->next) {
            it->node = it->node->next;
            return it->node->value;
        }
        ++start;
    }
    for (int i = start; i < it->table->BucketCount(); ++i) {
        if (HashNode<T>* first = it->table->First(i)) {
            it->bucket = i;
            it->node = first;
            return first->value;
        }
    }
    it->bucket = -1;
    it->node = nullptr;
    return nullptr;
}
