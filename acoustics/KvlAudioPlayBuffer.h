#pragma once

#include <QByteArray>
#include <QIODevice>

#include "kvlqtacoustics_export.h"

// The bytes waiting to be played: the sink pulls them as a sequential device, and what it has read is gone,
// so nothing is ever played twice. The buffer holds at most capacity() bytes: when sound comes faster than
// it is played, the oldest waiting bytes make room (counted by droppedBytes()), so the delay stays bounded.
// GUI thread only.
class KVLQTACOUSTICS_EXPORT KvlAudioPlayBuffer : public QIODevice
{
    Q_OBJECT

public:
    explicit KvlAudioPlayBuffer(QObject *parent = nullptr);

    void setCapacity(qint64 bytes);
    // Bytes of one sample frame: room is made in whole frames, so that what plays stays aligned.
    void setFrameBytes(int bytes);
    qint64 capacity() const { return m_capacity; }
    qint64 droppedBytes() const { return m_dropped; }
    // Forgets what waits.
    void clearBytes();

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    QByteArray m_bytes;
    qint64 m_head = 0; // first unread byte of m_bytes
    qint64 m_capacity = 4 * 1024 * 1024;
    qint64 m_dropped = 0;
    qint64 m_frame = 1;
};
