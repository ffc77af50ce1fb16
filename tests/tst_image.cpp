// The embedded image: its CRC over the programmed ranges, its pages and the
// sizes the tool accepts.
#include <QtTest>

#include "support/TestImage.h"
#include "update/Crc16.h"
#include "update/FirmwareImage.h"

using namespace vx5;

namespace {
int offsetOf(quint32 address)
{
    return static_cast<int>(address - flash::kStart);
}
} // namespace

class TestImage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The first value is the CRC-16/X.25 standard check value for "123456789". With an initial
    // value and final XOR of 0xFFFF, empty input gives 0x0000, the same as an image constructed
    // with no data.
    void checkValues()
    {
        const QByteArray digits("123456789");
        QCOMPARE(Crc16X25(reinterpret_cast<const std::uint8_t*>(digits.constData()), 9), quint16(0x906E));
        QCOMPARE(Crc16X25(nullptr, 0), quint16(0x0000));
        QCOMPARE(FirmwareImage().ImageCrc(), quint16(0x0000));
    }

    // The CRC takes in 0x4000–0xDFFF and 0x10000–0x23FFF but skips the window 0xE000–0xFFFF. Rows
    // sit on each boundary so that an off-by-one at any edge fails.
    void crcCoversProgrammedRangesOnly_data()
    {
        QTest::addColumn<quint32>("address");
        QTest::addColumn<bool>("changes");
        QTest::newRow("first byte 0x4000") << quint32(0x4000) << true;
        QTest::newRow("last of range 1 0xDFFF") << quint32(0xDFFF) << true;
        QTest::newRow("kept window start 0xE000") << quint32(0xE000) << false;
        QTest::newRow("kept window 0xF123") << quint32(0xF123) << false;
        QTest::newRow("kept window end 0xFFFF") << quint32(0xFFFF) << false;
        QTest::newRow("range 2 start 0x10000") << quint32(0x10000) << true;
        QTest::newRow("last byte 0x23FFF") << quint32(0x23FFF) << true;
    }
    void crcCoversProgrammedRangesOnly()
    {
        QFETCH(quint32, address);
        QFETCH(bool, changes);
        QByteArray data = test::MakeTestImage();
        const FirmwareImage before(data);
        // Checks the CRC against the test support's own computation over the same ranges before
        // any byte is touched.
        QCOMPARE(before.ImageCrc(), test::RangesCrc(data));
        // XOR with 0x5A flips four bits inside one byte. A CRC-16 catches every error burst that
        // short, so a covered byte always changes the CRC, and an unchanged CRC can only mean the
        // byte is skipped.
        data[offsetOf(address)] = static_cast<char>(data[offsetOf(address)] ^ 0x5A);
        const FirmwareImage after(data);
        QCOMPARE(after.ImageCrc() != before.ImageCrc(), changes);
    }

    // Pages are 256 bytes each. Page 0x40 starts at 0x40 × 256 = 0x4000, and page 0x23F covers
    // 0x23F00–0x23FFF, the last bytes of range 2.
    void pagesMapToFlashAddresses_data()
    {
        QTest::addColumn<quint32>("page");
        QTest::newRow("first 0x40") << quint32(0x40);
        QTest::newRow("last of range 1 0xDF") << quint32(0xDF);
        QTest::newRow("range 2 0x100") << quint32(0x100);
        QTest::newRow("last 0x23F") << quint32(0x23F);
    }
    void pagesMapToFlashAddresses()
    {
        QFETCH(quint32, page);
        const QByteArray data = test::MakeTestImage();
        FirmwareImage image(data);
        const auto& bytes = image.ReadPage(page);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(bytes.data()), 256), data.mid(offsetOf(page * 256), 256));
        // The returned reference is the image's own PageBuffer member, not a separate copy.
        QCOMPARE(&bytes, &image.PageBuffer);
    }

    void pageOutsideImageReadsErased()
    {
        FirmwareImage image(test::MakeTestImage());
        // These pages sit just below the first programmed page, just past the last one, and far
        // beyond both; each must read as erased 0xFF.
        for (quint32 page : {0x3Fu, 0x240u, 0xFFFFu}) {
            const auto& bytes = image.ReadPage(page);
            QVERIFY(std::all_of(bytes.begin(), bytes.end(), [](quint8 b) { return b == 0xFF; }));
        }
    }

    // The texts are read where the R/W's firmware reads them: nine characters at
    // 0x4000 and 0x400A, cut at a NUL, whatever follows.
    void texts_data()
    {
        QTest::addColumn<QByteArray>("head"); // the image's first bytes
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("model");
        QTest::newRow("the tool's layout") << QByteArray("1050*****\0M417     \0", 20) << 131072 << "1050*****"
                                           << "M417     ";
        QTest::newRow("cut at a NUL") << QByteArray("1.2\0zzzzzzM417\0zzzzz", 20) << 131072 << "1.2" << "M417";
        // With no NUL, the version takes bytes 0–8 ("ABCDEFGHI") and the model bytes 10–18
        // ("KLMNOPQRS"). Byte 9 ('J') belongs to neither.
        QTest::newRow("no NUL: nine characters") << QByteArray("ABCDEFGHIJKLMNOPQRSTU", 21) << 131072 << "ABCDEFGHI"
                                                 << "KLMNOPQRS";
        QTest::newRow("empty texts") << QByteArray(20, '\0') << 131072 << "" << "";
        // A 14-byte image holds only bytes 10–13 of the model's nine, so the model reads empty
        // rather than partial.
        QTest::newRow("too short for the model") << QByteArray("1050*****\0M417", 14) << 14 << "1050*****" << "";
        QTest::newRow("no image") << QByteArray() << 0 << "" << "";
    }
    void texts()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, size);
        QFETCH(QString, version);
        QFETCH(QString, model);
        // Cuts the test image to the row's size, then overwrites its first bytes with the row's
        // head. For the "no image" row both are empty.
        QByteArray data = test::MakeTestImage().left(size);
        data.replace(0, head.size(), head);
        const FirmwareImage image(data);
        QCOMPARE(image.VersionText(), version);
        QCOMPARE(image.ModelText(), model);
    }

    // Only an empty image and exactly 131072 bytes pass the check, and the empty one passes
    // without being present.
    void sizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("present");
        QTest::newRow("empty") << 0 << true << false;
        QTest::newRow("exact") << 131072 << true << true;
        QTest::newRow("one short") << 131071 << false << false;
        QTest::newRow("one over") << 131073 << false << false;
        QTest::newRow("one byte") << 1 << false << false;
    }
    void sizes()
    {
        QFETCH(int, size);
        QFETCH(bool, accepted);
        QFETCH(bool, present);
        const QString message = FirmwareImage::CheckSize(size);
        QCOMPARE(message.isEmpty(), accepted);
        // A rejection message must name the size it refused.
        if (!accepted)
            QVERIFY(message.contains(QString::number(size)));
        // A wrong size is never offered for writing, even if the check was skipped.
        FirmwareImage image(QByteArray(size, '\x11'));
        QCOMPARE(image.ImagePresent(), present);
    }
};

QTEST_GUILESS_MAIN(TestImage)
#include "tst_image.moc"
