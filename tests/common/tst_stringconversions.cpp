/*
 * Checks the text and byte conversions: hex text to a 32-bit number, splitting text at a
 * delimiter, GUID text to its fields, and the length-prefixed form of a byte string. The hex and
 * split tests take their rows from the _data slot of the same name, which Qt Test runs first; the
 * others keep their input inline. Malformed GUID text is expected to yield zero fields, not an
 * error.
 */
#include <QtTest>

#include <cstring>
#include <vector>

#include "common/PrimitiveSerializer.h"
#include "common/StringConversions.h"

using Parts = std::vector<std::string>;
// Qt Test stores column values in a QVariant, so the vector type must be registered before a
// column of Parts can be added or fetched.
Q_DECLARE_METATYPE(Parts)

class TestStringConversions : public QObject
{
    Q_OBJECT
private slots:
    void hexText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("value");
        QTest::newRow("lower") << "1a" << quint32(26);
        QTest::newRow("prefix") << "0x1A" << quint32(26);
        QTest::newRow("leading spaces") << "   1A" << quint32(26);
        QTest::newRow("stops at non-hex") << "1aq7" << quint32(26);
        QTest::newRow("not hex") << "zz" << quint32(0);
        QTest::newRow("empty") << "" << quint32(0);
        // Beyond 32 bits saturates, although the platform's unsigned long is wider here.
        QTest::newRow("nine digits") << "123456789" << quint32(0xFFFFFFFF);
        // Nineteen hex digits overflow even a 64-bit parse, and the result must still be the
        // 32-bit maximum.
        QTest::newRow("beyond 64 bits") << "123456789abcdef0123" << quint32(0xFFFFFFFF);
        QTest::newRow("largest 32-bit") << "FFFFFFFF" << quint32(0xFFFFFFFF);
        // A minus sign wraps instead of saturating: 2^32 - 2 = 4294967294, which is 0xFFFFFFFE.
        QTest::newRow("negated modulo 2^32") << "-2" << quint32(0xFFFFFFFE);
    }
    void hexText()
    {
        QFETCH(QString, text);
        QFETCH(quint32, value);
        QCOMPARE(fromStringToHex(text.toStdString()), value);
    }

    void split_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<Parts>("parts");
        QTest::newRow("empty element") << "a,b,,c"
                                       << "," << Parts{"a", "b", "", "c"};
        QTest::newRow("no delimiter") << "abc"
                                      << "," << Parts{"abc"};
        QTest::newRow("empty text") << ""
                                    << "," << Parts{""};
        QTest::newRow("trailing delimiter") << "a,"
                                            << "," << Parts{"a", ""};
        QTest::newRow("only the first delimiter character cuts") << "a;b,c"
                                                                 << ",;" << Parts{"a;b", "c"};
    }
    void split()
    {
        QFETCH(QString, text);
        QFETCH(QString, delimiter);
        QFETCH(Parts, parts);
        // The leading :: is required because this slot has the same name and would hide the free
        // function.
        QCOMPARE(::split(text.toStdString(), delimiter.toStdString()), parts);
    }

    void guidInEitherCase()
    {
        const uint8_t data4[] = {0x8F, 0x24, 0xC2, 0x8D, 0x93, 0x6F, 0xDA, 0x47};
        for (const char *text :
             {"6FE69556-704A-47A0-8F24-C28D936FDA47", "6fe69556-704a-47a0-8f24-c28d936fda47"}) {
            const GUID g = fromStringToGUID(text);
            QCOMPARE(g.Data1, 0x6FE69556u);
            QCOMPARE(g.Data2, uint16_t(0x704A));
            QCOMPARE(g.Data3, uint16_t(0x47A0));
            QVERIFY(std::memcmp(g.Data4, data4, 8) == 0);
        }
    }

    void malformedGuidTextStaysInsideTheText()
    {
        const GUID shortText = fromStringToGUID("6FE69556-704A");
        QCOMPARE(shortText.Data1, 0x6FE69556u);
        QCOMPARE(shortText.Data2, uint16_t(0x704A));
        QCOMPARE(shortText.Data3, uint16_t(0));
        const GUID shortParts = fromStringToGUID("1-2-3-4-5");
        QCOMPARE(shortParts.Data4[0], uint8_t(4));
        // The fifth group starts at Data4[2] however short the fourth is; bytes without text stay
        // zero.
        QCOMPARE(shortParts.Data4[2], uint8_t(5));
        QCOMPARE(shortParts.Data4[7], uint8_t(0));
    }

    void byteStringForm()
    {
        const uint8_t text[] = "hello";
        // 8 bytes of length plus 5 characters make 13; the terminating zero is not counted.
        QCOMPARE(PrimitiveSerializer<unsigned char *>::serialize_size(text), 13u);

        std::vector<uint8_t> form(8 + 3 + 1, 0xEE);
        const uint64_t n = 3;
        std::memcpy(form.data(), &n, 8);
        std::memcpy(form.data() + 8, "abc", 3);
        uint8_t out[4] = {0, 0, 0, 0x55};
        uint8_t *dest = out;
        const uint8_t *next = PrimitiveSerializer<unsigned char *>::deserialize(form.data(), dest);
        // The returned pointer is where the next field would start: 8 + 3 = 11.
        QVERIFY(next == form.data() + 11);
        QVERIFY(std::memcmp(out, "abc", 3) == 0);
        // The untouched 0x55 shows that no terminator is written, so the caller has to know the
        // length.
        QCOMPARE(out[3], uint8_t(0x55));
    }
};

QTEST_GUILESS_MAIN(TestStringConversions)
#include "tst_stringconversions.moc"
