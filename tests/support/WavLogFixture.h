#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

class KvlWavInfoData;

// WAV log files for replay and merge tests, written by our own WAV writer, and helpers that edit
// their bytes into the malformed or foreign variants a reader must refuse.
namespace WavLogFixture {

struct Spec
{
    uint16_t channels = 1;
    uint32_t sampleRate = 8000;
    uint8_t bits = 16;
    uint32_t frames = 8000; // sample frames written
    bool bigEndian = false;
    long long time = 1741953600; // 2025-03-14 12:00:00 UTC
    unsigned long long seqNum = 0;
    std::vector<uint16_t> serials{1234}; // one per channel; index 0 is the host of an array when channels > 1
    short sensitivity = -1700;           // every channel
    int maxLength = 3600;                // writer file length, seconds
    unsigned channelBase = 0; // added to the channel index of the sample pattern (tells files apart)
    // Sets further INFO fields after the ones above, before the record is written.
    std::function<void(KvlWavInfoData &)> fillInfo;
};

// Byte k of the sample of channel c in frame j: a pattern that shows any shift or mix-up of channels.
inline uint8_t sampleByte(uint64_t frame, unsigned channel, unsigned k)
{
    return uint8_t(frame * 7 + channel * 50 + k * 3 + (frame >> 8));
}

// Writes dir/name.wav through KvlWavWriter and returns its path (empty on a writer error).
QString write(const QString &dir, const std::string &name, const Spec &spec);

// A recording split into files of spec.frames frames each, as a device writes one file after another:
// dir/<prefix><i>.wav for i from 0, each starting where the one before ended (time and sequence number).
// Returns their paths in order (an empty path where the writer failed).
QStringList writeSplit(const QString &dir, const std::string &prefix, Spec spec, int files);

QByteArray readAll(const QString &path);
bool writeAll(const QString &path, const QByteArray &bytes);
// Offset of the first chunk with this tag after the form header, -1 when absent.
qsizetype chunkAt(const QByteArray &bytes, const char *tag);
void putU16(QByteArray &bytes, qsizetype at, uint16_t value);
void putU32(QByteArray &bytes, qsizetype at, uint32_t value);
// Bounds-checked: a value beyond the bytes fails the running test and reads as 0.
uint32_t u32At(const QByteArray &bytes, qsizetype at);
// Moves the LIST chunk behind the samples (RIFF size unchanged): an INFO list written last.
QByteArray listAfterData(const QByteArray &bytes);

} // namespace WavLogFixture
