#pragma once

#include "core/Memory.h"

#include <atomic>
#include <new>
#include <utility>

namespace qalder {

// Multi-producer, single-consumer, without locks and without a double-width compare-exchange.
// A producer swaps its node into the tail and then links the old tail to it; the consumer
// frees a node only after it has read that node's link, and the only producer that ever
// touches a node after it was the tail is the one that links it. So no node is freed while a
// producer can still reach it. The cost: while a producer sits between its swap and its link,
// the consumer sees the queue end there, and later items wait for the link.

/// FIFO of items pushed by any thread and popped by its owner alone. Nodes come from memAlloc;
/// the node at the head is a dummy whose item was already handed out.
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
        T item;
    };

    template <class U> static Node* makeNode(U&& item);
    static void freeNode(Node* node);
    void link(Node* node);

    // Producers meet at the tail; the owner alone reads the head: keep them on separate lines.
    alignas(64) std::atomic<Node*> tail_;
    alignas(64) Node* head_;
};

template <class T> LockFreeQueue<T>::LockFreeQueue()
{
    Node* dummy = makeNode(T());
    head_ = dummy;
    tail_.store(dummy, std::memory_order_relaxed);
}

template <class T> LockFreeQueue<T>::~LockFreeQueue()
{
    Node* node = head_;
    while (node) {
        Node* next = node->next.load(std::memory_order_acquire);
        freeNode(node);
        node = next;
    }
}

template <class T> template <class U> typename LockFreeQueue<T>::Node* LockFreeQueue<T>::makeNode(U&& item)
{
    void* storage = memAlloc(sizeof(Node));
    if (storage == nullptr)
        throw std::bad_alloc();
    try {
        return ::new (storage) Node{{nullptr}, std::forward<U>(item)};
    } catch (...) {
        memFree(storage);
        throw;
    }
}

template <class T> void LockFreeQueue<T>::freeNode(Node* node)
{
    node->~Node();
    memFree(node);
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
    // Moved, not copied: what the item holds is let go now, not when its node is freed.
    out = std::move(next->item);
    head_ = next;
    freeNode(dummy);
    return true;
}

} // namespace qalder
