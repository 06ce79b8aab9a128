/*
 * Keeps the waiting sound in one byte array with a read offset: writes append at the end and trim
 * the oldest bytes past the capacity, reads copy from the offset and move it on.
 */
#include "acoustics/KvlAudioPlayBuffer.h"

#include <algorithm>
#include <cstring>

KvlAudioPlayBuffer::KvlAudioPlayBuffer(QObject *parent)
    : QIODevice(parent)
{}

void KvlAudioPlayBuffer::setCapacity(qint64 bytes)
{
    m_capacity = std::max<qint64>(bytes, 1);
}

void KvlAudioPlayBuffer::setFrameBytes(int bytes)
{
    m_frame = std::max(bytes, 1);
}

void KvlAudioPlayBuffer::clearBytes()
{
    m_bytes.clear();
    m_head = 0;
}

qint64 KvlAudioPlayBuffer::bytesAvailable() const
{
    return (m_bytes.size() - m_head) + QIODevice::bytesAvailable();
}

qint64 KvlAudioPlayBuffer::readData(char *data, qint64 maxSize)
{
    const qint64 n = std::min<qint64>(maxSize, m_bytes.size() - m_head);
    // Returning 0 rather than −1 tells QIODevice that nothing waits now but more may come.
    if (n <= 0)
        return 0;
    std::memcpy(data, m_bytes.constData() + m_head, size_t(n));
    m_head += n;
    // Compact once the read part outweighs what waits.
    if (m_head >= m_bytes.size() - m_head) {
        m_bytes.remove(0, m_head);
        m_head = 0;
    }
    return n;
}

qint64 KvlAudioPlayBuffer::writeData(const char *data, qint64 size)
{
    if (size <= 0)
        return 0;
    m_bytes.append(data, size);
    const qint64 waiting = m_bytes.size() - m_head;
    if (waiting > m_capacity) {
        // Rounds the excess up to whole frames: 1003 bytes waiting, capacity 1000 and frame 4 drop
        // 4 bytes, not 3.
        const qint64 excess = std::min(waiting, (waiting - m_capacity + m_frame - 1) / m_frame * m_frame);
        m_head += excess;
        m_dropped += excess;
        m_bytes.remove(0, m_head);
        m_head = 0;
    }
    emit readyRead();
    return size;
}
