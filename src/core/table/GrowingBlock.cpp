#include "core/table/GrowingBlock.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace {

// Mappings come in whole huge pages: on a virtual machine faulting in megabytes page by page costs more than
// copying them, and huge pages are a fault each.
constexpr std::size_t HugePage = std::size_t(2) << 20;

constexpr std::size_t Page = 4096;

// Below this a block stays on the heap: the C library's own threshold for mapping a block, so that a block
// leaving the heap leaves no megabytes behind in it.
constexpr std::size_t HeapLimit = std::size_t(128) << 10;

std::size_t roundUp(std::size_t bytes, std::size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

} // namespace

GrowingBlock::~GrowingBlock() {
    release();
}

GrowingBlock::GrowingBlock(GrowingBlock&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_capacity(std::exchange(other.m_capacity, 0)),
      m_mapped(std::exchange(other.m_mapped, 0)) {}

GrowingBlock& GrowingBlock::operator=(GrowingBlock&& other) noexcept {
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_mapped = std::exchange(other.m_mapped, 0);
    }
    return *this;
}

void GrowingBlock::release() {
    if (m_mapped)
        ::munmap(m_data, m_mapped);
    else
        std::free(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_mapped = 0;
}

void GrowingBlock::setCapacity(std::size_t bytes) {
    if (bytes == 0) {
        release();
        return;
    }
    if (m_mapped) {
        // Growing keeps whole huge pages; shrinking gives back all but the last page, which also ends the
        // huge page that it cuts into.
        const std::size_t size = bytes > m_mapped ? roundUp(bytes, HugePage) : roundUp(bytes, Page);
        if (size != m_mapped) {
            void* p = ::mremap(m_data, m_mapped, size, MREMAP_MAYMOVE); // shrinking stays in place
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            m_data = static_cast<char*>(p);
            m_mapped = size;
        }
        m_capacity = size;
        return;
    }
    if (bytes < HeapLimit) {
        void* p = std::realloc(m_data, bytes);
        if (!p)
            throw std::bad_alloc();
        m_data = static_cast<char*>(p);
        m_capacity = bytes;
        return;
    }
    // Leaving the heap: the one copy made is of less than HeapLimit.
    const std::size_t size = roundUp(bytes, HugePage);
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    ::madvise(p, size, MADV_HUGEPAGE); // advice only: without huge pages it works all the same
    if (m_capacity > 0)
        std::memcpy(p, m_data, m_capacity);
    std::free(m_data);
    m_data = static_cast<char*>(p);
    m_capacity = size;
    m_mapped = size;
}
