#pragma once

#include <cctype>
#include <charconv>
#include <stdexcept>
#include <string>

// Number parsing for the text logs that does not depend on the C locale (a Qt program runs with the
// user's LC_NUMERIC, under which strtod would stop at a '.'). Like std::stof: leading white space
// and a '+' are skipped, text after the number is ignored, and a text without a number throws
// std::invalid_argument, a number beyond the float range std::out_of_range.
inline float parseLogFloat(const std::string &text)
{
    const char *begin = text.c_str();
    const char *end = begin + text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    if (begin < end && *begin == '+')
        ++begin;
    float value = 0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec == std::errc::invalid_argument)
        throw std::invalid_argument("parseLogFloat: \"" + text + "\"");
    if (result.ec == std::errc::result_out_of_range)
        throw std::out_of_range("parseLogFloat: \"" + text + "\"");
    return value;
}
