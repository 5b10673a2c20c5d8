#pragma once

#include "core/RecordPool.h"

#include <atomic>
#include <new>
#include <utility>

namespace qalder {

// Multi-producer, single-consumer, without locks and without a double-width compare-exchange.
// A producer swaps its node into the tail and then links the old tail to it; the consumer
// gives a node back only after it has read that node's link, and the only producer that ever
// touches a node after it was the tail is the one that links it, with that link as its last
// access. So a node given back is out of every producer's reach, and it can be reused at once:
// nodes come from the record pool instead of one allocation per push. The cost: while a
// producer sits between its swap and its link, the consumer sees the queue end there, and
// later items wait for the link.

/// FIFO of items pushed by any thread and popped by its owner alone. The node at the head is a
/// dummy whose item was already handed out and destroyed.
template <class T> class LockFreeQueue
{
public:
    LockFreeQueue();
    /// Destroys the items still queued without handing them out.
    ~LockFreeQueue();

    LockFreeQueue(const LockFreeQueue&) = delete;
    LockFreeQueue& operator=(const LockFreeQueue&) = delete;

    /// Appends a copy. Any thread; throws std::bad_alloc when memory runs out.
    void push(const T& item) { link(makeNode(item)); }
    void push(T&& item) { link(makeNode(std::move(item))); }
    /// Moves the oldest item out; false when there is none. Owner only.
    bool pop(T& out);

private:
    struct Node
    {
        std::atomic<Node*> next{nullptr};
        alignas(T) unsigned char storage[sizeof(T)];

        T& item() { return *std::launder(reinterpret_cast<T*>(storage)); }
    };
    static_assert(alignof(Node) <= 16, "record pool records are 16-byte aligned");

    static Node* allocateNode();
    template <class U> static Node* makeNode(U&& item);
    static void freeNode(Node* node);
    void link(Node* node);

    // Producers meet at the tail; the owner alone reads the head: keep them on separate lines.
    alignas(64) std::atomic<Node*> tail_;
    alignas(64) Node* head_;
};

template <class T> LockFreeQueue<T>::LockFreeQueue()
{
    Node* dummy = allocateNode();
    head_ = dummy;
    tail_.store(dummy, std::memory_order_relaxed);
}

template <class T> LockFreeQueue<T>::~LockFreeQueue()
{
    Node* node = head_;
    Node* next = node->next.load(std::memory_order_acquire);
    freeNode(node);
    for (node = next; node; node = next) {
        next = node->next.load(std::memory_order_acquire);
        node->item().~T();
        freeNode(node);
    }
}

template <class T> typename LockFreeQueue<T>::Node* LockFreeQueue<T>::allocateNode()
{
    void* storage = recordAlloc(sizeof(Node));
    if (storage == nullptr)
        throw std::bad_alloc();
    return ::new (storage) Node;
}

template <class T> template <class U> typename LockFreeQueue<T>::Node* LockFreeQueue<T>::makeNode(U&& item)
{
    Node* node = allocateNode();
    try {
        ::new (static_cast<void*>(node->storage)) T(std::forward<U>(item));
    } catch (...) {
        freeNode(node);
        throw;
    }
    return node;
}

template <class T> void LockFreeQueue<T>::freeNode(Node* node)
{
    node->~Node();
    recordFree(node, sizeof(Node));
}

template <class T> void LockFreeQueue<T>::link(Node* node)
{
    Node* previous = tail_.exchange(node, std::memory_order_acq_rel);
    previous->next.store(node, std::memory_order_release);
}

template <class T> bool LockFreeQueue<T>::pop(T& out)
{
    Node* dummy = head_;
    Node* next = dummy->next.load(std::memory_order_acquire);
    if (next == nullptr)
        return false;
    // Moved out and destroyed now: what the item holds is let go at once, and the node that
    // becomes the dummy holds nothing.
    T& item = next->item();
    out = std::move(item);
    item.~T();
    head_ = next;
    freeNode(dummy);
    return true;
}

} // namespace qalder
