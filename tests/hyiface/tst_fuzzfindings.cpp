#include <QtTest>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "hyiface/logfiles/KvlSpectrumFileHeader.h"

// Inputs the fuzz targets found to misbehave, kept as files under fuzz/regressions/<target>/ (the fuzz
// runs replay them too); each case here checks the sound behaviour on that input.
namespace fs = std::filesystem;

namespace {

std::string regressionFile(const char *target, const char *name)
{
    std::ifstream in(fs::path(KVL_SOURCE_DIR) / "fuzz" / "regressions" / target / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

class TestFuzzFindings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    std::wstring write(const std::string &text)
    {
        const fs::path file = fs::path(m_tmp.path().toStdString()) / "log.txt";
        std::ofstream(file, std::ios::binary) << text;
        return file.wstring();
    }

private slots:
    // A spectrum log whose overlap reads 5001.8 %: the points between FFTs were computed from a negative
    // float converted to uint32 (undefined). An overlap above 100 % now reads as 100 %.
    void spectrumLogOverlapAbove100Percent()
    {
        const std::string text = regressionFile("fuzz_speclog", "overlap-above-100-percent");
        QVERIFY(text.find("Overlap [%] \t5001.8") != std::string::npos);
        KvlSpectrumFileHeader header;
        header.deserialise(write(text));
        QCOMPARE(header.numPtsBtw(), 0u);
    }

    void spectrumLogOverlapSetsPointsBetween_data()
    {
        QTest::addColumn<QString>("overlap");
        QTest::addColumn<uint>("pointsBetween");
        QTest::newRow("50 %") << "50.000000" << 512u;
        QTest::newRow("25 %") << "25" << 768u;
        QTest::newRow("100 %") << "100" << 0u;
        QTest::newRow("150 %") << "150" << 0u;
        QTest::newRow("huge") << "1e30" << 0u;
    }
    void spectrumLogOverlapSetsPointsBetween()
    {
        QFETCH(QString, overlap);
        QFETCH(uint, pointsBetween);
        const std::string text = "File Details:\n"
                                 "       Start Date \t2024-03-05\n"
                                 "       Start Time \t23:59:59\n"
                                 "Sample Rate [S/s] \t64000\n"
                                 "         FFT Size \t1024\n"
                                 "      Overlap [%] \t"
                                 + overlap.toStdString()
                                 + "\n"
                                   "\nData:\nTime\tComment\n";
        KvlSpectrumFileHeader header;
        QVERIFY(header.deserialise(write(text)) > 0);
        QCOMPARE(header.numPtsBtw(), pointsBetween);
    }
};

QTEST_GUILESS_MAIN(TestFuzzFindings)
#include "tst_fuzzfindings.moc"
