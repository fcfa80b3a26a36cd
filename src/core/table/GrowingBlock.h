#pragma once

#include <cstddef>

// Raw memory whose capacity changes without a second copy of what it holds. Small blocks live on the heap;
// from 128 KB on, a block is an anonymous mapping in huge pages that mremap moves by its page tables, so
// growing never holds the old and the new bytes at once, and bytes beyond what was written take no memory.
class GrowingBlock {
public:
    GrowingBlock() = default;
    ~GrowingBlock();
    GrowingBlock(GrowingBlock&& other) noexcept;
    GrowingBlock& operator=(GrowingBlock&& other) noexcept;
    GrowingBlock(const GrowingBlock&) = delete;
    GrowingBlock& operator=(const GrowingBlock&) = delete;

    [[nodiscard]] char* data() const { return m_data; }
    // In bytes; at least what was asked for last.
    [[nodiscard]] std::size_t capacity() const { return m_capacity; }
    // Grows or shrinks to at least `bytes`, keeping the bytes that still fit. Throws std::bad_alloc.
    void setCapacity(std::size_t bytes);

private:
    void release();

    char* m_data = nullptr;
    std::size_t m_capacity = 0;
    // Size of the mapping, or 0 while the block is on the heap.
    std::size_t m_mapped = 0;
};
