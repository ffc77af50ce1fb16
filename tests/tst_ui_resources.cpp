// The embedded resources: firmware image size and layout landmarks, the two WAVE
// files' headers and sizes, and the start-up check.
#include <QtEndian>
#include <QtTest>

#include "ui/Resources.h"

using namespace vx5;

class TestUiResources : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startCheckPasses();
    void imageLayout_data();
    void imageLayout();
    void imageTable();
    void wave_data();
    void wave();
};

void TestUiResources::startCheckPasses()
{
    QCOMPARE(CheckResources(), QString());
    QCOMPARE(LoadResource(QStringLiteral(":/HEXDATA/NoSuch")), QByteArray());
}

// Each row: a range of image offsets and what it must hold.
void TestUiResources::imageLayout_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QByteArray>("bytes"); // exact bytes at from; empty: see fill
    QTest::addColumn<int>("to");           // inclusive end of a filled range
    QTest::addColumn<int>("fill");         // -1: none
    QTest::newRow("version text") << 0x0000 << QByteArray("1050*****\0", 10) << 0 << -1;
    QTest::newRow("model text") << 0x000A << QByteArray("M417     \0", 10) << 0 << -1;
    QTest::newRow("0xFF after first program") << 0x762F << QByteArray() << 0x7EFF << 0xFF;
    QTest::newRow("0xFF before kept window") << 0x8000 << QByteArray() << 0x9FFF << 0xFF;
    QTest::newRow("kept window zero") << 0xA000 << QByteArray() << 0xBFFF << 0x00;
    QTest::newRow("0xFF after second program") << 0x14D8F << QByteArray() << 0x1FFFD << 0xFF;
    QTest::newRow("last two bytes") << 0x1FFFE << QByteArray("\x56\x13", 2) << 0 << -1;
}

void TestUiResources::imageLayout()
{
    QFETCH(int, from);
    QFETCH(QByteArray, bytes);
    QFETCH(int, to);
    QFETCH(int, fill);

    const QByteArray img = LoadResource(kImageResource);
    QCOMPARE(img.size(), 131072);
    if (!bytes.isEmpty()) {
        QCOMPARE(img.mid(from, bytes.size()), bytes);
    } else {
        const QByteArray expected(to - from + 1, char(fill));
        QCOMPARE(img.mid(from, to - from + 1), expected);
    }
    // The programmed data really ends where the layout says.
    QVERIFY(quint8(img[0x762E]) != 0xFF);
    QVERIFY(quint8(img[0x14D8E]) != 0xFF);
}

void TestUiResources::imageTable()
{
    const QByteArray img = LoadResource(kImageResource);
    QSet<quint32> distinct;
    for (int i = 0; i < 64; ++i)
        distinct.insert(qFromLittleEndian<quint32>(img.constData() + 0x7F00 + 4 * i));
    QCOMPARE(distinct.size(), 64);
    // Program data is not a fill.
    QVERIFY(img.mid(0x0014, 256).count(img[0x0014]) < 32);
    QVERIFY(img.mid(0xC000, 256).count(img[0xC000]) < 32);
}

void TestUiResources::wave_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("rate");
    QTest::newRow("ring") << kRingResource << 29356 << 22050;
    QTest::newRow("alarm") << kAlarmResource << 6412 << 11025;
}

void TestUiResources::wave()
{
    QFETCH(QString, path);
    QFETCH(int, size);
    QFETCH(int, rate);

    const QByteArray w = LoadResource(path);
    QCOMPARE(w.size(), size);
    const char* d = w.constData();
    QCOMPARE(w.left(4), QByteArray("RIFF"));
    QCOMPARE(qFromLittleEndian<quint32>(d + 4), quint32(size - 8));
    QCOMPARE(w.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(qFromLittleEndian<quint32>(d + 16), 16u);
    QCOMPARE(qFromLittleEndian<quint16>(d + 20), quint16(1)); // PCM
    QCOMPARE(qFromLittleEndian<quint16>(d + 22), quint16(1)); // mono
    QCOMPARE(qFromLittleEndian<quint32>(d + 24), quint32(rate));
    QCOMPARE(qFromLittleEndian<quint32>(d + 28), quint32(rate)); // bytes per second
    QCOMPARE(qFromLittleEndian<quint16>(d + 32), quint16(1));
    QCOMPARE(qFromLittleEndian<quint16>(d + 34), quint16(8));
    QCOMPARE(w.mid(36, 4), QByteArray("data"));
    QCOMPARE(qFromLittleEndian<quint32>(d + 40), quint32(size - 44));
    // Not silence: an 8-bit sample at rest is 128.
    QVERIFY(w.mid(44).count(char(128)) < (size - 44) / 2);
}

QTEST_MAIN(TestUiResources)
#include "tst_ui_resources.moc"
