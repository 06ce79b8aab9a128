#pragma once

#include <cstdint>
#include <memory>

#include "common/CircularByteBuffer.h"
#include "common/FiniteStateMachine.h"
#include "hyiface/protocol/HylDuzudCommand.h"
#include "hyiface_export.h"

// What the Duzud reader consumes: the ring holding the datagram being read.
class HYIFACE_EXPORT DuzudMessageEvent : public StateEvent
{
public:
    explicit DuzudMessageEvent(CircularByteBuffer &buffer);
    ~DuzudMessageEvent() override;

    uint64_t bytesAvailable() const;
    // Reads up to count bytes into out; returns how many were read.
    uint64_t getn(int count, uint8_t *out) const;
    // Drops every byte still held.
    void discard() const;

private:
    CircularByteBuffer &m_buffer;
};

// Reader of network-configuration answers. Feed it one datagram at a time: put the datagram into the
// ring, clear out-of-data, dispatch a DuzudMessageEvent until outOfData(), and take message() each time
// the machine stands in its end state, crediting it to that datagram's sender.
//
// Answers arrive from anyone on the network, so the reader trusts nothing across datagrams: a frame
// must lie wholly inside its datagram (what is left when the datagram runs out is dropped, so the next
// datagram, perhaps from another host, starts afresh), and a frame whose CRC does not match is dropped
// with a diagnostic line.
class HYIFACE_EXPORT HylDuzudProcessor : public FiniteStateMachine
{
public:
    HylDuzudProcessor();
    ~HylDuzudProcessor();

    HylDuzudProcessor(const HylDuzudProcessor &) = delete;
    HylDuzudProcessor &operator=(const HylDuzudProcessor &) = delete;

    std::shared_ptr<HylDuzudCommand> message() const { return m_message; }
    bool outOfData() const { return m_outOfData; }
    void setOutOfData(bool outOfData) { m_outOfData = outOfData; }

    void st_sync(const StateEvent *event);
    void st_readPayload(const StateEvent *event);
    void st_crc(const StateEvent *event);
    void st_endMsg(const StateEvent *event);

private:
    // The datagram ended inside a frame: drop the rest and start over with the next datagram.
    void endOfDatagram(const DuzudMessageEvent *event, const char *where);
    void skipCrc(const StateEvent *event);

    std::shared_ptr<HylDuzudCommand> m_message;
    uint8_t m_header[4] = {0, 0, 0, 0};
    bool m_outOfData = false;
    uint16_t m_crc = 0;
    std::shared_ptr<HylDuzudCommand> m_pending;
};
