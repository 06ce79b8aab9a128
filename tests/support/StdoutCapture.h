#pragma once

#include <iostream>
#include <sstream>
#include <string>

// Captures what the plain libraries print on std::cout for as long as it lives.
class StdoutCapture
{
public:
    StdoutCapture() : m_old(std::cout.rdbuf(m_buffer.rdbuf())) {}
    ~StdoutCapture() { std::cout.rdbuf(m_old); }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    std::string text() const { return m_buffer.str(); }
    void clear() { m_buffer.str(std::string()); }

private:
    std::ostringstream m_buffer;
    std::streambuf *m_old;
};
