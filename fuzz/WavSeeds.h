/*
 * Fills an INFO record for an array or a single device, then runs it with a set-up and sample
 * blocks through the WAV writer to get a complete file. The name ties the steps together: it goes
 * into the INFO record and, with .wav added, finds the output again. The folder is named after the
 * process id and deleted once the bytes are in memory.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "hyiface/logfiles/KvlWavInfoData.h"
#include "hyiface/logfiles/KvlWavWriter.h"

// Seeds of the WAV targets: INFO records and whole log files as our own writer makes them.
inline std::unique_ptr<KvlWavInfoData> kvlSeedInfo(bool array, const std::string &name)
{
    std::unique_ptr<KvlWavInfoData> rec;
    if (array) {
        auto gtn = std::make_unique<KvlWavInfoDataGTN>(3);
        // Runs to 3 inclusive, so four entries are filled: entry 0 has a type of its own, and the
        // serial numbers go from 1000 to 1003.
        for (unsigned char ch = 0; ch <= 3; ++ch) {
            gtn->setDeviceType(ch ? HYL_DEV_HYDREL_HF : HylDeviceType(2), ch);
            gtn->setSerialNo(uint16_t(1000 + ch), ch);
            gtn->setSensitivity(short(-1650 - ch), ch);
            gtn->setHwRelease("1.2." + std::to_string(ch), ch);
        }
        rec = std::move(gtn);
    } else {
        auto hf = std::make_unique<KvlWavInfoDataHF>();
        hf->setDeviceType(HYL_DEV_HYDREL_HF, 0);
        hf->setSerialNo(1234, 0);
        hf->setSensitivity(-1700, 0);
        hf->setTemperature(215, 0);
        hf->setHumidity(450, 0);
        hf->setHwVersion("B", 0);
        hf->setHwRelease("3.1.4");
        hf->setMaxCount(8388607);
        rec = std::move(hf);
    }
    rec->setFilename(name);
    rec->setTime(1700000001);
    rec->setSeqNum(7);
    rec->setCreator("Tarn II");
    rec->setVoltsPk(3.3f);
    return rec;
}

// A whole file: INFO, set-up, then a few data records, written by KvlWavWriter and read back.
inline std::vector<uint8_t> kvlSeedWavFile(bool array, unsigned bits, bool bigEndian)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kvl-wav-seed-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string name
        = std::string(array ? "gtn" : "hf") + std::to_string(bits) + (bigEndian ? "be" : "le");
    const unsigned channels = array ? 3 : 1;
    {
        KvlWavWriter writer(60, dir.wstring());
        writer.setBigEndian(bigEndian);
        auto feed = [&writer](KvlWavEventData *rec, int time, uint64_t seq) {
            WavStreamEvent ev(rec, time, seq);
            for (int i = 0; i < 10 && !ev.isConsumed(); ++i)
                writer.dispatch(&ev);
        };
        auto info = kvlSeedInfo(array, name);
        feed(info.get(), int(info->timestamp()), info->seqNum());
        KvlWavSetupData setup;
        setup.setSampleRate(64000);
        setup.setBitDepth(uint8_t(bits));
        // The same byte order goes to the writer, the set-up and each data block, so that the
        // three agree.
        setup.setBigEndian(bigEndian);
        feed(&setup, 0, 0);
        // Room for 16 samples of each channel: 3 channels of 24 bits take 9 bytes a step, 144 in
        // all. This holds for bit depths of whole bytes.
        std::vector<uint8_t> samples(channels * bits / 8 * 16);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = uint8_t(i * 29 + 3);
        for (uint32_t block = 0; block < 3; ++block) {
            KvlWavDataChunk c;
            c.setNumChannels(uint8_t(channels));
            c.setBitDepth(uint8_t(bits));
            c.setBigEndian(bigEndian);
            c.setNumSamples(16);
            // Counted per channel, not per byte: the blocks start at 0, 16 and 32 and follow on
            // without a gap.
            c.setSampleNum(block * 16);
            c.setData(samples.data());
            feed(&c, 0, 0);
        }
        writer.setStopLogging(true);
        writer.finishFile();
    }
    std::ifstream in(dir / (name + ".wav"), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ec;
    fs::remove_all(dir, ec);
    return bytes;
}
