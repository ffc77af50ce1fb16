// The access keys: built-in defaults, and the optional override file.
#include <QTemporaryDir>
#include <QtTest>

#include "engine/Secrets.h"

using namespace vx5;

class TestSecrets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noFileGivesDefaults();
    void overrides_data();
    void overrides();
};

// A path that cannot exist must not make Load fail: each of the three keys comes back with its
// built-in value, and ConfigFilePath is checked only for ending in the VX5Update folder's INI
// file.
void TestSecrets::noFileGivesDefaults()
{
    const Secrets s = Secrets::Load(QStringLiteral("/nonexistent/VX5Update.ini"));
    QCOMPARE(s.gatewayPassword, QStringLiteral("gwa"));
    QCOMPARE(s.accessCode, QStringLiteral("417050815"));
    QCOMPARE(s.idCode, QStringLiteral("VX5M417"));
    QVERIFY(Secrets::ConfigFilePath().endsWith(QStringLiteral("VX5Update/VX5Update.ini")));
}

// Each row gives the file's bytes and the three values Load must return. A key the file does not
// name keeps its default. From the third row on, a value that fails Load's checks is dropped: an
// access code of nine characters with a letter, one of four digits, an eight-character ID code
// (seven-character ones pass), an empty password, and bytes that are no settings file at all.
void TestSecrets::overrides_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("accessCode");
    QTest::addColumn<QString>("idCode");
    QTest::newRow("all three") << QByteArray("[gateway]\npassword=abc\n[device]\naccessCode=123456789\nidCode=ABCDEFG\n")
                               << "abc" << "123456789" << "ABCDEFG";
    QTest::newRow("one key, others default") << QByteArray("[device]\nidCode=ZZZ1234\n") << "gwa" << "417050815"
                                             << "ZZZ1234";
    // A bad value would only lock the operator out: the default stays.
    QTest::newRow("access code not nine digits") << QByteArray("[device]\naccessCode=12345678X\n") << "gwa"
                                                 << "417050815" << "VX5M417";
    QTest::newRow("access code too short") << QByteArray("[device]\naccessCode=1234\n") << "gwa" << "417050815"
                                           << "VX5M417";
    QTest::newRow("ID code too long") << QByteArray("[device]\nidCode=VX5M4170\n") << "gwa" << "417050815"
                                      << "VX5M417";
    QTest::newRow("empty password") << QByteArray("[gateway]\npassword=\n") << "gwa" << "417050815" << "VX5M417";
    QTest::newRow("not a settings file") << QByteArray("\x01\x02garbage=\xff\n") << "gwa" << "417050815" << "VX5M417";
}

// Writes the row's bytes into a fresh temporary folder, loads them, compares all three values,
// then reopens the file to prove Load left its bytes unchanged.
void TestSecrets::overrides()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, password);
    QFETCH(QString, accessCode);
    QFETCH(QString, idCode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("VX5Update.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini);
    f.close();
    // A copy of the written bytes, kept for the closing comparison.
    const QByteArray before = ini;

    const Secrets s = Secrets::Load(path);
    QCOMPARE(s.gatewayPassword, password);
    QCOMPARE(s.accessCode, accessCode);
    QCOMPARE(s.idCode, idCode);

    // The file is only ever read.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

QTEST_GUILESS_MAIN(TestSecrets)
#include "tst_secrets.moc"
