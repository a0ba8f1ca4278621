/*
 * Allocates and frees the memory behind ByteBuffer. Requests of 256 KiB or more get anonymous
 * private mappings, and smaller ones come from malloc. m_mapped records which was used, so
 * release() gives the block back the same way. Moves hand the block over and leave the source
 * empty.
 */
#include "ByteBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <utility>

namespace {
// Below this, the heap is cheaper than a mapping.
constexpr std::size_t kMapThreshold = 256 * 1024;
} // namespace

// The source is left null with size 0, so its destructor frees nothing.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_capacity(std::exchange(other.m_capacity, 0))
    , m_size(std::exchange(other.m_size, 0))
    , m_mapped(std::exchange(other.m_mapped, false))
{}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    // Without this check, moving a buffer onto itself would free the very block it is about to
    // take.
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, false);
    }
    return *this;
}

bool ByteBuffer::allocate(std::size_t capacity, bool filledWhole)
{
    // The earlier block is freed first, so a failed allocate leaves the buffer empty rather than
    // still holding old data.
    release();
    // Never a null pointer, so that empty data can be handed to routines that want one.
    const std::size_t bytes = capacity == 0 ? 1 : capacity;
    if (bytes >= kMapThreshold) {
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | (filledWhole ? MAP_POPULATE : 0), -1, 0);
        if (p == MAP_FAILED)
            return false;
        m_data = static_cast<std::uint8_t*>(p);
        m_mapped = true;
    } else {
        m_data = static_cast<std::uint8_t*>(std::malloc(bytes));
        if (!m_data)
            return false;
        m_mapped = false;
    }
    m_capacity = capacity;
    m_size = 0;
    return true;
}

void ByteBuffer::release()
{
    if (m_data) {
        if (m_mapped)
            ::munmap(m_data, m_capacity == 0 ? 1 : m_capacity);
        else
            std::free(m_data);
    }
    m_data = nullptr;
    m_capacity = 0;
    m_size = 0;
    m_mapped = false;
}
