#pragma once

#include <cstdint>
#include <memory>

#include "common/CircularByteBuffer.h"
#include "common/FiniteStateMachine.h"
#include "hyiface/protocol/HylControlMessage.h"
#include "hyiface_export.h"

// What the control reader consumes: the connection's receive ring.
class HYIFACE_EXPORT ControlResponseEvent : public StateEvent
{
public:
    explicit ControlResponseEvent(CircularByteBuffer &buffer);
    ~ControlResponseEvent() override;

    uint64_t bytesAvailable() const;
    // Reads up to count bytes into out; returns how many were read.
    uint64_t getn(int count, uint8_t *out) const;
    // The byte offset places behind the read position, without consuming it (offset < bytesAvailable()).
    uint8_t peek(uint64_t offset) const;
    uint64_t capacity() const;

private:
    CircularByteBuffer &m_buffer;
};

// Incremental reader of control responses. The device link puts received bytes into the ring, clears
// out-of-data, then dispatches a ControlResponseEvent on that ring until outOfData(); each time the
// machine stands in its end state, message() holds one decoded response. Frames may arrive in any
// number of pieces: the reader keeps its state, header and running CRC between dispatches.
//
// Every decoded response is announced only when its CRC matches; a frame that fails the check is
// dropped with a diagnostic line. A header whose length could never be held by the ring is taken for
// noise: the reader searches on from the byte after its "*", so the channel cannot wedge on it.
class HYIFACE_EXPORT HylControlProcessor : public FiniteStateMachine
{
public:
    HylControlProcessor();
    ~HylControlProcessor();

    HylControlProcessor(const HylControlProcessor &) = delete;
    HylControlProcessor &operator=(const HylControlProcessor &) = delete;

    // The last response announced by the end state (shared with the caller).
    std::shared_ptr<HylControlMessage> message() const { return m_message; }
    bool outOfData() const { return m_outOfData; }
    void setOutOfData(bool outOfData) { m_outOfData = outOfData; }

    // The code of the last frame dropped for a bad CRC since the previous call, once; 0 when none was.
    // The link asks after each dispatch, so that the command whose answer was spoilt can be sent again.
    uint8_t takeBadCrcCode()
    {
        const uint8_t code = m_badCrcCode;
        m_badCrcCode = 0;
        return code;
    }

    // With fewer than four bytes buffered sets out-of-data; otherwise runs the sync step at once.
    void checkL(const ControlResponseEvent *event);
    void updateCrc(const uint8_t *bytes, uint16_t count);

    void st_sync(const StateEvent *event);
    void st_readPayload(const StateEvent *event);
    void st_crc(const StateEvent *event);
    void st_endMsg(const StateEvent *event);

private:
    // Consumes the two CRC bytes of a frame that is dropped anyway, then searches for the next one.
    void st_skipCrc(const StateEvent *event);
    void syncStep(const ControlResponseEvent *event);
    std::shared_ptr<HylControlMsgPayload> decodePayload(uint8_t code, const uint8_t *bytes, uint16_t length);

    std::shared_ptr<HylControlMessage> m_message;
    uint8_t m_header[4] = {0, 0, 0, 0};
    bool m_outOfData = false;
    uint16_t m_crc = 0;
    // Decoded from the frame being read; becomes the message once the frame's CRC has matched.
    std::shared_ptr<HylControlMessage> m_pending;
    uint8_t m_badCrcCode = 0;
};
