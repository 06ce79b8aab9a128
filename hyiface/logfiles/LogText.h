#pragma once

#include <cctype>
#include <charconv>
#include <cstdint>
#include <ios>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>

// Text helpers of the text logs.

// Where the number of a text starts: leading white space and a '+' are passed over.
inline const char *logNumberStart(const char *begin, const char *end)
{
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    if (begin < end && *begin == '+')
        ++begin;
    return begin;
}

// Number parsing for the text logs that does not depend on the C locale (a Qt program runs with the
// user's LC_NUMERIC, under which strtod would stop at a '.'). Like std::stof: leading white space
// and a '+' are skipped, text after the number is ignored, and a text without a number throws
// std::invalid_argument, a number beyond the float range std::out_of_range.
inline float parseLogFloat(const std::string &text)
{
    const char *end = text.c_str() + text.size();
    const char *begin = logNumberStart(text.c_str(), end);
    float value = 0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec == std::errc::invalid_argument)
        throw std::invalid_argument("parseLogFloat: \"" + text + "\"");
    if (result.ec == std::errc::result_out_of_range)
        throw std::out_of_range("parseLogFloat: \"" + text + "\"");
    return value;
}

// A number of the header of a text log: like parseLogFloat, but a text that is no number reads 0.
inline float logFloatOr0(const std::string &text)
{
    try {
        return parseLogFloat(text);
    } catch (const std::exception &) {
        return 0.0f;
    }
}

// Leading decimal integer (optional sign) of a text, 0 when it has none; saturates at the type's range.
template<typename Int>
Int logIntOr0(const std::string &text)
{
    const char *end = text.c_str() + text.size();
    const char *begin = logNumberStart(text.c_str(), end);
    Int value = 0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec == std::errc::result_out_of_range)
        return (begin < end && *begin == '-') ? std::numeric_limits<Int>::min()
                                              : std::numeric_limits<Int>::max();
    return result.ec == std::errc() ? value : 0;
}

// Doubles appended to a text exactly as a stream writes them in its present state (flags, precision,
// locale). Taken from the stream once for many numbers: the plain cases (no grouping, a '.' point,
// general, fixed or scientific notation without showpoint, showpos or uppercase) are printf's
// %.*g, %.*f and %.*e, which std::to_chars writes without the stream's per-number formatting; any
// other state goes through a stream of the same state.
class LogFloatFormat
{
public:
    explicit LogFloatFormat(const std::ostream &os)
        : m_os(os)
    {
        const std::ios::fmtflags flags = os.flags();
        const std::ios::fmtflags field = flags & std::ios::floatfield;
        const auto &punct = std::use_facet<std::numpunct<char>>(os.getloc());
        m_plain = !(flags & (std::ios::showpoint | std::ios::showpos | std::ios::uppercase))
                  && field != (std::ios::fixed | std::ios::scientific) && punct.grouping().empty()
                  && punct.decimal_point() == '.' && os.width() == 0 && os.precision() <= 1000;
        m_format = field == std::ios::fixed        ? std::chars_format::fixed
                   : field == std::ios::scientific ? std::chars_format::scientific
                                                   : std::chars_format::general;
        m_precision = m_plain && os.precision() >= 0 ? static_cast<int>(os.precision()) : 6;
    }

    void append(std::string &out, double value) const
    {
        if (m_plain) {
            char text[128];
            const std::to_chars_result r
                = std::to_chars(text, text + sizeof text, value, m_format, m_precision);
            if (r.ec == std::errc()) {
                out.append(text, r.ptr);
                return;
            }
        }
        std::ostringstream os;
        os.copyfmt(m_os);
        os << value;
        out += os.str();
    }

private:
    const std::ostream &m_os;
    bool m_plain = false;
    std::chars_format m_format = std::chars_format::general;
    int m_precision = 6;
};

// UTF-8 form of a wide file name (wchar_t holds UTF-32 code points here).
inline std::string wideToUtf8(const std::wstring &text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        // A negative wchar_t becomes a value above 0x10FFFF and so the replacement character.
        auto c = static_cast<uint32_t>(wc); // NOLINT(bugprone-signed-char-misuse): wchar_t, not a char
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
