/*
 * Replays a WAV recording as if its channels were live devices sending a stream. The player reads
 * and checks the header, derives the pace of the replay from sample rate and spectrum length, and
 * announces one device and one event header per channel. A reader thread with its own file handle
 * then takes a slice of samples per timer tick, separates the channels and emits one data payload
 * per channel and block. headerPrepare has to succeed before processData, and the reader must have
 * its header before its thread starts. Both sides share the header object and build the channel
 * identities with the same function, so that data and event headers match.
 */
#include "qtcommon/logging/KvlWAVFile.h"

#include <QDebug>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/ByteStream.h"
#include "common/CircularByteBuffer.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylJobSettings.h"
#include "hyiface/device/HylUtil.h"
#include "hyiface/logfiles/KvlWavHeaderProcessor.h"
#include "hyiface/protocol/HylStreamType.h"
#include "qtcommon/logging/KvlLogCategories.h"

namespace {

constexpr HylDeviceType WavFileType = HYL_DEV_WAV_BIN_FILE; // 'D'
// Bounds the ring the header is parsed through, so a header chunk that cannot fit is refused. The
// same size sets how much of the file's end is searched for a late INFO list.
constexpr int HeaderBufferSize = 1025;
// Largest sample count a data chunk carries.
constexpr uint32_t MaxChunkSamples = 0xFFFF;

// The channel identities of a file: type 'D' with the serial of each INFO channel (1 and up); the
// channels of an array carry the host's serial.
QList<HylDeviceId> channelIdentities(const KvlWavInfoData &info, int numChannels, HylDeviceId *host)
{
    // A single-channel file has no host: the serial stays 0 and its one identity gets no host
    // number.
    const uint16_t hostSerial = numChannels > 1 ? info.serialNo(0) : 0;
    if (host)
        *host = HylDeviceId(WavFileType, hostSerial);
    QList<HylDeviceId> ids;
    for (int i = 0; i < numChannels; ++i) {
        // INFO channel 0 belongs to the host, so file channel i is described by INFO channel i +
        // 1.
        HylDeviceId id(WavFileType, info.serialNo(static_cast<unsigned char>(i + 1)));
        if (numChannels > 1)
            id.setHostDevNo(hostSerial);
        ids.append(id);
    }
    return ids;
}

// Bytes one channel of a block holds: one spectrum length, as many samples as a chunk can count.
uint32_t blockSamples(uint32_t sampleRate)
{
    // With a length of 1024 at 48000 Hz the result is 1024. The cap keeps the count within the
    // uint16_t that readRecord passes on, and a length of 0 gives 0, on which readRecord does
    // nothing.
    const uint32_t points = FFT_Params_WAV.snapshot().ptsPerFft;
    return std::min({sampleRate, points, MaxChunkSamples});
}

// Where a file ends that ends before its data chunk's samples, told by its chunks as they stand: "the file
// ends inside its fmt chunk".
QString whereItEnds(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the file cannot be opened: %1").arg(file.errorString());
    const QByteArray head = file.read(12);
    if (head.size() < 12)
        return QStringLiteral("the file ends inside its RIFF header (%1 bytes)").arg(head.size());
    QString last = QStringLiteral("RIFF header");
    // Each pass takes an 8-byte chunk header and steps over the body, so the walk moves forward
    // until one of the returns is reached.
    for (;;) {
        const QByteArray chunk = file.read(8);
        if (chunk.isEmpty())
            return QStringLiteral("the file ends before its data chunk, after its %1").arg(last);
        QString id;
        // A header cut short may hold fewer than four name bytes. Unprintable ones are written as
        // hex, so a zero byte shows as \x00 in the message.
        for (const char c : chunk.first(std::min<qsizetype>(4, chunk.size())))
            id += c >= 0x20 && c < 0x7f
                      ? QString(QLatin1Char(c))
                      : QStringLiteral("\\x%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
        if (chunk.size() < 8)
            return QStringLiteral("the file ends inside the header of its \"%1\" chunk").arg(id);
        const auto byte = [&chunk](int i) {
            return uint32_t(uchar(chunk[i]));
        };
        // Little-endian, as the writer keeps every size of the header also in a RIFX file.
        const uint32_t size = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
        if (id == QLatin1String("data"))
            return QStringLiteral("the file ends before its data chunk's samples");
        // A body that ends exactly with the file passes this test; the next read then finds
        // nothing and the chunk is named as the last complete one.
        if (file.pos() + qint64(size) > file.size())
            return QStringLiteral("the file ends inside its %1 chunk").arg(id.trimmed());
        // RIFF chunks start at even offsets: a body of 5 bytes is followed by one pad byte, so 6
        // are skipped.
        file.seek(file.pos() + qint64(size) + qint64(size & 1));
        last = id.trimmed() + QStringLiteral(" chunk");
    }
}

} // namespace

// ---- player -----------------------------------------------------------------------------------

KvlWAVFile::KvlWAVFile(const QString &fileName, QObject *parent)
    : KvlDataFile(parent)
    , m_file(fileName)
{}

// The reader is given up here, while the members of this class still exist.
KvlWAVFile::~KvlWAVFile()
{
    dropReader();
}

// Keeps the reason for the caller, logs it and returns false, so a check can refuse in a single
// return statement. headerPrepare clears the reason at the start of the next attempt.
bool KvlWAVFile::refuse(const QString &reason)
{
    m_errorString = reason;
    KVL_WARNING("replay") << "Cannot replay " << m_file.fileName() << ": " << reason;
    return false;
}

// Gives 0 as long as no header is loaded, which setReplayVel and setAdjacent take as the sign to
// use the caller's count.
int KvlWAVFile::channelCount() const
{
    return (m_header && m_header->fmt()) ? m_header->fmt()->numChannels() : 0;
}

// Works in two passes: the first only peeks at the channel count, the second feeds the file
// through the header processor from its first byte. It may change m_header, m_headerSize and
// m_dataOffset and still return false; headerPrepare puts the old values back.
bool KvlWAVFile::readHeader()
{
    if (!m_file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("the file cannot be opened: %1").arg(m_file.errorString()));
    const qint64 fileSize = m_file.size();

    // The channel count decides which INFO record reads the LIST body, so find it first.
    int numChannels = 0;
    // Stays -1 when no readable device list comes before the fmt chunk, and the comparison of the
    // two counts at the end is then left out.
    int infoChannels = -1;
    {
        char tag[4];
        auto readTag = [&] {
            return m_file.read(tag, 4) == 4;
        };
        auto is = [&](const char *text) {
            return std::equal(tag, tag + 4, text);
        };
        // The chain reads while it tests, so its order is the file's layout: the RIFF tag at byte
        // 0, the size skipped, WAVE at byte 8 and the first chunk's tag at byte 12.
        if (readTag() && (is("RIFF") || is("RIFX")) && m_file.skip(4) == 4 && readTag() && is("WAVE")
            && readTag()) {
            bool ok = true;
            if (is("LIST")) {
                uint8_t size[4];
                ok = m_file.read(reinterpret_cast<char *>(size), 4) == 4;
                const uint32_t listSize = uint32_t(size[0]) | uint32_t(size[1]) << 8 | uint32_t(size[2]) << 16
                                          | uint32_t(size[3]) << 24;
                if (ok && listSize <= HeaderBufferSize) {
                    const QByteArray body = m_file.read(listSize);
                    ok = body.size() == qsizetype(listSize) && readTag();
                    // The devices the INFO list names, so that a list of another channel count is
                    // not silently reshaped to the fmt chunk's count.
                    if (ok && body.contains("IART")) {
                        // The stream reads straight from the memory of body, which has to outlive
                        // it.
                        ByteStream stream(reinterpret_cast<const uint8_t *>(body.constData()),
                                          uint64_t(body.size()));
                        std::unique_ptr<KvlWavInfoDataGTN> listed(KvlWavInfoDataGTN::deserialize(&stream));
                        if (listed)
                            infoChannels = listed->numChannels();
                    }
                } else {
                    // A list too large for the buffer is stepped over unread; only the tag after
                    // it matters for finding the fmt chunk.
                    ok = ok && m_file.seek(m_file.pos() + listSize) && readTag();
                }
            }
            uint8_t count[2];
            // Skips the chunk size (4 bytes) and the format code (2) to reach the channel count,
            // low byte first: 02 00 means 2. If this fails, the count stays 0 and the processor is
            // set up for one channel.
            if (ok && is("fmt ") && m_file.skip(6) == 6
                && m_file.read(reinterpret_cast<char *>(count), 2) == 2)
                numChannels = count[0] | count[1] << 8;
        }
        // The header processor has to see the file from its first byte, whatever the peek has
        // consumed.
        m_file.seek(0);
    }

    KvlWavHeaderProcessor reader(numChannels < 1 ? 1 : numChannels);
    CircularByteBuffer buffer(HeaderBufferSize);
    std::vector<uint8_t> bytes(HeaderBufferSize);
    // Bytes are taken only as far as the buffer has room, so none of the header is lost.
    auto feed = [&]() -> bool {
        // Lets the reader run on the buffered bytes until it asks for more or is done. It is
        // dispatched at least once per call, so new bytes are looked at before needMore() is
        // asked.
        WavReadEvent event(buffer);
        do {
            reader.dispatch(&event);
        } while (!reader.needMore() && !reader.isAtEndState());
        // A full buffer with a reader that still wants bytes can never move on; false reports
        // this, and the loop below gives up.
        return reader.isAtEndState() || buffer.freeSpace() > 0;
    };
    bool stuck = false;
    while (!reader.isAtEndState() && !m_file.atEnd()) {
        const qint64 got = m_file.read(reinterpret_cast<char *>(bytes.data()), qint64(buffer.freeSpace()));
        if (got < 0)
            break;
        buffer.write(bytes.data(), uint64_t(got));
        if (!feed()) {
            stuck = true;
            break;
        }
    }
    // The reader takes a chunk's header only with 20 bytes in hand, and the data chunk's only with 8 bytes
    // after it: a file of a few samples ends before that. Its data chunk is there all the same, and zero
    // bytes after the file's end let the reader take it; they are never samples, as the data size is cut
    // to the file's below.
    if (!stuck && !reader.isAtEndState() && m_file.atEnd() && buffer.size() >= 8 && buffer.peek(0) == 'd'
        && buffer.peek(1) == 'a' && buffer.peek(2) == 't' && buffer.peek(3) == 'a') {
        // If the ring has no room for all the zeros, the reader is not run again and the file is
        // refused as ending too early.
        const std::vector<uint8_t> zeros(20, 0);
        if (buffer.write(zeros.data(), zeros.size()) == zeros.size())
            feed();
    }
    m_file.close();
    if (stuck)
        return refuse(QStringLiteral("a header chunk is larger than %1 bytes").arg(HeaderBufferSize));
    if (!reader.isAtEndState())
        return refuse(whereItEnds(m_file.fileName()));

    std::shared_ptr<KvlWavHeader> header;
    uint32_t headerSize = 0;
    if (reader.errorCode() == 0) {
        header = reader.header();
        headerSize = reader.headerSize();
        // With the whole header in front of the samples, the first sample follows directly after
        // it.
        m_dataOffset = int32_t(headerSize);
    } else if (reader.errorCode() == 2) {
        // The INFO list was written after the samples: look for it in the file's last bytes.
        if (fileSize > 1275 && m_file.open(QIODevice::ReadOnly)) {
            if (m_file.seek(fileSize - 1026)) {
                const QByteArray tail = m_file.read(HeaderBufferSize);
                const qsizetype at = tail.size() >= 4 ? tail.left(1024).indexOf("LIST") : -1;
                // Turns the index within the tail into a file position. For a file of 5000 bytes
                // the tail starts at 3974; a LIST found at index 900 lies at 5000 - 126 = 4874,
                // and the 126 bytes up to the end are read.
                if (at >= 0 && m_file.seek(fileSize - (1026 - at))) {
                    const QByteArray list = m_file.read(1026 - at);
                    // Bytes left over from the first run would stand in front of the list, so the
                    // ring is emptied before the reader gets it.
                    buffer.clear();
                    buffer.write(reinterpret_cast<const uint8_t *>(list.constData()), uint64_t(list.size()));
                    feed();
                }
            }
            m_file.close();
        }
        const uint32_t listSize = reader.listChunkSize();
        // The chunk's own tag and size field add 8 bytes to the size it states.
        const uint32_t listBytes = listSize ? listSize + 8 : 0;
        headerSize = reader.headerSize();
        // A list behind the samples must not move their start, so its bytes are taken off again: a
        // header size of 244 with a list of 192 gives 244 - 200 = 44.
        m_dataOffset = int32_t(headerSize >= listBytes ? headerSize - listBytes : 0);
        header = reader.header();
        if (header && uint64_t(header->dataSize()) + headerSize > uint64_t(fileSize)) {
            const int64_t left = fileSize - int64_t(headerSize) - int64_t(listBytes);
            header->setDataSize(uint32_t(std::max<int64_t>(left, 0)));
        }
    } else {
        return refuse(QStringLiteral("it is not a WAV file of a known layout (header error %1)")
                          .arg(reader.errorCode()));
    }
    if (!header)
        return refuse(QStringLiteral("no header was found"));
    // Cuts a data size that runs past the file's end: a file of 1000 bytes with a 44-byte header
    // and a stated size of 2000 keeps 956. The sum is made in 64 bits, so a huge stated size
    // cannot wrap and slip through.
    if (uint64_t(header->dataSize()) + headerSize > uint64_t(fileSize))
        header->setDataSize(uint32_t(std::max<int64_t>(fileSize - int64_t(headerSize), 0)));
    header->setBigEndian(reader.isBigEndian());
    m_header = header;
    m_headerSize = headerSize;
    // The processor was set up with the fmt count, so a differing list has to be caught with the
    // count taken from the list itself during the peek.
    if (infoChannels >= 0 && numChannels > 0 && infoChannels != numChannels)
        return refuse(QStringLiteral("the INFO list describes %1 channels but the fmt chunk %2")
                          .arg(infoChannels)
                          .arg(numChannels));
    return true;
}

// Accepts only headers the later steps can work with. On success it also writes the file name and
// the 'D' type into the INFO record, and since headerEventPrepare calls it again for each round of
// headers, repeating it must do no harm.
bool KvlWAVFile::headerCheak(std::shared_ptr<KvlWavInfoData> info, std::shared_ptr<KvlWavFmtData> fmt)
{
    if (!m_header)
        return refuse(QStringLiteral("no header was read"));
    if (!info
        || (!std::dynamic_pointer_cast<KvlWavInfoDataHF>(info)
            && !std::dynamic_pointer_cast<KvlWavInfoDataGTN>(info)))
        return refuse(QStringLiteral("its INFO list is of an unknown kind"));
    if (!fmt)
        return refuse(QStringLiteral("it has no fmt chunk"));
    // Integer PCM, in the plain or the extensible form (as tools write 24-bit and multi-channel files).
    if (fmt->compCode() != 1 && fmt->compCode() != 0xFFFE)
        return refuse(
            QStringLiteral("its samples are not integer PCM (format code %1)").arg(fmt->compCode()));

    // Every later step divides by these values or indexes the INFO channels by the fmt count.
    const uint32_t channels = fmt->numChannels();
    const uint32_t bits = fmt->bitsPerSamp();
    if (channels == 0)
        return refuse(QStringLiteral("the fmt chunk declares no channels"));
    // INFO channels are addressed by an unsigned char holding index + 1, so 255 is the last
    // channel that can be reached.
    if (channels > 255)
        return refuse(
            QStringLiteral("the fmt chunk declares %1 channels (at most 255 are supported)").arg(channels));
    if (fmt->sampleRate() == 0)
        return refuse(QStringLiteral("the fmt chunk declares a sample rate of 0"));
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return refuse(QStringLiteral("samples of %1 bits are not supported (8, 16, 24 or 32)").arg(bits));
    const uint32_t frameBytes = channels * bits / 8;
    // Two channels of 24 bits at 48000 Hz must state 6 bytes per frame and 288000 per second.
    // Seeking and tick sizes rest on these values agreeing; the product is made in 64 bits so that
    // it cannot wrap.
    if (fmt->blockAlign() != frameBytes
        || uint64_t(fmt->bytesPerSec()) != uint64_t(fmt->sampleRate()) * frameBytes)
        return refuse(
            QStringLiteral("the fmt chunk is inconsistent (%1 bytes per frame, %2 bytes per second for "
                           "%3 channels of %4 bits at %5 Hz)")
                .arg(fmt->blockAlign())
                .arg(fmt->bytesPerSec())
                .arg(channels)
                .arg(bits)
                .arg(fmt->sampleRate()));
    if (info->numChannels() != channels)
        return refuse(QStringLiteral("the INFO list describes %1 channels but the fmt chunk %2")
                          .arg(info->numChannels())
                          .arg(channels));

    info->setFilename(m_file.fileName().toStdString());
    info->setDeviceType(WavFileType, 0);
    return true;
}

// Halves the shared spectrum length until the points needed per second fit the sample rate with a
// small tolerance. At 8000 Hz with 1024 points and 20 updates, 20480 exceeds 8480 and 10240
// exceeds 8240, while 5120 fits, so 256 remains. The signal goes out even if the tolerance left
// the length alone.
void KvlWAVFile::adaptFftLength(uint32_t sampleRate)
{
    const SFFT_PARAMS params = FFT_Params_WAV.snapshot();
    uint32_t points = params.ptsPerFft;
    const uint32_t accum = params.updatesPerSec;
    if (sampleRate < points * accum) {
        // The whole 24/1024 share of the length, as the spectrum's points are counted.
        // NOLINTNEXTLINE(bugprone-integer-division)
        while (double(points * accum) > double(accum * (points * 24 / 1024) + sampleRate) && points > 8) {
            points = uint32_t(points * 0.5);
            FFT_Params_WAV.setPtsPerFft(points);
        }
        emit signalFWFFTLenChanged();
    }
}

// Loads the header and derives from it what the replay needs, without starting a reader. On false
// the reason is in m_errorString. With resetEpoch false the impulse lines collected so far are
// kept.
bool KvlWAVFile::headerPrepare(bool resetEpoch)
{
    m_errorString.clear();
    std::shared_ptr<KvlWavHeader> previous = m_header;
    const uint32_t previousSize = m_headerSize;
    const int32_t previousOffset = m_dataOffset;
    m_header.reset();
    // The order matters: m_header is dereferenced for the check only once readHeader has succeeded
    // and set it.
    const bool read = readHeader() && headerCheak(m_header->info(), m_header->fmt());
    if (!read) {
        // A refused file leaves the player as it was.
        m_header = previous;
        m_headerSize = previousSize;
        m_dataOffset = previousOffset;
        return false;
    }

    const auto fmt = m_header->fmt();
    const auto info = m_header->info();
    const uint32_t rate = fmt->sampleRate();
    const int numChannels = fmt->numChannels();

    // Has to come before the length is read below, as it may change the shared parameters.
    if (m_adaptFftLength)
        adaptFftLength(rate);
    const uint32_t points = FFT_Params_WAV.snapshot().ptsPerFft;
    // The pace calculations below divide by the length, so a length of 0 is refused here and the
    // former header restored.
    if (points == 0) {
        m_header = previous;
        m_headerSize = previousSize;
        m_dataOffset = previousOffset;
        return refuse(QStringLiteral("the spectrum length of the waveform parameters is 0"));
    }
    // Whole bytes per sample.
    const double bytesPerSample = double(fmt->bitsPerSamp() / 8); // NOLINT(bugprone-integer-division)
    // The length cancels out: as bytesPerSec equals rate * channels * bytes per sample, this comes
    // to about 1000 / channels, so about 1000 for mono and 500 for stereo.
    m_baseTime
        = qint64(double(rate) * ((double(points) * 1000.0) * bytesPerSample / double(fmt->bytesPerSec()))
                 / double(points));
    // Blocks per second, rounded up, decide into how many ticks a second is split. 48000 Hz with
    // 1024 points gives 47, which is odd, so 1; with 8192 points it gives 6, so 2; 32000 Hz with
    // 4096 points gives 8, so 4.
    const uint32_t blocks = (rate + points - 1) / points;
    if (blocks <= 1 || blocks == 3 || blocks % 2 == 1)
        m_blockDivider = 1;
    else if (blocks == 2)
        m_blockDivider = 2;
    else
        m_blockDivider = blocks % 4 == 0 ? 4 : 2;
    calcTimerTime(numChannels);
    m_curTime = info->timestamp();

    m_channelDevices = channelIdentities(*info, numChannels, &m_hostDevId);
    for (int i = 0; i < numChannels; ++i) {
        const auto ch = static_cast<unsigned char>(i + 1);
        const short s = info->sensitivity(ch);
        // Brings larger values to a tenth: -1650 is kept as -165, and headerEventPrepare
        // multiplies it by ten again for the event header.
        if (std::abs(s) > 999)
            info->setSensitivity(short(s / 10), ch);
    }

    if (resetEpoch) {
        m_epochLog.clear();
        m_epochBuff.clear();
        for (const HylDeviceId &id : std::as_const(m_channelDevices)) {
            m_epochLog.insert(id, {});
            m_epochBuff.insert(id, {});
        }
    } else {
        // Only channels without an entry get one, so lines already logged stay. handleImp drops
        // impulses of a device that has no entry here.
        for (const HylDeviceId &id : std::as_const(m_channelDevices))
            if (!m_epochLog.contains(id))
                m_epochLog.insert(id, {});
    }
    return true;
}

// Sends one event header per channel, each channel posing as a device of its own. That is why each
// record says channel 1: the device identity, not the channel number, tells the streams apart. It
// runs once from processData and again whenever the reader raises signalForHeader.
bool KvlWAVFile::headerEventPrepare()
{
    if (!m_header || !headerCheak(m_header->info(), m_header->fmt()))
        return false;
    const auto fmt = m_header->fmt();
    const auto info = m_header->info();
    const int numChannels = fmt->numChannels();
    const uint16_t bits = fmt->bitsPerSamp();
    for (int i = 0; i < numChannels; ++i) {
        const auto ch = static_cast<unsigned char>(i + 1);
        auto *keyRecord = new stKEY_CHUNK_V1;
        keyRecord->timeStamp = int32_t(info->timestamp());
        keyRecord->setSeqNum(info->seqNum());
        keyRecord->channel = 1;
        auto key = std::make_shared<HylEventKeyChunkV1>(keyRecord);

        auto *devRecord = new stDEVICE_CHUNK_V1;
        devRecord->serialNo = info->serialNo(ch);
        devRecord->model = uint8_t(info->deviceType(ch));
        const short s = info->sensitivity(ch);
        // Undoes the division made in headerPrepare: -165 goes out as -1650.
        devRecord->sensitivity = std::abs(s) <= 1000 ? int16_t(s * 10) : int16_t(s);
        devRecord->channel = 1;
        HylStreamEventHeaderPayload::DeviceInfoList devices{
            std::make_shared<HylDeviceInfoChunkV1>(devRecord)};

        auto *setupRecord = new stWAVE_SETUP_CHUNK_V0;
        setupRecord->channel = 1;
        setupRecord->sampleRate = fmt->sampleRate();
        // The low bits carry the bytes per sample: 2 for 16 bits, 3 for 24. None of the accepted
        // widths sets the top bit.
        setupRecord->format = uint8_t((bits & 0x80) | ((bits / 8) & 0x0F));
        HylStreamSetupContainer setup(
            std::shared_ptr<const HylWavSetupChunk>(new HylWavSetupChunk(setupRecord)));

        auto *amplRecord = new stAMPLITUDE_CHUNK_V0;
        const uint32_t b = bits & 0x7F;
        amplRecord->channel = 1;
        amplRecord->bytesPerSamp = uint8_t(b);
        // For 16 bits the limits are 32767 and -32768; the lower one is stored as its unsigned
        // 32-bit pattern, 0xFFFF8000.
        amplRecord->maxCount = uint32_t((1ull << (b - 1)) - 1);
        amplRecord->minCount = uint32_t(-(int64_t(1) << (b - 1)));
        amplRecord->maxAmplitude = 3000000;
        amplRecord->minAmplitude = -3000000;
        HylStreamEventHeaderPayload::AmplScalingList ampl{
            std::make_shared<HylAmplScalingChunkV0>(amplRecord)};

        auto payload = std::make_shared<HylStreamEventHeaderPayload>(
            key, devices, HylStreamEventHeaderPayload::StreamStatusList{}, setup, ampl, uint8_t(1), nullptr);
        payload->m_streamType = HylStreamWaveformScan;
        payload->setAdjacent(m_adjacent);

        std::shared_ptr<HylDevice> dev = formDev(i);
        // The device is announced before its header, so a receiver can know it by the time the
        // header arrives.
        if (dev)
            emit signalDeviceReady(*dev);
        emit streamHeaderReady(payload, *devId(i), dev);
    }
    return true;
}

// Builds the device for a channel index counted from 0, with its properties taken from INFO
// channel index + 1. Returns null when no complete header is loaded.
std::shared_ptr<HylDevice> KvlWAVFile::formDev(int index)
{
    if (!m_header || !m_header->info() || !m_header->fmt())
        return nullptr;
    const auto fmt = m_header->fmt();
    const auto info = m_header->info();
    const auto ch = static_cast<unsigned char>(index + 1);
    const std::shared_ptr<HylDeviceId> id = devId(index);
    auto dev = std::make_shared<HylDevice>(id->serialNo(), id->devType(), KvlNetHostInfo(), HylJobTagMap());
    dev->setFirmwareVer(info->hwVersion(ch));
    dev->setFirmwareRel(info->creatorStr());
    dev->setModelString(info->modelStr(ch));
    const short s = info->sensitivity(ch);
    dev->setSensitivity(std::abs(s) > 1000 ? float(s * 0.1) : float(s));
    dev->setHumidity(float(info->humidity(ch)));
    dev->setTemperature(float(info->temperature(ch)));
    if (m_channelDevices.size() == 1)
        dev->setSerial(m_channelDevices.first().serialNo());
    HylJobSettings job;
    job.setWavRate(SampRate(fmt->sampleRate()));
    job.setFftRate(SampRate(fmt->sampleRate()));
    job.setWavBitDepth(HylWavBitDepth(fmt->blockAlign()));
    job.setFftProcType(HYL_FFT_MEAN);
    dev->mergeJobSettings(job);
    return dev;
}

bool KvlWAVFile::processData()
{
    // Without a checked header there is nothing the reader could play.
    if (!m_header || !m_header->fmt() || !m_header->info())
        return false;
    m_playedNote.clear();
    auto *reader = new KvlWAVDataThread(m_file.fileName());
    // run() returns at once without a fmt record, so the header has to be handed over before the
    // thread is started.
    reader->setFileHeader(m_header, m_headerSize, m_dataOffset, char(m_blockDivider));
    startReader(reader);
    connect(reader, &KvlWAVDataThread::signalForHeader, this, &KvlWAVFile::headerEventPrepare);
    headerEventPrepare();
    emit streamFileStarted(m_file.fileName(), m_curTime);
    return true;
}

// Leaves a note when a replay that ran to its own end did not cover the file. processData has
// emptied the note, so each early return means there is nothing to tell.
void KvlWAVFile::readerFinished(KvlDataThread *reader, bool stopped)
{
    const auto *samples = qobject_cast<KvlWAVDataThread *>(reader);
    const auto fmt = m_header ? m_header->fmt() : nullptr;
    if (stopped || !samples || !fmt || fmt->numChannels() == 0 || fmt->blockAlign() == 0)
        return;
    // Said only when the file holds samples that were not played: nothing was, or its data chunk claims
    // fewer bytes than follow its header, beyond the INFO list a writer may put after the samples.
    constexpr qint64 kTrailingList = HeaderBufferSize + 8;
    // The reader counts the samples of all channels together: 96000 in a stereo file are 48000
    // frames.
    const uint64_t played = samples->sampleTotal() / fmt->numChannels();
    const uint64_t frames = m_header->dataSize() / fmt->blockAlign();
    // For a file of 10000 bytes with samples from 44 and 8000 bytes of data, 1956 bytes follow;
    // that is more than the 1033 allowed for a trailing list, so they are mentioned.
    const qint64 after
        = QFileInfo(m_file.fileName()).size() - qint64(m_dataOffset) - qint64(m_header->dataSize());
    if (played > 0 && after <= kTrailingList)
        return;
    m_playedNote = QStringLiteral("%1 of the %2 frames of its data chunk played").arg(played).arg(frames);
    if (after > kTrailingList)
        m_playedNote += QStringLiteral("; the %1 bytes after that chunk were not played").arg(after);
}

// Never returns null: an index out of range gets a type 'D' identity with serial 0.
std::shared_ptr<HylDeviceId> KvlWAVFile::devId(int index) const
{
    if (index >= 0 && index < m_channelDevices.size())
        return std::make_shared<HylDeviceId>(m_channelDevices.at(index));
    return std::make_shared<HylDeviceId>(WavFileType, 0);
}

// The loaded file's own channel count wins; the argument counts only while no header is loaded.
void KvlWAVFile::setReplayVel(ReplayFILEVelocity vel, int numChannels)
{
    KvlDataFile::setReplayVel(vel, channelCount() ? channelCount() : numChannels);
}

void KvlWAVFile::setAdjacent(bool adjacent, int numChannels)
{
    KvlDataFile::setAdjacent(adjacent, channelCount() ? channelCount() : numChannels);
}

void KvlWAVFile::seekToSec(unsigned int seconds)
{
    if (!m_header || !m_header->fmt())
        return;
    m_file.seek(qint64(uint32_t(seconds * m_header->fmt()->bytesPerSec())) + m_dataOffset);
}

// Whole seconds, rounded down, from the data size already cut to what the file holds.
unsigned int KvlWAVFile::length() const
{
    if (!m_header || !m_header->fmt() || m_header->fmt()->bytesPerSec() == 0)
        return 0;
    return m_header->dataSize() / m_header->fmt()->bytesPerSec();
}

uint32_t KvlWAVFile::sampleRate() const
{
    return (m_header && m_header->fmt()) ? m_header->fmt()->sampleRate() : 0;
}

long long KvlWAVFile::timestamp() const
{
    return (m_header && m_header->info()) ? m_header->info()->timestamp() : 0;
}

// Appends one text line per impulse to the log of its device. The impulses of one call share a
// time stamp, and their durations are differences of sample indexes.
void KvlWAVFile::handleImp(std::shared_ptr<SImpulseStatistics> imps, HylDeviceId devId)
{
    auto it = m_epochLog.find(devId);
    if (!imps || it == m_epochLog.end())
        return;
    const int64_t time = int64_t(imps->timeStamp);
    const std::string stamp = HylUtil::specDateStamp(time) + " " + HylUtil::specTimeStamp(time);
    for (const SImpulseStatistics::SIMP &imp : imps->impulses) {
        char levels[160];
        // snprintf cuts the text at the buffer's size instead of writing past it.
        std::snprintf(levels, sizeof levels, "%f, SPL (dB)=%f, Pk (dB)=%f", imp.selDb, imp.splRmsDb,
                      imp.peakDb);
        const std::string line = stamp + ", Impulse: SEL (dB)=" + levels
                                 + ", Duration (smpls)=" + std::to_string(imp.endSample - imp.startSample)
                                 + ", Duration 90%=" + std::to_string(imp.end90 - imp.start90)
                                 + ", Sequence in second:" + std::to_string(imp.startSample) + "\n";
        it->append(QString::fromStdString(line));
    }
}

// ---- reader -----------------------------------------------------------------------------------

KvlWAVDataThread::KvlWAVDataThread(const QString &fileName, QObject *parent)
    : KvlDataThread(fileName, parent)
    , m_file(fileName)
{}

// run() uses m_file, so the thread must have ended before the members are destroyed.
KvlWAVDataThread::~KvlWAVDataThread()
{
    stopAndWait();
}

// Has to be called before the thread starts: run() and readRecord use these fields without a lock.
void KvlWAVDataThread::setFileHeader(std::shared_ptr<KvlWavHeader> header, uint32_t headerSize,
                                     int dataOffset, char blockDivider)
{
    m_header = std::move(header);
    m_fmt = m_header ? m_header->fmt() : nullptr;
    m_info = m_header ? m_header->info() : nullptr;
    m_headerSize = headerSize;
    m_dataOffset = uint32_t(dataOffset);
    m_blockDivider = uint8_t(blockDivider);
    if (!m_fmt || !m_info)
        return;
    m_channelIds = channelIdentities(*m_info, m_fmt->numChannels(), nullptr);
    m_bytesPerSample = m_fmt->bitsPerSamp() / 8;
    m_blockBytes = uint32_t(m_bytesPerSample) * blockSamples(m_fmt->sampleRate());
    // The low bits hold the bytes per sample and 0x80 marks little-endian samples: 16-bit data is
    // 0x82 from a RIFF file and 0x02 from a RIFX file.
    m_sampleFormat = uint8_t(m_bytesPerSample) | (m_header->isBigEndian() ? 0x00 : 0x80);
    // This is the rate of one channel; readRecord multiplies it by the channel count.
    m_bytesPerSecond = double(m_fmt->sampleRate()) * m_bytesPerSample;
    m_dividerTicks = 0;
}

void KvlWAVDataThread::run()
{
    if (!m_fmt || !m_file.open(QIODevice::ReadOnly))
        return; // ends the reader at once; the player reports the end
    m_file.seek(m_dataOffset);
    // Stops at the end of the data chunk, so an INFO list behind the samples is not played as
    // sound.
    m_endPosition = std::min<int64_t>(m_file.size(), int64_t(uint32_t(m_dataOffset + m_header->dataSize())));
    emit startMTimer();
    exec();
    // Closed here, by the thread that opened it, when the loop was ended from outside a tick.
    m_file.close();
}

// A second is a whole number of frames, as headerCheak made sure, so the channels stay aligned
// after a jump.
void KvlWAVDataThread::seekToSec(unsigned int seconds)
{
    if (m_fmt)
        m_file.seek(qint64(uint32_t(seconds * m_fmt->bytesPerSec())) + m_dataOffset);
}

// Closing the file first turns a late tick into a no-op, since readRecord returns when the file is
// not open. exit(0) then ends the loop in run().
void KvlWAVDataThread::endPlayback()
{
    m_file.close();
    if (m_timer->isActive())
        m_timer->stop();
    exit(0);
}

void KvlWAVDataThread::exitThread()
{
    // May come while run() still opens the file: the file is closed by run() once the loop ends.
    KvlDataThread::exitThread();
}

// Plays one tick: the share of a second set by the block divider, cut into blocks of one spectrum
// length. Stereo 16-bit at 48000 Hz with 1024 points and a divider of 1 reads 192000 bytes in
// blocks of 4096, which makes 47 blocks, the last with 896 samples per channel.
void KvlWAVDataThread::readRecord()
{
    if (!m_fmt || !m_file.isOpen())
        return;
    const int64_t m = m_fmt->numChannels();
    const int64_t b = m_bytesPerSample;
    const int64_t frame = m * b;
    const int64_t B = int64_t(m_blockBytes) * m;
    const double f = m_blockDivider == 4 ? 0.25 : m_blockDivider == 2 ? 0.5 : 1.0;
    int64_t T = int64_t(double(m) * (m_bytesPerSecond * f));
    // A tick always ends on a whole sample frame: a partial frame would shift every later sample.
    T -= T % frame;
    const int64_t fileSize = m_file.size();
    int64_t pos = m_file.pos();
    // Less than a full tick left ends the replay. A file shorter than one tick therefore plays
    // nothing, which readerFinished puts in its note.
    if (pos + T > m_endPosition || pos + T > fileSize) {
        endPlayback();
        return;
    }
    if (b < 1 || b > 4 || B == 0)
        return;
    if (m_blockDivider > 1) {
        if (m_dividerTicks < m_blockDivider) {
            ++m_dividerTicks;
        } else {
            m_dividerTicks = 0;
            // After m_blockDivider plain ticks the next one also takes the remainder of the
            // division, rounded up to whole frames. Mono 16-bit at 11025 Hz with a divider of 4
            // has 22050 % 4 = 2, so this tick reads 5514 bytes instead of 5512.
            const int64_t r = int64_t(double(m) * m_bytesPerSecond) % m_blockDivider;
            if (r != 0)
                T += (r + frame - 1) / frame * frame;
        }
    }
    // Counted after the catch-up, so its extra bytes form a block of their own only when needed.
    const int64_t K = (T + B - 1) / B;
    if (K == 0)
        return;

    std::vector<char> block(static_cast<size_t>(B));
    for (int64_t k = 0; k < K; ++k) {
        int64_t F = (k + 1) * B <= T ? B : T - k * B;
        const bool last = !(pos + F < m_endPosition && pos + F < fileSize);
        // The catch-up bytes were added after the check at the top, so a block can still reach
        // past the end; it is cut to whole frames.
        if (pos + F > m_endPosition || pos + F > fileSize)
            F = (std::max<int64_t>(m_endPosition - pos, 0) / frame) * frame;
        if (F <= 0 || pos + frame >= m_endPosition || pos + frame >= fileSize) {
            endPlayback();
            return;
        }
        const qint64 got = m_file.read(block.data(), F);
        // A short read abandons the tick without raising m_tickCount, so the time stamp does not
        // move on for data that was not delivered.
        if (got != F) {
            if (got > 0)
                m_file.seek(pos); // the next tick reads the block again
            return;
        }
        pos += F;

        const int64_t Q = F / m;
        // Fits in 16 bits because blockSamples caps a block at 65535 samples per channel.
        const auto n = uint16_t(Q / b);
        for (int64_t c = 0; c < m; ++c) {
            auto *samples = new uint8_t[size_t(Q)];
            if (m == 1) {
                std::copy(block.data(), block.data() + Q, samples);
            } else {
                // Picks one channel out of the interleaved frames: in 16-bit stereo, sample 3 of
                // channel 1 (s = 6) comes from byte 6 * 2 + 2 = 14.
                for (int64_t s = 0; s < Q; s += b)
                    std::copy_n(block.data() + s * m + c * b, b, samples + s);
            }
            auto chunk = std::make_shared<HylStreamDataChunkV0>(uint32_t(m_tickCount * n), uint8_t(1),
                                                                m_sampleFormat, n, samples, false);
            auto *keyRecord = new stKEY_CHUNK_V1;
            // Time advances by one second per m_blockDivider ticks: with a divider of 4, ticks 0
            // to 3 carry the file's start time and ticks 4 to 7 one second more.
            keyRecord->timeStamp
                = int32_t(uint32_t(m_info->timestamp() + int64_t(m_tickCount / m_blockDivider)));
            keyRecord->setSeqNum(m_info->seqNum() + m_sampleTotal);
            keyRecord->channel = 1;
            // Grows for each channel's block, so the next channel already gets a higher sequence
            // number.
            m_sampleTotal += n;
            auto key = std::make_shared<HylEventKeyChunkV1>(keyRecord);
            key->setLastEvent(last);
            auto payload = std::make_shared<HylStreamDataPayload>(key, chunk);
            payload->m_streamType = HylStreamWaveformScan;
            formSignalReady(payload, int(c));
        }
    }
    ++m_tickCount;
}

// Sends the payload under its channel's identity, the same one its event header used. A channel
// without an identity of its own falls back to the first, and without any identities nothing is
// sent.
void KvlWAVDataThread::formSignalReady(std::shared_ptr<HylStreamDataPayload> payload, int channel)
{
    if (m_channelIds.isEmpty())
        return;
    const HylDeviceId &id
        = (channel >= 0 && channel < m_channelIds.size()) ? m_channelIds.at(channel) : m_channelIds.first();
    emit streamDataReady(payload, id);
}
