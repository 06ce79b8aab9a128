#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kvlcommon_export.h"

// Layout of the platform GUID structure, filled by fromStringToGUID.
struct GUID
{
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
};

// Hexadecimal text to a 32-bit number, read as a stream extracts one unsigned number in hex mode:
// leading white space skipped, optional 0x/0X, stops at the first non-hex character. Text without a
// leading hex number gives 0; a number beyond 32 bits gives 0xFFFFFFFF.
KVLCOMMON_EXPORT uint32_t fromStringToHex(const std::string &text);

// Cuts text at each occurrence of the first character of delimiter. Always returns one element more
// than the text has delimiter characters (empty text: one empty element).
KVLCOMMON_EXPORT std::vector<std::string> split(const std::string &text, const std::string &delimiter);

// Canonical GUID text (8-4-4-4-12 hex digits, either case) to the GUID structure. Text in any
// other form gives zero in the fields it does not reach; it never reads outside the text.
KVLCOMMON_EXPORT GUID fromStringToGUID(const std::string &text);
