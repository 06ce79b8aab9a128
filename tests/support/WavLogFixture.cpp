/*
 * Makes WAV logs by driving KvlWavWriter with the events of a recording, and offers byte-level
 * helpers to inspect and alter the result. write() feeds the INFO record, then the wave setup,
 * then the samples in blocks, and last closes the file; the order matters because the INFO record
 * opens it. writeSplit() repeats this with time and sequence number moved on. The editing helpers
 * find their place by walking the chunk list and work on bytes in memory, so changes reach the
 * disk only through writeAll().
 */
#include "WavLogFixture.h"

#include "LittleEndianBytes.h"

#include <QDir>
#include <QFile>

#include <memory>

#include "hyiface/logfiles/KvlWavWriter.h"

namespace WavLogFixture {

namespace {

// One dispatch may leave the event unconsumed, so the same event is offered again until the writer
// takes it. The limit of ten turns a writer that never does into a false result instead of an
// endless loop. A consumed event still fails if the writer holds an error.
bool feed(KvlWavWriter &writer, KvlWavEventData *record, int timeStamp, unsigned long long seq)
{
    WavStreamEvent event(record, timeStamp, seq);
    for (int i = 0; i < 10 && !event.isConsumed(); ++i)
        writer.dispatch(&event);
    return event.isConsumed() && writer.errorCode() == WavWriteNoError;
}

} // namespace

QString write(const QString &dir, const std::string &name, const Spec &spec)
{
    KvlWavWriter writer(unsigned(spec.maxLength), QDir(dir).absolutePath().toStdWString() + L"/");
    writer.setBigEndian(spec.bigEndian); // the form tag is written when the INFO record opens the file
    std::unique_ptr<KvlWavInfoData> info;
    if (spec.channels > 1) {
        auto gtn = std::make_unique<KvlWavInfoDataGTN>(uint8_t(spec.channels));
        gtn->setDeviceType(HYL_DEV_GANTRY_UNIT, 0);
        // Index 0 describes the array's host and 1 to channels its devices, hence the <=. Serials
        // missing from the spec become 500 + ch: with the default list and two channels they are
        // 1234, 501 and 502.
        for (unsigned ch = 0; ch <= spec.channels; ++ch) {
            if (ch)
                gtn->setDeviceType(HYL_DEV_HYDREL_HF, uint8_t(ch));
            gtn->setSerialNo(ch < spec.serials.size() ? spec.serials[ch] : uint16_t(500 + ch), uint8_t(ch));
            gtn->setSensitivity(spec.sensitivity, uint8_t(ch));
        }
        info = std::move(gtn);
    } else {
        auto hf = std::make_unique<KvlWavInfoDataHF>();
        hf->setDeviceType(HYL_DEV_HYDREL_HF, 0);
        hf->setSerialNo(spec.serials.empty() ? 1234 : spec.serials.front(), 0);
        hf->setSensitivity(spec.sensitivity, 0);
        hf->setTemperature(215, 0);
        hf->setHumidity(40, 0);
        hf->setHwVersion("2.1", 0);
        info = std::move(hf);
    }
    info->setFilename(name);
    info->setTime(spec.time);
    info->setSeqNum(spec.seqNum);
    info->setCreator("Fixture");
    // Runs after the standard fields are set, so it can override them as well as add to them.
    if (spec.fillInfo)
        spec.fillInfo(*info);
    if (!feed(writer, info.get(), int(spec.time), spec.seqNum))
        return {};

    KvlWavSetupData setup;
    setup.setSampleRate(spec.sampleRate);
    setup.setBitDepth(spec.bits);
    setup.setBigEndian(spec.bigEndian);
    if (!feed(writer, &setup, int(spec.time), spec.seqNum))
        return {};

    const unsigned b = spec.bits / 8;
    const uint32_t perChunk = 1000;
    std::vector<uint8_t> block;
    for (uint64_t first = 0; first < spec.frames; first += perChunk) {
        // The last block takes what remains: 2500 frames go out as 1000, 1000 and 500. Each count
        // must fit the 16-bit setNumSamples below.
        const uint32_t n = uint32_t(std::min<uint64_t>(perChunk, spec.frames - first));
        block.resize(size_t(n) * spec.channels * b);
        size_t at = 0;
        // Samples are interleaved, all channels of one frame before the next. j counts from the
        // start of the file, not of the block, so the pattern runs on across block borders.
        for (uint64_t j = first; j < first + n; ++j)
            for (unsigned c = 0; c < spec.channels; ++c)
                for (unsigned k = 0; k < b; ++k)
                    block[at++] = sampleByte(j, c + spec.channelBase, k);
        KvlWavDataChunk chunk;
        chunk.setNumChannels(uint8_t(spec.channels));
        chunk.setBitDepth(spec.bits);
        chunk.setBigEndian(spec.bigEndian);
        chunk.setNumSamples(uint16_t(n));
        chunk.setSampleNum(uint32_t(first));
        chunk.setData(block.data());
        if (!feed(writer, &chunk, int(spec.time), spec.seqNum))
            return {};
    }
    // The writer keeps an existing file of the same name and picks another name for the new one.
    const QString written = QString::fromStdWString(writer.outputFileName());
    writer.setStopLogging(true);
    writer.finishFile();
    // Checked again because closing the file can fail after every event was accepted.
    if (writer.errorCode() != WavWriteNoError)
        return {};
    return QDir(dir).absoluteFilePath(written);
}

QStringList writeSplit(const QString &dir, const std::string &prefix, Spec spec, int files)
{
    // Rounded up to whole seconds, as time has no fractions: 8000 frames at 8000 Hz give 1, 8001
    // give 2. A zero rate gives 0 rather than a division by zero.
    const uint32_t seconds = spec.sampleRate ? (spec.frames + spec.sampleRate - 1) / spec.sampleRate : 0;
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        paths << write(dir, prefix + std::to_string(i), spec);
        spec.time += seconds;
        // The sequence number counts sample frames, so it advances exactly even where the time was
        // rounded.
        spec.seqNum += spec.frames;
    }
    return paths;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // An unreadable file and an empty one both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

uint32_t u32At(const QByteArray &bytes, qsizetype at)
{
    return leU32At(bytes, size_t(at));
}

qsizetype chunkAt(const QByteArray &bytes, const char *tag)
{
    // Chunks start after the 12-byte form header (tag, size, form type). Each step skips 8 header
    // bytes plus the little-endian length: a 16-byte chunk at 12 puts the next at 36. The loop
    // condition keeps the length read inside the array.
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        if (bytes.mid(at, 4) == QByteArray(tag, 4))
            return at;
        at += 8 + qsizetype(u32At(bytes, at + 4));
    }
    return -1;
}

void putU16(QByteArray &bytes, qsizetype at, uint16_t value)
{
    // Checked before the first write, so a refused offset leaves the bytes untouched.
    if (!leBytesWithin(bytes, size_t(at), 2))
        return;
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
}

void putU32(QByteArray &bytes, qsizetype at, uint32_t value)
{
    if (!leBytesWithin(bytes, size_t(at), 4))
        return;
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

QByteArray listAfterData(const QByteArray &bytes)
{
    const qsizetype list = chunkAt(bytes, "LIST");
    // Without a LIST chunk the bytes come back unchanged.
    if (list < 0)
        return bytes;
    const QByteArray listChunk = bytes.mid(list, 8 + qsizetype(u32At(bytes, list + 4)));
    QByteArray out = bytes.left(list) + bytes.mid(list + listChunk.size());
    out += listChunk;
    return out;
}

} // namespace WavLogFixture
