/*
 * Checks the device records: their defaults, the factory, updates from the device, triggers,
 * texts, and what a copy shares with its source. ControlEncoder builds enquiry bytes,
 * HylEnquireCmd parses them, and updateDeviceInfo() stores the values and tells whether something
 * it counts as a change was found. Trigger states and heading readings take another way in,
 * through procStreamData(). The global FFT_Params_WAV is state shared by the tests, since new
 * records take their spectrum size from it, so a test that alters it must put it back.
 */
#include <QtTest>

#include <cmath>

#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/protocol/HylEnquireCmd.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "hyiface/protocol/HylTrigger.h"
#include "support/ControlEncoder.h"

namespace {

// An enquiry answer as a device sends it, read back by the system's own reader.
std::unique_ptr<HylEnquireCmd> answer(const ControlEncoder::Enquiry &e)
{
    // The array lives only until this function returns, while the tests go on using the command,
    // so the command must not depend on these bytes later.
    const QByteArray bytes = ControlEncoder::enquiryPayload(e);
    return std::unique_ptr<HylEnquireCmd>(
        HylEnquireCmd::create(reinterpret_cast<const uint8_t *>(bytes.constData()), uint64_t(bytes.size())));
}

// Fills the fields common to all device types and leaves the record empty for the caller to add.
// Status 0 differs from the 2 of a new device, so a first update finds a change.
ControlEncoder::Enquiry baseAnswer(uint8_t type, uint16_t serial)
{
    ControlEncoder::Enquiry e;
    e.serial = serial;
    e.devType = type;
    e.firmwareVer = "2.1.13";
    e.buildDate = "Jan 01 2024";
    e.status = 0;
    return e;
}

// Sensitivity, temperature and humidity are given in tenths: 215 is read back as 21.5 and 403 as
// 40.3.
ControlEncoder::HFRecord hfData(int16_t sensitivity)
{
    ControlEncoder::HFRecord r;
    r.sensitivity = sensitivity;
    r.temperature = 215;
    r.humidity = 403;
    r.battPercent = 80;
    r.linkType = 3;
    r.firmwareRel = "1.2";
    r.modelString = "HF-3";
    return r;
}

// The raw record is handed to the chunk and is not deleted here.
std::shared_ptr<HylStreamHeadStatusChunkV0> heading(int16_t ax, int16_t mz)
{
    auto *rec = new stHEADING_CHUNK_V0();
    rec->sAccelX = ax;
    rec->sMagZ = mz;
    return std::make_shared<HylStreamHeadStatusChunkV0>(rec);
}

// The third value is the first address of the same /24 net. Since & binds tighter than |,
// 0xC0A80010 gives 0xC0A80001.
KvlNetHostInfo address(uint32_t ip)
{
    return KvlNetHostInfo(ip, 0xFFFFFF00u, ip & 0xFFFFFF00u | 1u, 0, nullptr, 2);
}

// The frequencies are the same for each trigger made here, so two of them with equal number and
// enabled flag have equal settings. The comparison tests rely on this.
std::shared_ptr<HylTrigger_5_6> eventTrigger(uint8_t number, uint8_t enabled = 1)
{
    auto t = std::make_shared<HylTrigger_5_6>(TEST_TYPE(5));
    t->setTrigNum(number);
    t->setEnabled(enabled);
    t->setMinFreq(1000);
    t->setMaxFreq(2000);
    return t;
}

// The count is separate from the list so that a test can announce more triggers than it fills in.
// The list itself must fit into state[], and the callers pass at most five values.
std::shared_ptr<HylStreamTrigStatusChunkV0> trigStates(uint8_t count, std::initializer_list<uint8_t> states)
{
    auto *rec = new stTRIG_CHUNK_V0();
    rec->numTrigs = count;
    int i = 0;
    for (uint8_t s : states)
        rec->state[i++] = s;
    return std::make_shared<HylStreamTrigStatusChunkV0>(rec);
}

// Sets the shared block back when the test's scope ends, also when a failed check returns early.
// Otherwise records built by later tests would start with another spectrum size.
struct RestoreWavBlock
{
    ~RestoreWavBlock() { FFT_Params_WAV.setPtsPerFftAndUpdates(1024, 4); }
};

} // namespace

// The enum values are written and compared as plain numbers, so renumbering an enum makes these
// tests fail.
class TestDeviceRecord : public QObject
{
    Q_OBJECT
private slots:
    // A new record must be readable before any enquiry answer has come in, so texts have
    // placeholders and the ports asked for here report 0 without having been set.
    void newRecordDefaults()
    {
        HylDevice d(HylDeviceType(2));
        QCOMPARE(int(d.status()), 2);
        QCOMPARE(d.firmwareVer(), std::string("n/a"));
        QCOMPARE(d.buildDate(), std::string("n/a"));
        QCOMPARE(int(d.netStat()), 4);
        QCOMPARE(int(d.cncPortStatus()), 0);
        QCOMPARE(d.sensitivity(), -170.0f);
        QCOMPARE(d.modelString(), std::string("Unknown"));
        QCOMPARE(d.firmwareRel(), std::string("n/a"));
        QVERIFY(!d.timeSync());
        QVERIFY(!d.headStatus());
        for (HylPort p : {HylPort(21), HylPort(51678), HylPort(51679), HylPort(51680)})
            QCOMPARE(int(d.streamStatus(p)), 0);
        d.setStreamStatus(HylPort(51678), HylPortConnStatus(3));
        QCOMPARE(int(d.streamStatus(HylPort(51678))), 3);
        QCOMPARE(int(d.streamStatus(HylPort(51679))), 0);
        // Setting the same port again must replace the old status. A plain map insert would keep
        // the 3.
        d.setStreamStatus(HylPort(51678), HylPortConnStatus(4));
        QCOMPARE(int(d.streamStatus(HylPort(51678))), 4);
    }

    void factoryMakesTheKindOfTheType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("kind");
        QTest::newRow("8") << 8 << "GtnDevice";
        QTest::newRow("13") << 13 << "DepotDevice";
        QTest::newRow("15") << 15 << "PellowDevice";
        QTest::newRow("16") << 16 << "QvrDevice";
        // Types without a class of their own, the unsupported -1 and the unlisted 67 among them,
        // still give a plain HylDevice and not null.
        for (int t : {5, 7, 2, 0, -1, 67})
            QTest::newRow(qPrintable(QString::number(t))) << t << "HylDevice";
    }
    void factoryMakesTheKindOfTheType()
    {
        QFETCH(int, type);
        QFETCH(QString, kind);
        const auto d = KvlDevice::createDevice(HylDeviceType(type));
        QVERIFY(d);
        QCOMPARE(int(d->devType()), type);
        // This name stays if none of the four casts succeeds. The check that d is a HylDevice at
        // all comes further down, so a bare KvlDevice cannot pass under this name.
        QString made = "HylDevice";
        if (dynamic_cast<GtnDevice *>(d.get()))
            made = "GtnDevice";
        else if (dynamic_cast<DepotDevice *>(d.get()))
            made = "DepotDevice";
        else if (dynamic_cast<PellowDevice *>(d.get()))
            made = "PellowDevice";
        else if (dynamic_cast<QvrDevice *>(d.get()))
            made = "QvrDevice";
        QVERIFY(dynamic_cast<HylDevice *>(d.get()));
        QCOMPARE(made, kind);
        const auto h = HylDevice::createDevice(HylDeviceType(type));
        QVERIFY(h);
        QCOMPARE(int(h->devType()), type);
    }

    // Goes through the types from -1 to 69, so a type that wrongly gains or loses its web server
    // is noticed.
    void webserverTypes()
    {
        for (int t = -1; t < 70; ++t)
            QCOMPARE(HylDevice(HylDeviceType(t)).hasWebserver(), t == 5 || t == 7 || t == 8 || t == 16);
    }

    void spectrumSizeFollowsTheWavBlockOfConstruction()
    {
        RestoreWavBlock restore;
        // The block has 1024 points and 410 bins, which is 0.4 * 1024 = 409.6 rounded up. Each
        // setter moves the other figure in that proportion: 512 points give 205 bins, and 820 bins
        // give 2048 points.
        HylDevice d(HylDeviceType(2));
        QCOMPARE(d.getNumBins(), 410u);
        QCOMPARE(d.getNumPtsFft(), 1024u);
        d.setNumPtsFft(512);
        QCOMPARE(d.getNumBins(), 205u);
        d.setNumBins(820);
        QCOMPARE(d.getNumPtsFft(), 2048u);

        FFT_Params_WAV.setPtsPerFft(2048);
        QCOMPARE(d.getNumPtsFft(), 2048u); // existing records keep their values
        HylDevice later(HylDeviceType(2));
        QCOMPARE(later.getNumBins(), 820u);
        QCOMPARE(later.getNumPtsFft(), 2048u);

        // A block without bins gives no proportion: the other figure keeps its value.
        FFT_Params_WAV.setPtsPerFft(0);
        // The proportion is read from the shared block at the time of the call. This record was
        // built with 820 bins to 2048 points, yet 100 bins no longer change its points.
        later.setNumBins(100);
        QCOMPARE(later.getNumBins(), 100u);
        QCOMPARE(later.getNumPtsFft(), 2048u);
        later.setNumPtsFft(64);
        QCOMPARE(later.getNumPtsFft(), 64u);
        QCOMPARE(later.getNumBins(), 100u);
    }

    // The expected figures assume the shared block at 1024 points, so this test depends on the
    // others having restored it.
    void dataScale()
    {
        KvlDevice base(HylDeviceType(2));
        const KvlDataScale s = base.getDataScale(eReferenceType(1), 64000.0, true);
        QCOMPARE(s.baseScale, 3.0f);
        QCOMPARE(s.sensitivity, -170.0f);
        QCOMPARE(s.refLevel, -180.0f);
        // The width of one bin is 64000 / 1024 = 62.5 Hz, about 17.96 dB.
        QCOMPARE(s.binWidthDb, float(10.0 * std::log10(62.5)));
        // The band correction uses the unrounded 409.6 bins and comes to about 44.08 dB. With 410
        // bins it would be about 0.004 dB higher, which the tolerance catches. The tolerance
        // itself allows for float steps of about 0.000004 at this size.
        QVERIFY(qAbs(s.bandCorrDb - float(10.0 * std::log10(409.6) + 10.0 * std::log10(62.5))) < 1e-5f);
        QCOMPARE(int(s.refType), 1);
        // A rate of 0 gives a width of 0, whose logarithm is minus infinity. The caller gets that
        // value and no error.
        QVERIFY(std::isinf(base.getDataScale(eReferenceType(0), 0.0, false).binWidthDb));

        HylDevice hf(HylDeviceType(5));
        hf.setSensitivity(-165.5f);
        QCOMPARE(hf.getDataScale(eReferenceType(0), 64000.0, true).sensitivity, -165.5f);
        QCOMPARE(hf.getDataScale(eReferenceType(0), 64000.0, true).refLevel, -180.0f); // no FFT_REF_LEVEL
        // The job's reference level counts only when the last argument is true. With false, or
        // without such a setting in the job, the level stays at -180.
        HylJobSettings job;
        job.setFftRef(-120);
        hf.setJobSettings(job);
        QCOMPARE(hf.getDataScale(eReferenceType(0), 64000.0, true).refLevel, -120.0f);
        QCOMPARE(hf.getDataScale(eReferenceType(0), 64000.0, false).refLevel, -180.0f);
        QVERIFY(hf.getDataScale(eReferenceType(0), 64000.0, true)
                != hf.getDataScale(eReferenceType(0), 64000.0, false));
    }

    void baseEnquiryUpdate()
    {
        // Starts with type 0 so that the answer's type 5 has to be taken over.
        KvlDevice d(HylDeviceType(0));
        auto e = baseAnswer(5, 1234);
        e.record = ControlEncoder::hfRecord(hfData(-1700));
        QVERIFY(d.updateDeviceInfo(*answer(e)));
        QCOMPARE(d.serial(), uint16_t(1234));
        QCOMPARE(int(d.devType()), 5);
        QCOMPARE(d.firmwareVer(), std::string("2.1.13"));
        QCOMPARE(d.buildDate(), std::string("Jan 01 2024"));
        QCOMPARE(int(d.status()), 0);
        // The version comes from the hydrophone record, which hfData() leaves at its default. The
        // next step sets it to 3 to tell the two apart.
        QCOMPARE(int(d.enqVersion()), 5);

        // The same five fields: no change, but the enquiry version is still taken.
        auto same = e;
        auto rec = hfData(-1700);
        rec.version = 3;
        same.record = ControlEncoder::hfRecord(rec);
        QVERIFY(!d.updateDeviceInfo(*answer(same)));
        QCOMPARE(int(d.enqVersion()), 3);

        // A device type byte of 0xFF is the unsupported device (-1).
        auto unsupported = baseAnswer(0xFF, 1234);
        // This answer has no record. The type going from 5 to -1 is enough to count as a change.
        QVERIFY(d.updateDeviceInfo(*answer(unsupported)));
        QCOMPARE(int(d.devType()), -1);
    }

    void hydrophoneEnquiryUpdate()
    {
        HylDevice d(HylDeviceType(5));
        auto e = baseAnswer(5, 10);
        e.record = ControlEncoder::hfRecord(hfData(-1705));
        QVERIFY(d.updateDeviceInfo(*answer(e)));
        // The raw -1705 is in tenths of a dB.
        QCOMPARE(d.sensitivity(), -170.5f);
        QCOMPARE(d.temperature(), 21.5f);
        QCOMPARE(d.humidity(), 40.3f);
        QCOMPARE(int(d.battPercent()), 80);
        QCOMPARE(int(d.linkType()), 3);
        QCOMPARE(d.firmwareRel(), std::string("1.2"));
        QCOMPARE(d.modelString(), std::string("HF-3"));
        QVERIFY(!d.updateDeviceInfo(*answer(e)));

        // Within 0.001 dB counts as the same; 0.002 dB is a change.
        e.record = ControlEncoder::hfRecord(hfData(-1700));
        d.setSensitivity(-170.0005f);
        // No change also means no write: the stored -170.0005 is kept and not replaced by the
        // -170.0 of the answer.
        QVERIFY(!d.updateDeviceInfo(*answer(e)));
        QCOMPARE(d.sensitivity(), -170.0005f);
        d.setSensitivity(-170.002f);
        QVERIFY(d.updateDeviceInfo(*answer(e)));
        QCOMPARE(d.sensitivity(), -170.0f);

        // A model text that changes alone is a change too.
        auto other = hfData(-1700);
        other.modelString = "HF-4";
        e.record = ControlEncoder::hfRecord(other);
        QVERIFY(d.updateDeviceInfo(*answer(e)));
        QCOMPARE(d.modelString(), std::string("HF-4"));

        // Without hydrophone data the hydrophone fields stay.
        e.record.clear();
        // The new type is what makes the next update a change, because the answer no longer has a
        // record to compare.
        e.devType = 1;
        QVERIFY(d.updateDeviceInfo(*answer(e)));
        QCOMPARE(d.modelString(), std::string("HF-4"));
    }

    void gantryAndRecorderUpdates()
    {
        GtnDevice g;
        auto e = baseAnswer(8, 42);
        ControlEncoder::GTNRecord gr;
        gr.hardwareRev = 2;
        gr.linkType = 3;
        gr.firmwareRel = "3.0";
        e.record = ControlEncoder::gtnRecord(gr);
        QVERIFY(g.updateDeviceInfo(*answer(e)));
        QCOMPARE(int(g.hardwareRev()), 2);
        QCOMPARE(g.firmwareRel(), std::string("3.0"));
        // Only the status changes: taken, but the answer reports no change.
        e.status = 3;
        // A false result therefore does not mean that nothing was stored. A caller who needs the
        // status has to read it after each update.
        QVERIFY(!g.updateDeviceInfo(*answer(e)));
        QCOMPARE(int(g.status()), 3);

        DepotDevice r;
        auto re = baseAnswer(13, 7);
        ControlEncoder::DepotRecord dr;
        // The size needs more than 32 bits. Cut to 32 bits it would come out as 705032704.
        dr.hddSpace = 5000000000ull;
        dr.modelString = "DEPOT";
        // The value is above 0x7F, so it would turn into -123 if the byte were read as signed.
        dr.timeSrc = 0x85;
        dr.hddStat = 2;
        dr.battPercent = 55;
        re.record = ControlEncoder::depotRecord(dr);
        QVERIFY(r.updateDeviceInfo(*answer(re)));
        QCOMPARE(r.hddSpace(), 5000000000ull);
        QCOMPARE(int(r.sysTimeSrc()), 0x85);
        QCOMPARE(int(r.hddStat()), 2);
        QCOMPARE(int(r.battPercent()), 55);
        QCOMPARE(r.modelString(), std::string("DEPOT"));
        QVERIFY(!r.updateDeviceInfo(*answer(re)));
        // A hydrophone record does not touch a recorder.
        re.record = ControlEncoder::hfRecord(hfData(-1500));
        // Type and record both differ from the last answer, yet the recorder reports no change.
        // Its sensitivity stays at the default and does not become -150.
        re.devType = 5;
        QVERIFY(!r.updateDeviceInfo(*answer(re)));
        QCOMPARE(r.sensitivity(), -170.0f);
    }

    void texts()
    {
        GtnDevice g;
        g.setSerial(42);
        const std::string gt = g.toString();
        // This text has the serial on the title line, while the HylDevice text below starts a new
        // line for it. Code that reads these texts cannot assume one layout.
        QCOMPARE(QString::fromStdString(gt).split('\n').first(),
                 QString("----------- GtnDevice ---------- Serial: 42"));
        QVERIFY(gt.find("FirmwareRel: n/a\n\n") != std::string::npos);

        HylDevice h(HylDeviceType(5));
        h.setSerial(42);
        h.setSensitivity(-170.5f);
        // 21.125 and -170.5 are exact in binary, so the expected text needs no allowance for
        // rounding.
        h.setTemperature(21.125f);
        QCOMPARE(h.toString(),
                 std::string("----------- HylDevice ---------- \nSerial: 42\nLink type: 0\n"
                             "FirmwareVer: n/a\nBuild Date: n/a\nDevice Type: 5\nStatus: 2\n"
                             "Enq.Version: 0\nSensitivity: -170.5\nFirmwareRel: n/a\n"
                             "Model: Unknown\nTemperature: 21.125\nBatt Stat: 0\nBatt %: 0\n\n"));
        KvlDevice k(HylDeviceType(-1));
        k.setSerial(65535);
        // The base class prints just the common fields, without link type, sensitivity or battery.
        // The blank line at the end closes each of the full texts compared here.
        QCOMPARE(k.toString(),
                 std::string("----------- KvlDevice ---------- \nSerial: 65535\nFirmwareVer: n/a\n"
                             "Build Date: n/a\nDevice Type: -1\nStatus: 2\nEnq.Version: 0\n\n"));
        DepotDevice dep;
        // Searching backwards from position 0 can only match at the very start, so this is a test
        // for a prefix.
        QVERIFY(dep.toString().rfind("----------- DepotDevice ---------- Serial: 0\nLink type: 0\n", 0) == 0);
    }

    void triggerLookups()
    {
        HylDevice d(HylDeviceType(5));
        QVERIFY(!d.hasActiveTriggers());
        QVERIFY(!d.trigger(0));
        // Two empty lists count as equal.
        QVERIFY(d.compareTriggers({}));

        auto level = std::make_shared<HylTrigger_4>(TEST_TYPE(4));
        auto two = eventTrigger(2, 0);
        d.setTriggers({level, two});
        // The lookup goes by trigger number and not by position: number 2 is at index 1 here.
        // Unknown and negative numbers give null.
        QCOMPARE(d.trigger(2), two);
        QVERIFY(!d.trigger(7));
        QVERIFY(!d.trigger(-1));
        QVERIFY(!d.hasActiveTriggers());
        // The record holds the same trigger object as the test, so enabling it here is seen by the
        // device without another setTriggers().
        two->setEnabled(1);
        QVERIFY(d.hasActiveTriggers());

        d.updateTriggers(2, TrigRegime(3));
        QCOMPARE(int(two->trgRegime()), 3);
        d.updateTriggers(9, TrigRegime(2)); // no such trigger: nothing happens
        QCOMPARE(int(two->trgRegime()), 3);

        // Same triggers in another order are a different list.
        QVERIFY(d.compareTriggers({level, two}));
        // Triggers are compared by their settings and not by address, since these are new objects.
        // The regime does not count: it is 3 in the stored trigger and still 0 in the new one.
        QVERIFY(d.compareTriggers({std::make_shared<HylTrigger_4>(TEST_TYPE(4)), eventTrigger(2)}));
        QVERIFY(!d.compareTriggers({two, level}));
        QVERIFY(!d.compareTriggers({level}));
        QVERIFY(!d.compareTriggers({level, eventTrigger(3)}));
        // An empty entry makes the lists differ and must not be dereferenced.
        QVERIFY(!d.compareTriggers({level, nullptr}));
    }

    void statusPayloadSetsTriggerStatesByNumber()
    {
        HylDevice d(HylDeviceType(5));
        auto t0 = eventTrigger(0), t1 = eventTrigger(1), t2 = eventTrigger(2), t4 = eventTrigger(4);
        // The list is out of order and has a trigger of another class in the middle, so matching
        // by position would give wrong states. The trigger with number n gets state n, and number
        // 4 is beyond the count of 3 and keeps its 0.
        d.setTriggers({t2, std::make_shared<HylTrigger_4>(TEST_TYPE(4)), t0, t4, t1});
        d.procStreamData(HylStatusDataPayload(trigStates(3, {1, 2, 3}), nullptr, nullptr, nullptr));
        QCOMPARE(int(t0->trgRegime()), 1);
        QCOMPARE(int(t1->trgRegime()), 2);
        QCOMPARE(int(t2->trgRegime()), 3);
        QCOMPARE(int(t4->trgRegime()), 0);

        // A device reporting more triggers than the chunk holds: only the five states are read.
        auto t5 = eventTrigger(5);
        // Gives the trigger a value that the payload does not hold for it. Number 5 is below the
        // reported 200 but past the last state, so the 2 must survive.
        t5->setStatus(2);
        d.setTriggers({t0, t1, t2, t4, t5});
        d.procStreamData(HylStatusDataPayload(trigStates(200, {0, 0, 0, 0, 1}), nullptr, nullptr, nullptr));
        QCOMPARE(int(t4->trgRegime()), 1);
        QCOMPARE(int(t5->trgRegime()), 2);
        QVERIFY(!d.headStatus());
    }

    void headingReadingsAreCopiedNeverShared()
    {
        HylDevice d(HylDeviceType(5));
        auto chunk = heading(100, -7);
        d.procStreamData(HylStatusDataPayload(nullptr, chunk, nullptr, nullptr));
        QVERIFY(d.headStatus());
        // The device makes its own record from the values, so it does not depend on the lifetime
        // of the payload's chunk.
        QVERIFY(d.headStatus() != chunk);
        QCOMPARE(d.headStatus()->sAccelX(), int16_t(100));
        const auto own = d.headStatus();
        d.procStreamData(HylStatusDataPayload(nullptr, heading(5, 6), nullptr, nullptr));
        // The second reading is written into the record that already exists. A pointer taken
        // earlier therefore stays valid and shows the new values.
        QCOMPARE(d.headStatus(), own);
        QCOMPARE(own->sMagZ(), int16_t(6));
        // A payload without a heading leaves the last reading in place.
        d.procStreamData(HylStatusDataPayload(nullptr, nullptr, nullptr, nullptr));
        QCOMPARE(own->sAccelX(), int16_t(5));

        // A copy has no heading record; assignment copies the values into an existing one.
        HylDevice copy(d);
        QVERIFY(!copy.headStatus());
        HylDevice target(HylDeviceType(5));
        target.procStreamData(HylStatusDataPayload(nullptr, heading(1, 1), nullptr, nullptr));
        const auto targetOwn = target.headStatus();
        target = d;
        // The target keeps its own object, so whoever already holds that pointer sees the assigned
        // values.
        QCOMPARE(target.headStatus(), targetOwn);
        QCOMPARE(targetOwn->sAccelX(), int16_t(5));
        QCOMPARE(targetOwn->sMagZ(), int16_t(6));
    }

    void copiesTakeTheRecordButNotItsSpectrumSizeOrSync()
    {
        RestoreWavBlock restore;
        HylDevice src(1234, HylDeviceType(5), address(0xC0A80010u), HylJobTagMap());
        // The spaces around the alias are removed, as the comparison with the copy's alias shows.
        src.setAlias("  buoy ");
        src.setFirmwareRel("9.9");
        src.setSensitivity(-160.0f);
        src.setTimeSync(true);
        // Differs from the 410 bins of a new record, so that a copied spectrum size would be
        // noticed below.
        src.setNumBins(820);
        src.setStreamStatus(HylPort(51679), HylPortConnStatus(2));
        src.setTriggers({eventTrigger(1)});
        HylJobSettings job;
        job.setWavRate(SampRate(64000));
        src.setJobSettings(job);

        HylDevice copy(src);
        QCOMPARE(copy.serial(), uint16_t(1234));
        QCOMPARE(copy.alias(), std::string("buoy"));
        QCOMPARE(copy.firmwareRel(), std::string("9.9"));
        QCOMPARE(copy.sensitivity(), -160.0f);
        QVERIFY(copy.netHostInfo() == src.netHostInfo());
        QCOMPARE(int(copy.streamStatus(HylPort(51679))), 2);
        QCOMPARE(uint32_t(copy.jobSettings().wavRate()), 64000u);
        // Equality leaves out the time sync and the spectrum size, as both differ between these
        // two records.
        QVERIFY(copy == src);
        // Because of this sharing, a regime or enabled flag changed through one device also shows
        // in the other.
        QCOMPARE(copy.trigger(1), src.trigger(1)); // the trigger objects are shared
        QVERIFY(!copy.timeSync());
        QCOMPARE(copy.getNumBins(), 410u);
        // The job's map is a separate object in the copy, so replacing settings on one side cannot
        // reach the other.
        QVERIFY(&copy.jobSettings().map() != &src.jobSettings().map());

        // Changing the copy's job leaves the source's alone.
        HylJobSettings other;
        other.setWavRate(SampRate(8000));
        copy.setJobSettings(other);
        QCOMPARE(uint32_t(src.jobSettings().wavRate()), 64000u);
        QVERIFY(HylDevice(HylDeviceType(5)) != src);
    }

    void displayNamesAndIds()
    {
        HylDevice d(1234, HylDeviceType(2), KvlNetHostInfo(), HylJobTagMap());
        QCOMPARE(d.friendlyName(), std::string("Hydrel LF #1234"));
        d.setAlias("buoy");
        QCOMPARE(d.friendlyName(), std::string("Hydrel LF #1234 (buoy)"));
        QCOMPARE(d.deviceId().alias(), std::string("buoy"));
        QCOMPARE(d.deviceId().hostDevNo(), uint16_t(0));
        // An id built directly from the record has no alias, while deviceId() adds it. The two
        // still compare equal, so the alias is not part of an id's identity.
        const HylDeviceId plain(d);
        QCOMPARE(plain.alias(), std::string());
        QVERIFY(plain == d.deviceId());

        // A Pellow channel: its record shows the alias, its id shows the array device's serial.
        auto qvr = std::make_shared<QvrDevice>(HylDeviceType(16));
        qvr->setSerial(300);
        auto pellow = std::make_shared<PellowDevice>(11, HylDeviceType(15), KvlNetHostInfo(), HylJobTagMap());
        pellow->setAlias("ch1");
        pellow->setQVRDev(qvr);
        QCOMPARE(pellow->friendlyName(), std::string("Pellow #11 (ch1)"));
        QCOMPARE(pellow->deviceId().friendlyName(), std::string("Pellow #11 (300)"));
        // Calling through the base class must give the same host number, so code that holds a
        // KvlDevice still learns which array the channel belongs to.
        QCOMPARE(static_cast<KvlDevice &>(*pellow).deviceId().hostDevNo(), uint16_t(300));
        pellow->setAlias("");
        // Without an alias the record's name falls back to the serial of the array device.
        QCOMPARE(pellow->friendlyName(), std::string("Pellow #11 (300)"));
    }

    // A channel starts with sensitivity 0 and not the -170 of the other devices. This must hold
    // for the long constructor as well, which is why it is tried separately.
    void pellowDefaults()
    {
        PellowDevice p;
        QCOMPARE(int(p.devType()), 15);
        QCOMPARE(p.sensitivity(), 0.0f);
        QCOMPARE(p.bandWidth(), 2000u);
        QCOMPARE(p.spectrumVRef(), -180.0f);
        QVERIFY(!p.QVR_KVL_Dev());
        PellowDevice q(5, HylDeviceType(15), KvlNetHostInfo(), HylJobTagMap());
        QCOMPARE(q.sensitivity(), 0.0f);
    }

    void arrayDeviceMembers()
    {
        auto qvr = std::make_shared<QvrDevice>(300, HylDeviceType(16), address(0x0A000005u), HylJobTagMap());
        std::vector<HylDeviceId> ids
            = {HylDeviceId(HylDeviceType(15), 11), HylDeviceId(HylDeviceType(15), 12)};
        // The array is passed to its own method as a shared pointer so that the members can link
        // back to it. Here the member records are created from plain ids.
        qvr->setDevList(&ids, qvr);
        QCOMPARE(qvr->devList()->size(), size_t(2));
        const HylDeviceId id = qvr->deviceId();
        QCOMPARE(id.alias(), std::string());
        QCOMPARE(id.hostDevNo(), uint16_t(0));
        QCOMPARE(id.cDevIdList().size(), size_t(2));
        QCOMPARE(id.cDevIdList()[1].serialNo(), uint16_t(12));
        // The ids passed in had no host number. The members get the array's serial 300 as theirs,
        // in the id list and in the records alike.
        for (const auto &m : id.cDevIdList())
            QCOMPARE(m.hostDevNo(), uint16_t(300));
        for (const auto &m : *qvr->devList())
            QCOMPARE(m->deviceId().hostDevNo(), uint16_t(300));

        // Members given as records: they take the array's network settings; the array takes the
        // first member's temperature and job.
        std::vector<std::shared_ptr<HylDevice>> records;
        for (uint16_t s : {21, 22, 23}) {
            // 0x0A0000F0 + 21 is 0x0A000105, which lies in another /24 net than the array's
            // 0x0A000005. The settings can therefore match later only if they were taken over.
            auto p = std::make_shared<PellowDevice>(s, HylDeviceType(15), address(0x0A0000F0u + s),
                                                    HylJobTagMap());
            p->setTemperature(float(s));
            records.push_back(p);
        }
        HylJobSettings firstJob;
        firstJob.setFftAccum(9);
        records[0]->setJobSettings(firstJob);
        records.push_back(std::make_shared<HylDevice>(HylDeviceType(5))); // not a channel: left out
        qvr->setDevList(&records, qvr);
        QCOMPARE(qvr->devList()->size(), size_t(3));
        // The records given are used themselves and not copied, so their settings change with the
        // list.
        QCOMPARE(qvr->devList()->at(0), records[0]);
        QCOMPARE(qvr->temperature(), 21.0f);
        QCOMPARE(qvr->jobSettings().fftAccum(), 9u);
        for (const auto &m : *qvr->devList()) {
            QVERIFY(m->netHostInfo() == qvr->netHostInfo());
            // Only the first record was given a job, so the 9 in the other two shows that the job
            // taken by the array is passed on to its members.
            QCOMPARE(m->jobSettings().fftAccum(), 9u);
            QCOMPARE(std::dynamic_pointer_cast<PellowDevice>(m)->QVRDev(), qvr);
        }

        // One job for the array reaches every member, sharing its tags.
        HylJobSettings job;
        job.setWavRate(SampRate(96000));
        qvr->setJobSettings(job);
        for (const auto &m : *qvr->devList()) {
            QCOMPARE(m->jobSettings().map().size(), qvr->jobSettings().map().size());
            QCOMPARE(m->jobSettings().map().at(WAVE_SAMPLE_RATE),
                     qvr->jobSettings().map().at(WAVE_SAMPLE_RATE));
        }
        // The records share no ownership cycle: releasing the array releases its members' link.
        std::weak_ptr<QvrDevice> gone = qvr;
        auto member = std::dynamic_pointer_cast<PellowDevice>(qvr->devList()->front());
        qvr.reset();
        QVERIFY(gone.expired());
        // A member can outlive its array. The link then reads as null and the host number goes
        // back to 0, so callers have to expect both.
        QVERIFY(!member->QVR_KVL_Dev());
        QCOMPARE(member->deviceId().hostDevNo(), uint16_t(0));
    }

    // Copying an array device leaves the source and its members as they were.
    void copyingAnArrayDeviceLeavesTheSourceAlone()
    {
        auto src = std::make_shared<QvrDevice>(300, HylDeviceType(16), address(0x0A000005u), HylJobTagMap());
        std::vector<HylDeviceId> ids
            = {HylDeviceId(HylDeviceType(15), 11), HylDeviceId(HylDeviceType(15), 12)};
        src->setDevList(&ids, src);
        const KvlNetHostInfo srcMemberNet = src->devList()->front()->netHostInfo();

        auto copy = std::make_shared<QvrDevice>(*src);
        copy->setNetHostInfo(address(0x0A000099u));
        QCOMPARE(copy->devList()->size(), size_t(2));
        // The copy makes member records of its own. With shared ones, the new address set above
        // could reach the source's members.
        QVERIFY(copy->devList()->front() != src->devList()->front());
        for (const auto &m : *src->devList()) {
            // The members of the source must still point to the source, since taking them over
            // into the copy would redirect this link.
            QCOMPARE(std::dynamic_pointer_cast<PellowDevice>(m)->QVRDev(), src);
            QVERIFY(m->netHostInfo() == srcMemberNet);
        }
        QCOMPARE(src->deviceId().cDevIdList()[0].hostDevNo(), uint16_t(300));
        QCOMPARE(copy->deviceId().cDevIdList()[1].serialNo(), uint16_t(12));
        QCOMPARE(copy->deviceId().cDevIdList()[1].hostDevNo(), uint16_t(300));

        QvrDevice assigned;
        assigned = *src;
        // Assignment also makes separate members, so a serial changed here does not show in the
        // source.
        assigned.devList()->front()->setSerial(99);
        QCOMPARE(src->devList()->front()->serial(), uint16_t(11));
        // Self-assignment must keep both members. An operator that cleared its own list before
        // copying would end up with none.
        assigned = assigned;
        QCOMPARE(assigned.devList()->size(), size_t(2));
    }
};

QTEST_GUILESS_MAIN(TestDeviceRecord)
#include "tst_devicerecord.moc"
