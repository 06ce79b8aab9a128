/*
 * Turns stream headers, spectra, statistics and sensor data into records for a KvlSpecWriter, and
 * signals progress, new files and failures. handleEventHdr writes the file header and sets the
 * record length, temperature and humidity that handleData then uses for the spectra. Headers and
 * records alike end in processStreamEvent, which offers them to the writer until they are
 * consumed. A write error finishes the log and blocks further writing until stopLogging installs a
 * fresh writer. In noise calibration the spectra also feed the noise filter, whose curve is
 * averaged when logging finishes. The derived loggers set their mode and build their own record
 * types, but share this route.
 */
#include "qtcommon/logging/KvlSpecLogger.h"

#include <QDebug>

#include <climits>
#include <cmath>

#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylUtil.h"
#include "hyiface/logfiles/KvlSpectrumEventData.h"
#include "qtcommon/logging/KvlLogCategories.h"

namespace {

const QString kWriteAdvice = QStringLiteral("\nPlease ensure that there is space on the disk and that you "
                                            "have permission to write to the destination "
                                            "directory.");

// What the user is told of a writer that failed: what the system said of it, if anything, and the advice.
QString failureText(const KvlSpecWriter &writer)
{
    const std::error_code cause = writer.errorCause();
    // With a cause the text reads like "No space left on device." followed by the advice on a new
    // line; an error code of zero counts as no cause and leaves the advice alone.
    return cause ? QString::fromStdString(cause.message()) + QLatin1Char('.') + kWriteAdvice : kWriteAdvice;
}

QDateTime utcFromSecs(int64_t secs)
{
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(secs), Qt::UTC);
}

} // namespace

// ---- KvlSpecLogger -----------------------------------------------------------------------------

KvlSpecLogger::KvlSpecLogger(int fileLenSecs, QString logPath, QString prefix, QObject *parent)
    : QObject(parent)
    , m_writer(std::make_unique<KvlSpecWriter>(fileLenSecs, logPath.toStdWString()))
    , m_prefix(std::move(prefix))
    , m_fileLenSecs(fileLenSecs)
    , m_logPath(std::move(logPath))
{}

KvlSpecLogger::~KvlSpecLogger() = default;

// A serial number of 0 in m_devId stands for no particular device and lets all of them through.
// Otherwise the serial number alone decides, not the device type.
bool KvlSpecLogger::acceptsDevice(const HylDeviceId &id) const
{
    return m_devId.serialNo() == 0 || id.serialNo() == m_devId.serialNo();
}

// Copies the descriptive texts only; mode, device and time fields are left to the callers.
void KvlSpecLogger::fillFromTemplate(KvlSpectrumFileHeader &header) const
{
    header.setComputerName(m_headerTemplate.computerName());
    header.setUserName(m_headerTemplate.userName());
    header.setClientName(m_headerTemplate.clientName());
    header.setJobName(m_headerTemplate.jobName());
    header.setPersonnel(m_headerTemplate.personnel());
}

void KvlSpecLogger::handleEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> payload, HylDeviceId devId,
                                   std::shared_ptr<HylDevice> device)
{
    if (!payload || m_writeFailed || !acceptsDevice(devId))
        return;
    // Owned here because SpecStreamEvent is given a bare pointer: the header has to live until
    // processStreamEvent returns.
    std::unique_ptr<KvlSpectrumFileHeader> header(
        KvlSpectrumFileHeader::fromEventHdr(*payload, device, m_typeMode));
    const auto &key = payload->eventKey();
    if (!header || !key)
        return;
    const int64_t timeStamp = key->timeStamp();

    // A calibration log is named after the serial number and the FFT source, not the time, which
    // is the name KvlNoiseFilter::read forms to find it again. Other logs are named by prefix and
    // start time.
    if (isNoiseMode())
        header->setFname(m_noiseFilter->fileNameForm().toStdWString());
    else
        header->setFname(HylUtil::dateTimeFname((m_prefix + QLatin1Char('_')).toStdWString(), timeStamp));
    fillFromTemplate(*header);
    header->setTypeMode(m_typeMode);
    header->setWavFile(devId.devType() == HYL_DEV_WAV_BIN_FILE);
    header->setAdjacent(payload->isAdjacent());
    header->setAdjacentT(m_adjacentT);
    header->setAdjFname(HylUtil::dateTimeFname((m_prefix + QLatin1Char('_')).toStdWString(),
                                               static_cast<int64_t>(m_adjacentT)));
    header->setSELSettings(m_selSettings);
    header->setImpSettings(m_impSettings);
    if (device)
        header->setDevModel(device->modelString());
    header->setIfDeviceFFT(m_ifDeviceFFT);

    const auto status = payload->streamStatusChunks();
    // The status sent with the event takes precedence over the device object; with neither, the
    // values of the preceding event stay in use.
    if (!status.empty() && status.front()) {
        m_temperature = static_cast<float>(status.front()->temperature());
        m_humidity = static_cast<float>(status.front()->humidity());
    } else if (device) {
        m_temperature = device->temperature();
        m_humidity = device->humidity();
    }

    // Samples covered by one record: 1000 points between spectra and 4 accumulations make 4000
    // samples, which is 2 s at a sample rate of 2000. A product of 0 falls back to the sample
    // rate, so that a record counts as one second.
    m_ptsPerRec = header->numPtsBtw() * header->accums();
    if (m_ptsPerRec == 0)
        m_ptsPerRec = header->sampleRate();
    // Without a sample rate there is no record duration to report progress by.
    m_secsPerRec = header->sampleRate()
                       ? static_cast<float>(m_ptsPerRec) / static_cast<float>(header->sampleRate())
                       : 0.0f;

    const QDateTime time = utcFromSecs(timeStamp);
    emit dataTime(time);

    // The file header takes the same route to the writer as the data records, so a failure to
    // write it is reported in the same way.
    SpecStreamEvent event(header.get());
    processStreamEvent(&event);

    if (isNoiseMode())
        m_noiseFilter->setDateTime(time);
}

void KvlSpecLogger::handleData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId devId)
{
    if (!payload || m_writeFailed || !acceptsDevice(devId))
        return;
    std::unique_ptr<KvlSpectrumFileData> record(KvlSpectrumFileData::fromStreamData(*payload));
    // Temperature and humidity are kept in tenths: 215 is logged as 21.5.
    record->setTemperature(m_temperature * 0.1f);
    record->setHumidity(m_humidity * 0.1f);
    record->setComment(m_comment.toStdString());

    uint64_t seqNum = 0;
    // The number of the record's first sample is worked out from the key and the data chunk;
    // without a chunk the key's own number is used. It stays 0 when there is no key or the record
    // length is still 0.
    if (const auto key = payload->eventKey(); key && m_ptsPerRec != 0) {
        const auto chunk = payload->data();
        seqNum = chunk ? m_numbering.firstSample(*key, *chunk) : key->seqNum();
    }
    record->setSeqNum(seqNum);

    // Has to come before logRecord. A write error in there finishes the log and averages the
    // curve, and a spectrum added after that would be summed onto finished levels.
    if (isNoiseMode())
        m_noiseFilter->addData(record->isDSpectrum(), record->numBins(), record->dSpectrum(),
                               record->spectrum());

    logRecord(record.get());
}

// Does not take ownership; the caller keeps the record alive until the call returns.
void KvlSpecLogger::logRecord(KvlSpectrumEventData *record, SENSOR_LOG_TYPE logType)
{
    SpecStreamEvent event(record);
    event.setLogType(logType);
    processStreamEvent(&event);
    // The failure path has already emitted loggingStopped, so no progress may follow it.
    if (m_writeFailed)
        return;
    const double secs = static_cast<double>(m_writer->numRecs()) * static_cast<double>(m_secsPerRec);
    // 90 records of 2 s report 180. Values outside the range of uint32_t are reported as 0,
    // because converting them would be undefined.
    emit logProgress(secs > 0 && secs < 4294967295.0 ? static_cast<uint32_t>(secs) : 0u);
}

void KvlSpecLogger::processStreamEvent(SpecStreamEvent *event)
{
    if (!event || m_writeFailed)
        return;
    // One dispatch need not use up the event, so it is offered again, and isNewFile is asked after
    // each pass so that a file opened on the way is announced. The error code is looked at only
    // after the loop: the writer has to mark the event consumed even when it fails, or the loop
    // would not end.
    while (!event->isConsumed()) {
        m_writer->dispatch(event);
        if (m_writer->isNewFile())
            emit newFileCreated(QString::fromStdWString(m_writer->outputFileName()));
    }
    if (m_writer->errorCode() != 0) {
        KVL_DEBUG("speclog") << "Spectrum Write Error!!!";
        // Records that cannot be written are lost data: the user has to hear of it.
        handleWriteError();
    }
}

// Can run twice for one log, from handleWriteError and again from stopLogging. The second calcAvg
// then finds a count of 1 and leaves the curve alone, but receivers of loggingStopped have to
// expect the repeat.
void KvlSpecLogger::finishLogging()
{
    m_writer->finishFile();
    // The curve is final before anyone hears that logging stopped: a receiver connected directly
    // may read it straight away.
    if (isNoiseMode())
        m_noiseFilter->calcAvg();
    emit loggingStopped();
}

void KvlSpecLogger::stopLogging()
{
    // Closing writes the lines the file still buffers; a failure there is lost data too, reported
    // unless a failure has been already.
    if (!m_writeFailed) {
        m_writer->finishFile();
        if (m_writer->errorCode() != 0)
            emit loggingFailed(failureText(*m_writer));
    }
    // Covers both an earlier write error and one that only showed while closing. The writer is
    // replaced before the flag is lowered, so the handlers accept payloads again only with a fresh
    // writer in place.
    if (m_writeFailed || m_writer->errorCode() != 0)
        renewWriter();
    m_writeFailed = false;
    finishLogging();
}

// Reports the reason first and the stop second. The failed writer stays in place, and
// m_writeFailed makes later events return early, so one failure is reported once and not for each
// record.
void KvlSpecLogger::handleWriteError()
{
    emit loggingFailed(failureText(*m_writer));
    m_writeFailed = true;
    finishLogging();
}

// The limits and the path come from the members, the time type and the current header from the old
// writer. A setting added to the writer has to be carried over here too, or it is lost after a
// write error.
void KvlSpecLogger::renewWriter()
{
    auto fresh = std::make_unique<KvlSpecWriter>(m_fileLenSecs, m_logPath.toStdWString());
    fresh->setTimeType(m_writer->timeType());
    fresh->setMaxNumRecs(m_maxNumRecs);
    fresh->setUpdateRate(m_updateRate);
    fresh->currHeader() = m_writer->currHeader();
    m_writer = std::move(fresh);
}

void KvlSpecLogger::setFFTMode(FFTMode mode)
{
    m_typeMode = mode;
    // An existing filter is kept, so that those who share it go on seeing the same object. A new
    // one takes the device and path set at this moment.
    if (mode == FFT_LOG_NOISE_CALIBRATION && !m_noiseFilter)
        m_noiseFilter = std::make_shared<KvlNoiseFilter>(m_devId, m_logPath, SampRate(2000));
}

// The mode is held in three places that have to agree: the member used for new headers, the
// template and the writer's current header. Unlike setFFTMode, this does not create a noise
// filter.
void KvlSpecLogger::setTypeMode(FFTMode mode)
{
    m_typeMode = mode;
    m_headerTemplate.setTypeMode(mode);
    m_writer->currHeader().setTypeMode(mode);
}

void KvlSpecLogger::setDevId(const HylDeviceId &id)
{
    m_devId = id;
    // The filter forms its file name from the serial number and the FFT source, so it has to
    // follow changes to either; setIfDeviceFFT does the same for the source.
    if (isNoiseMode())
        m_noiseFilter->setDevId(id);
}

void KvlSpecLogger::setIfDeviceFFT(bool deviceFFT)
{
    m_ifDeviceFFT = deviceFFT;
    if (isNoiseMode())
        m_noiseFilter->setIfDeviceFFT(deviceFFT);
}

// Needed before another calibration with the same filter, since calcAvg leaves finished levels in
// the curve and new spectra would be added to them.
void KvlSpecLogger::prepareNoiseLog()
{
    if (isNoiseMode())
        m_noiseFilter->clearData();
}

void KvlSpecLogger::setWriterMaxNumRecs(int maxRecs)
{
    // Remembered so that renewWriter can give a replacement writer the same limit.
    m_maxNumRecs = maxRecs;
    m_writer->setMaxNumRecs(maxRecs);
}

void KvlSpecLogger::setMaxNumRecs(int maxRecs, bool timeType)
{
    setWriterMaxNumRecs(maxRecs);
    m_writer->setTimeType(timeType);
}

void KvlSpecLogger::calcMaxNumRecs(const HylJobSettings &job, int minutes)
{
    const float pointsBetween = static_cast<float>(FFT_Params_WAV.snapshot().ptsBtwFft);
    const float u = HylJobSettings::calcFftUpdateRate(static_cast<float>(job.fftAccum()),
                                                      static_cast<float>(job.fftRate()), pointsBetween);
    // A job without a spectrum rate gives no update interval; the limit stays as it was.
    if (!(u > 0.0f) || !std::isfinite(u)) {
        KVL_WARNING("speclog") << "KvlSpecLogger::calcMaxNumRecs: no spectrum update interval for this job; "
                                  "record limit unchanged";
        return;
    }
    // The interval u is in seconds per record: 30 minutes at 0.5 s give 1800 / 0.5 = 3600 records.
    // The result is limited before the cast, as a double beyond the range of int has no defined
    // conversion.
    const double records = static_cast<double>(minutes) * 60.0 / static_cast<double>(u);
    setWriterMaxNumRecs(records >= static_cast<double>(INT_MAX) ? INT_MAX
                        : records <= 0.0                        ? 0
                                                                : static_cast<int>(records));
    m_updateRate = u;
    m_writer->setUpdateRate(u);
}

void KvlSpecLogger::setLogPath(const QString &logPath)
{
    // Kept beside the writer's own copy because renewWriter and a newly created noise filter take
    // the path from here.
    m_logPath = logPath;
    m_writer->setlogPath(logPath.toStdWString());
}

// ---- KvlWavStatsLogger -------------------------------------------------------------------------

KvlWavStatsLogger::KvlWavStatsLogger(int fileLenSecs, QString logPath, QString prefix, QObject *parent)
    : KvlSpecLogger(fileLenSecs, std::move(logPath), std::move(prefix), parent)
{
    setTypeMode(FFT_LOG_SOUND_EXPOSURE);
}

// The device id is ignored, so statistics are logged whichever device they come from.
void KvlWavStatsLogger::handleStatsReady(std::shared_ptr<SWavStatistics> stats, HylDeviceId)
{
    if (!stats)
        return;
    std::unique_ptr<KvlSpectrumStatsData> record(KvlSpectrumStatsData::fromStreamData(stats));
    logRecord(record.get());
}

void KvlWavStatsLogger::handleSEChanged(SSELSettings selSettings)
{
    // Only stored here; handleEventHdr puts the settings into the next file header it builds.
    m_selSettings = selSettings;
}

// ---- KvlImpLogger ------------------------------------------------------------------------------

KvlImpLogger::KvlImpLogger(int fileLenSecs, QString logPath, QString prefix, QObject *parent)
    : KvlSpecLogger(fileLenSecs, std::move(logPath), std::move(prefix), parent)
{
    setTypeMode(FFT_LOG_IMPULSES);
    setWriterTimeType(false);
}

// Needs no check for an earlier write error, because processStreamEvent drops the event in that
// case.
void KvlImpLogger::handleImpReady(std::shared_ptr<SImpulseStatistics> stats, HylDeviceId)
{
    if (!stats)
        return;
    std::unique_ptr<KvlImpulseData> record(KvlImpulseData::fromStreamData(stats));
    record->setComment(m_comment.toStdString());
    logRecord(record.get());
}

void KvlImpLogger::handleImpDetectChanged(SImpDetectSettings impSettings)
{
    // As with the sound exposure settings, a change reaches the log with the next event header.
    m_impSettings = impSettings;
}

// ---- KvlClickLogger ----------------------------------------------------------------------------

KvlClickLogger::KvlClickLogger(int fileLenSecs, QString logPath, QString prefix, QObject *parent)
    : KvlSpecLogger(fileLenSecs, std::move(logPath), std::move(prefix), parent)
{
    setTypeMode(FFT_LOG_CLICKS);
    setWriterTimeType(false);
}

void KvlClickLogger::handleClickReady(std::shared_ptr<SClickStatistics> stats, HylDeviceId)
{
    if (!stats)
        return;
    // The record is freed when this method returns, so nothing may hold on to it after logRecord.
    std::unique_ptr<KvlClickData> record(KvlClickData::fromStreamData(stats));
    record->setComment(m_comment.toStdString());
    logRecord(record.get());
}

// ---- KvlSensorsLogger --------------------------------------------------------------------------

KvlSensorsLogger::KvlSensorsLogger(int fileLenSecs, QString logPath, QString prefix, QObject *parent)
    : KvlSpecLogger(fileLenSecs, std::move(logPath), std::move(prefix), parent)
{
    setTypeMode(FFT_LOG_ACCEL_MAG);
    setWriterTimeType(true);
}

// Fills the writer's current header directly, as handleDataReady builds no header of its own. The
// id comes from m_devId and not from the device passed in, so setDevId has to be called first.
void KvlSensorsLogger::setDevice(const HylDevice &device)
{
    m_device = device;
    KvlSpectrumFileHeader &header = m_writer->currHeader();
    fillFromTemplate(header);
    header.setDeviceId(m_devId);
    header.setFirmware(m_device.firmwareRel());
    header.setDevModel(m_device.modelString());
}

void KvlSensorsLogger::setLogParams(SENSOR_LOG_TYPE kind, int maxRecs, const QString &logPath)
{
    m_logType = kind;
    setWriterMaxNumRecs(maxRecs);
    setWriterTimeType(kind == SENSOR_LOG_ACCEL_MAG);
    setLogPath(logPath);
    // Any kind other than accelerometer and magnetometer gets the battery mode, although
    // handleDataReady writes records for SENSOR_LOG_BATTERY alone among those.
    setTypeMode(kind != SENSOR_LOG_ACCEL_MAG ? FFT_LOG_BATTERY : FFT_LOG_ACCEL_MAG);
}

void KvlSensorsLogger::devTimeUpdated(HylDevice hylDevice)
{
    // Type and serial number both have to match. Only the time is taken over; it becomes the time
    // stamp of the records that follow.
    if (hylDevice.devType() == m_devId.devType() && hylDevice.serial() == m_devId.serialNo())
        m_device.setTimeUtc(hylDevice.timeUtc());
}

void KvlSensorsLogger::handleDataReady(std::shared_ptr<HylStatusDataPayload> pdata, HylDeviceId devId)
{
    // m_ready holds back accelerometer and magnetometer records only; battery records are logged
    // without it.
    if (!pdata || (!m_ready && m_logType == SENSOR_LOG_ACCEL_MAG) || !acceptsDevice(devId))
        return;
    const int64_t time = m_device.timeUtc();
    // A time of 0 means the device time is not known yet; a record could be neither stamped nor
    // its file named.
    if (time == 0)
        return;

    std::unique_ptr<KvlComSpectrumEventData> record;
    if (m_logType == SENSOR_LOG_ACCEL_MAG) {
        auto *accMag = KvlAccMagData::fromStreamData(pdata);
        accMag->setDevInfo(m_devId);
        record.reset(accMag);
    } else if (m_logType == SENSOR_LOG_BATTERY) {
        auto *battery = KvlBatteryData::fromStreamData(pdata);
        battery->setDevInfo(m_devId);
        record.reset(battery);
    } else {
        return;
    }
    record->setComment(m_comment.toStdString());
    record->setDataTime(static_cast<uint64_t>(time));

    // Updated before the record is logged, so that the header already carries this record's time
    // and the matching name if the writer begins a file with it.
    KvlSpectrumFileHeader &header = m_writer->currHeader();
    header.setStartDt(static_cast<uint64_t>(time));
    header.setFname(HylUtil::dateTimeFname((m_prefix + QLatin1Char('_')).toStdWString(), time));

    logRecord(record.get(), m_logType);
}
