#pragma once

#include <cstddef>
#include <cstdint>

// Memory for file data. Large blocks are mapped straight from the system, so that freeing one gives the
// memory back at once and pages never written cost nothing; small ones come from the heap.
class ByteBuffer
{
public:
    ByteBuffer() = default;
    ~ByteBuffer() { release(); }
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // Makes room for capacity bytes (contents undefined, size 0); false when memory is short. A buffer
    // that will be filled whole gets its pages at once, rather than one fault per page.
    bool allocate(std::size_t capacity, bool filledWhole = false);
    void release();

    std::uint8_t* data() const { return m_data; }
    std::size_t capacity() const { return m_capacity; }
    std::size_t size() const { return m_size; }
    void setSize(std::size_t size) { m_size = size; }

private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;
    bool m_mapped = false;
};
