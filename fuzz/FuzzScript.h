#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A fuzz input read as a script of steps: each read takes the next bytes, and reads past the end give 0,
// so a target never runs out of arguments halfway through a step.
class FuzzScript
{
public:
    FuzzScript(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {}
    bool done() const { return m_pos >= m_size; }
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t word() { return uint16_t(byte() | (byte() << 8)); }
    std::vector<uint8_t> bytes(size_t n)
    {
        std::vector<uint8_t> b;
        while (n-- > 0)
            b.push_back(byte());
        return b;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};
