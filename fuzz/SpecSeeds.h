/*
 * Feeds a real writer one header and then the spectrum records, and returns the finished file's
 * bytes as a string. The work happens in a temporary folder named after the process id, so
 * parallel processes stay apart, and the folder is removed before returning. A file that cannot be
 * opened gives an empty string.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "hyiface/logfiles/KvlSpecWriter.h"
#include "hyiface/logfiles/KvlSpectrumEventData.h"
#include "hyiface/logfiles/KvlSpectrumFileHeader.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"

// Seeds of the spectrum log targets: whole logs as our own spectrum writer makes them, with spectra of a
// device's 820 bins.
inline std::string kvlSeedSpectrumLog(unsigned bins, int lines, uint64_t startDt)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kvl-spec-seed-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::wstring name;
    {
        KvlSpecWriter writer(600, dir.wstring());
        KvlSpectrumFileHeader header;
        header.setStartDt(startDt);
        header.setDeviceId(HylDeviceId(HylDeviceType(5), 1234));
        header.setFirmware("v1.2.3, r");
        header.setDevModel("HF-1");
        header.setSampleRate(64000);
        header.setRefLevelVolts(-10);
        header.setPowerCalc(1);
        header.setAccums(4);
        header.setFname(L"seed");
        // An event that one dispatch leaves unconsumed is offered again, at most 10 times, so a
        // refused one cannot loop for ever.
        auto feed = [&writer](KvlSpectrumEventData *record) {
            SpecStreamEvent event(record);
            for (int guard = 0; !event.isConsumed() && guard < 10; ++guard)
                writer.dispatch(&event);
        };
        feed(&header);
        // Taken once the header has been dispatched, and kept outside the block because the writer
        // is gone when the file is read.
        name = writer.outputFileName();
        for (int i = 0; i < lines; ++i) {
            auto *bytes = new uint8_t[bins];
            for (unsigned b = 0; b < bins; ++b)
                bytes[b] = uint8_t(b * 7 + i);
            auto *key = new stKEY_CHUNK_V0{};
            key->timeStamp = int32_t(startDt + 1 + i);
            HylStreamDataPayload payload(std::make_shared<HylEventKeyChunkV0>(key),
                                         std::make_shared<HylStreamDataChunkV0>(
                                             uint32_t(i * 512), 1, 1, uint16_t(bins), bytes, false));
            std::unique_ptr<KvlSpectrumFileData> record(KvlSpectrumFileData::fromStreamData(payload));
            record->setTemperature(21.5f);
            record->setHumidity(40.25f);
            record->setSeqNum(uint64_t(100 + i));
            feed(record.get());
        }
        writer.finishFile();
    }
    std::ifstream in(dir / name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ec;
    fs::remove_all(dir, ec);
    return text;
}
