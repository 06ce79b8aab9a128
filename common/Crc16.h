#pragma once

#include <cstdint>

#include "kvlcommon_export.h"

// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final XOR) of control and
// network-configuration frames. Exported under these plain names, without C++ decoration.
extern "C" {

// CRC of a whole block; 0 for length 0.
KVLCOMMON_EXPORT uint16_t calculateCrc(const uint8_t *data, uint16_t length);

// Advances a running CRC by one byte, for readers that check a frame as its bytes arrive.
KVLCOMMON_EXPORT uint16_t crcUpdate(uint8_t byte, uint16_t crc);
}
