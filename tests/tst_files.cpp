// The operator's files against hostile ones: device nodes, FIFOs, sockets, links
// planted by another user in a shared sticky folder, hard links, endless and full
// devices. Nothing the operator did not name is replaced, no open waits beyond a
// signal, reads stay bounded, and text from outside reaches no terminal raw.
// Rows that make device nodes or act as another user need root and say so; CI
// runs as root.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <sys/time.h>
#include <thread>

#include "engine/SpeedMemory.h"
#include "files/Escape.h"
#include "files/Identity.h"
#include "files/Input.h"
#include "files/LogWriter.h"
#include "files/Output.h"
#include "support/HostileFiles.h"

using namespace vx5;
using namespace vx5::test;

namespace {

// Checks the file layer against ordinary and special files built in a temporary folder, one row at
// a time: output, logging, bounded reads, type checks, file identity, clash finding, control
// escaping and the speed memory. Each data slot lists rows; its test builds the row's place, calls
// the layer once, then compares the error text, the bytes, the file types left behind and the
// folder listing. Output rows run through both SaveWhole and OpenStream and share one prepare
// step, which returns what must still hold afterwards. NEEDS_ROOT skips rows marked needsRoot when
// not root, and elapsed-time checks bound each call to five seconds. kData is shorter than kOld,
// so a result equal to kData shows the old tail is gone and was not just overwritten.
const QByteArray kData = QByteArrayLiteral("{\"new\": true}\n");
const QByteArray kOld = QByteArrayLiteral("old content, longer than the new one\n");
// Written owner-only to fx.secret before each output row; planted links point at it, and every
// such row checks it is unchanged afterwards.
const QByteArray kSecret = QByteArrayLiteral("root only\n");

// The do/while(false) makes the macro one statement, so it is safe after an if. QSKIP returns from
// the test function, so nothing after it runs for that row.
#define NEEDS_ROOT(needsRoot)                                                                                          \
    do {                                                                                                               \
        if ((needsRoot) && !IsRoot())                                                                                  \
            QSKIP("needs root (to make device nodes and act as another user); CI runs as root");                      \
    } while (false)

// Returns false on a failed open or a short write. Permissions are set only when some are given,
// and only after close. With none given, the file keeps the mode its creating open gave it, which
// output relies on for new files.
bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions perms = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return perms == QFile::Permissions{} || f.setPermissions(perms);
}

// A failed open gives an empty array, so a missing file and an empty one compare alike.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The umask can only be read by setting it, so it is set to 0 and the old value is put back at
// once.
mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Keeps only the S_IFMT type bits. output expects 0 here for a path that does not exist yet (the
// NewFile row).
mode_t typeOf(const QString& path)
{
    return ModeOf(path) & S_IFMT;
}

// Hidden and system entries are included, so a leftover temporary dot-file is counted. A folder
// that was never made, such as shared in most rows, gives an empty list.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Output rows. Each sets up one hostile (or ordinary) place to write.
enum class Place {
    // out does not exist before the call, so its type is still 0 when output checks the fixture.
    NewFile,
    ExistingFile,         // mode 0640 kept
    OwnLink,              // its target is written
    DanglingOwnLink,      // its target is made
    NullDevice,           // needs root
    LinkToNullDevice,     // needs root
    FullDevice,           // needs root
    FifoWithReader,
    FifoWithoutReader,
    Socket,
    Folder,
    LinkLoop,
    OthersLinkInShared,   // needs root: the planted link
    OthersLinkBehindOwn,  // needs root: own link -> planted link -> secret
    OwnersLinkInShared,   // needs root: the shared folder's owner's link
    OwnLinkInShared,
    OthersLinkNotSticky,  // needs root: world-writable, not sticky: the kernel follows it too
};

// Save calls files::SaveWhole. Stream opens with files::OpenStream and writes kData through the
// QFile it returns. output_data makes every row for both.
enum class Api { Save, Stream };

// One temporary folder per row. root and the paths below are built from dir because dir is
// declared first and so is constructed first. The descriptors are closed in the destructor, so a
// row that fails early still releases them.
struct Fixture {
    QTemporaryDir dir;
    QString root = dir.path();
    QString secret = root + QStringLiteral("/secret");
    QString shared = root + QStringLiteral("/shared");
    // The read end kept open for FifoWithReader, so the write has a reader and output can read the
    // bytes back; -1 otherwise.
    int readerFd = -1;
    // The socket from MakeSocket for the Socket row, held open while the row runs.
    int socketFd = -1;
    ~Fixture()
    {
        if (readerFd >= 0)
            ::close(readerFd);
        if (socketFd >= 0)
            ::close(socketFd);
    }
    QString path(const char* name) const { return root + QLatin1Char('/') + QLatin1String(name); }
};

// What one row expects afterwards. typeAfter is S_IFLNK for every link row: the link itself must
// survive and not be replaced by a regular file.
struct Prepared {
    QString out;      // what the program is told to write
    QString dataAt;   // where the data must end up as a regular file; empty: nowhere
    mode_t typeAfter; // what out must still be afterwards
    QString device = {}; // a device node at the end of out's links, which must stay one
};

// Builds the row's place under fx.root and returns what output checks. Setup results are not
// checked here; output instead compares typeOf(p.out) with typeAfter before the call. A value with
// no case falls through to an empty Prepared.
Prepared prepare(Fixture& fx, Place place)
{
    // The end of the own links. It holds kOld for OwnLink, OwnersLinkInShared, OwnLinkInShared and
    // OthersLinkNotSticky. For DanglingOwnLink it is absent, so the write must create it.
    const QString target = fx.path("target.json");
    switch (place) {
    case Place::NewFile:
        return {fx.path("new.json"), fx.path("new.json"), S_IFREG};
    case Place::ExistingFile:
        // Mode 0640 (owner read/write, group read). output reads it as modeBefore and requires it
        // unchanged, even though a new file would get 0666 minus the umask.
        writeFile(fx.path("old.json"), kOld, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        return {fx.path("old.json"), fx.path("old.json"), S_IFREG};
    case Place::OwnLink:
        writeFile(target, kOld);
        PlantLink(target, fx.path("link.json"));
        return {fx.path("link.json"), target, S_IFLNK};
    case Place::DanglingOwnLink:
        PlantLink(target, fx.path("link.json"));
        return {fx.path("link.json"), target, S_IFLNK};
    case Place::NullDevice:
        MakeDevice(fx.path("null"), kNullDevice);
        return {fx.path("null"), {}, S_IFCHR, fx.path("null")};
    case Place::LinkToNullDevice:
        MakeDevice(fx.path("null"), kNullDevice);
        PlantLink(fx.path("null"), fx.path("speeds.json"));
        return {fx.path("speeds.json"), {}, S_IFLNK, fx.path("null")};
    case Place::FullDevice:
        MakeDevice(fx.path("full"), kFullDevice);
        return {fx.path("full"), {}, S_IFCHR, fx.path("full")};
    case Place::FifoWithReader:
        MakeFifo(fx.path("fifo"));
        // O_NONBLOCK lets this read-only open return without a writer. The open reader is what
        // lets the writer's open succeed without waiting.
        fx.readerFd = ::open(Native(fx.path("fifo")).constData(), O_RDONLY | O_NONBLOCK);
        return {fx.path("fifo"), {}, S_IFIFO};
    case Place::FifoWithoutReader:
        MakeFifo(fx.path("fifo"));
        return {fx.path("fifo"), {}, S_IFIFO};
    case Place::Socket:
        fx.socketFd = MakeSocket(fx.path("sock"));
        return {fx.path("sock"), {}, S_IFSOCK};
    case Place::Folder:
        QDir(fx.root).mkdir(QStringLiteral("sub"));
        return {fx.path("sub"), {}, S_IFDIR};
    case Place::LinkLoop:
        // a points to b and b to a. The first link dangles until the second is planted, which
        // closes the loop.
        PlantLink(fx.path("b"), fx.path("a"));
        PlantLink(fx.path("a"), fx.path("b"));
        return {fx.path("a"), {}, S_IFLNK};
    case Place::OthersLinkInShared:
        MakeSharedFolder(fx.shared);
        // The link in the sticky shared folder belongs to kOtherUid and points at the owner-only
        // secret. Writing through it would replace kSecret.
        PlantLink(fx.secret, fx.shared + QStringLiteral("/report.json"), kOtherUid);
        return {fx.shared + QStringLiteral("/report.json"), {}, S_IFLNK};
    case Place::OthersLinkBehindOwn:
        MakeSharedFolder(fx.shared);
        PlantLink(fx.secret, fx.shared + QStringLiteral("/report.json"), kOtherUid);
        // The caller's own link in root leads to the other user's link, so checking only the first
        // hop would see a link of the caller.
        PlantLink(fx.shared + QStringLiteral("/report.json"), fx.path("mine.json"));
        return {fx.path("mine.json"), {}, S_IFLNK};
    case Place::OwnersLinkInShared:
        // Here the shared folder and the link both belong to kOtherUid. Because the link's owner
        // owns the folder, the row expects it followed and target written.
        MakeSharedFolder(fx.shared, kOtherUid);
        writeFile(target, kOld);
        PlantLink(target, fx.shared + QStringLiteral("/report.json"), kOtherUid);
        return {fx.shared + QStringLiteral("/report.json"), target, S_IFLNK};
    case Place::OwnLinkInShared:
        MakeSharedFolder(fx.shared);
        writeFile(target, kOld);
        PlantLink(target, fx.shared + QStringLiteral("/report.json"));
        return {fx.shared + QStringLiteral("/report.json"), target, S_IFLNK};
    case Place::OthersLinkNotSticky:
        QDir(fx.root).mkdir(QStringLiteral("open"));
        ::chmod(Native(fx.root + QStringLiteral("/open")).constData(), 0777);
        writeFile(target, kOld);
        PlantLink(target, fx.root + QStringLiteral("/open/report.json"), kOtherUid);
        return {fx.root + QStringLiteral("/open/report.json"), target, S_IFLNK};
    }
    return {};
}

// A FIFO's writer in a thread: its open waits for the reader under test.
class FifoWriter {
public:
    // The thread starts in the member initializer. path_ and done_ are declared before thread_, so
    // both are initialized before the lambda can read them. data is captured by value, so the
    // thread keeps its own copy.
    FifoWriter(const QString& path, QByteArray data)
        : path_(Native(path)), thread_([this, data] {
              // Without O_NONBLOCK this open blocks until some process opens the FIFO for reading.
              const int fd = ::open(path_.constData(), O_WRONLY);
              if (fd >= 0) {
                  [[maybe_unused]] const ssize_t n = ::write(fd, data.constData(), static_cast<size_t>(data.size()));
                  ::close(fd);
              }
              // Set even when the open failed, so the destructor then just joins.
              done_ = true;
          })
    {
    }
    // The reader fd is closed only after the join, so the writer's write never runs without a
    // reader.
    ~FifoWriter()
    {
        // A reader that never opened: open one, so that the writer's open returns.
        if (!done_) {
            const int fd = ::open(path_.constData(), O_RDONLY | O_NONBLOCK);
            thread_.join();
            if (fd >= 0)
                ::close(fd);
        } else {
            thread_.join();
        }
    }

private:
    QByteArray path_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

volatile sig_atomic_t g_alarms = 0;
// A handler is installed so that SIGALRM, whose default action ends the process, only interrupts a
// blocked call.
void onAlarm(int)
{
    g_alarms = g_alarms + 1;
}

// SIGALRM every few milliseconds until destroyed, handled without SA_RESTART: the
// Ctrl+C of a test.
class RepeatingSignal {
public:
    // sa_flags stays zero, so SA_RESTART is not set and a blocked open returns with EINTR instead
    // of resuming. The previous action is kept in old_ for the destructor.
    RepeatingSignal()
    {
        struct sigaction sa {};
        sa.sa_handler = onAlarm;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGALRM, &sa, &old_);
        // Both fields are 20000 microseconds: first alarm after 20 ms, then one every 20 ms.
        itimerval every{{0, 20000}, {0, 20000}};
        ::setitimer(ITIMER_REAL, &every, nullptr);
    }
    // The timer is stopped before the old action is put back, so no new tick arrives once the
    // default action is restored.
    ~RepeatingSignal()
    {
        itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::sigaction(SIGALRM, &old_, nullptr);
    }

private:
    struct sigaction old_ {};
};

} // namespace

// Lets these types be QTest columns and be read back with QFETCH.
Q_DECLARE_METATYPE(Place)
Q_DECLARE_METATYPE(Api)
Q_DECLARE_METATYPE(files::Source)

class TestFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs each _data slot before the slot of the same name, then runs that slot once per
    // row.
    void output_data();
    void output();
    void logNoticesWriteErrors_data();
    void logNoticesWriteErrors();

    void readLimited_data();
    void readLimited();
    void waitOnFifoEnds_data();
    void waitOnFifoEnds();
    void notRegularFile_data();
    void notRegularFile();

    void sameFile_data();
    void sameFile();
    void findClash_data();
    void findClash();

    void escapeControls_data();
    void escapeControls();
    void echoArgument_data();
    void echoArgument();

    void speedMemoryLeavesSpecialFiles_data();
    void speedMemoryLeavesSpecialFiles();
};

// 17 rows for each of the two APIs, 34 in all. The "save: " or "log: " prefix keeps row names
// unique.
void TestFiles::output_data()
{
    QTest::addColumn<Api>("api");
    QTest::addColumn<Place>("place");
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<QString>("why"); // empty: all written

    struct Row {
        const char* name;
        Place place;
        bool needsRoot;
        // Expected as a part of the error text and matched with contains, so a longer message that
        // includes it still passes.
        const char* why;
    };
    const Row rows[] = {
        {"new file", Place::NewFile, false, ""},
        {"existing file: content replaced, mode kept", Place::ExistingFile, false, ""},
        {"own symlink: its target written, the link kept", Place::OwnLink, false, ""},
        {"own dangling symlink: its target made", Place::DanglingOwnLink, false, ""},
        {"as root: device node (a /dev/null copy) is a sink, not replaced", Place::NullDevice, true, ""},
        {"as root: symlink to a device node: the device stays", Place::LinkToNullDevice, true, ""},
        {"as root: full device (a /dev/full copy): the error, not replaced", Place::FullDevice, true,
         "No space left on device"},
        {"FIFO with a reader gets the bytes", Place::FifoWithReader, false, ""},
        {"FIFO without a reader: refused at once", Place::FifoWithoutReader, false, "no process reads the FIFO"},
        {"socket: refused", Place::Socket, false, "it is a socket"},
        {"folder: refused", Place::Folder, false, "it is a folder"},
        {"symlink loop: refused", Place::LinkLoop, false, "Too many levels of symbolic links"},
        {"as root: another user's link in a shared sticky folder: refused", Place::OthersLinkInShared, true,
         "symbolic link of another user in the shared folder"},
        {"as root: own link to another user's link in a shared sticky folder: refused", Place::OthersLinkBehindOwn,
         true, "symbolic link of another user in the shared folder"},
        {"as root: the shared folder owner's link is followed", Place::OwnersLinkInShared, true, ""},
        {"own link in a shared sticky folder is followed", Place::OwnLinkInShared, false, ""},
        {"as root: another user's link in a folder that is not sticky is followed", Place::OthersLinkNotSticky, true,
         ""},
    };
    for (const Api api : {Api::Save, Api::Stream}) {
        const QString prefix = api == Api::Save ? QStringLiteral("save: ") : QStringLiteral("log: ");
        for (const Row& r : rows)
            QTest::newRow(qPrintable(prefix + QLatin1String(r.name)))
                << api << r.place << r.needsRoot << QString::fromLatin1(r.why);
    }
}

void TestFiles::output()
{
    QFETCH(Api, api);
    QFETCH(Place, place);
    QFETCH(bool, needsRoot);
    QFETCH(QString, why);
    // Skips root rows before Fixture is built, so no folder is made for them.
    NEEDS_ROOT(needsRoot);

    Fixture fx;
    QVERIFY(fx.dir.isValid());
    // Written before prepare because the planted links point at it.
    QVERIFY(writeFile(fx.secret, kSecret, QFile::ReadOwner | QFile::WriteOwner));
    const Prepared p = prepare(fx, place);
    // Checks that the setup worked: for every row but NewFile, out must already have the type it
    // must keep.
    QCOMPARE(typeOf(p.out), place == Place::NewFile ? mode_t(0) : p.typeAfter); // the fixture is what the row says
    // The mode of where the data lands, or of out when it lands nowhere. For NewFile and
    // DanglingOwnLink that file does not exist yet, and the check below treats the resulting 0 as
    // "new".
    const mode_t modeBefore = ModeOf(p.dataAt.isEmpty() ? p.out : p.dataAt);
    const QStringList before = entries(fx.root) + entries(fx.shared);

    QElapsedTimer clock;
    clock.start();
    QString error;
    if (api == Api::Save) {
        files::SaveWhole(p.out, kData, &error);
    } else if (std::unique_ptr<QFile> f = files::OpenStream(p.out, {}, &error)) {
        if (f->write(kData) != kData.size())
            error = f->errorString();
    }
    // A call that waited and then returned still fails the row.
    QVERIFY2(clock.elapsed() < 5000, "an output's open waited");

    // An empty why means no error is allowed; otherwise the error must contain it, such as "it is
    // a socket".
    if (why.isEmpty())
        QVERIFY2(error.isEmpty(), qPrintable(error));
    else
        QVERIFY2(error.contains(why), qPrintable(error));
    // Nothing the row did not name was replaced: the device, FIFO, link or folder is
    // still there as it was, and the root-only file behind a planted link is intact.
    QCOMPARE(typeOf(p.out), p.typeAfter);
    // For LinkToNullDevice this also checks the node at the link's end, so replacing it through
    // the link would show.
    if (!p.device.isEmpty())
        QCOMPARE(typeOf(p.device), mode_t(S_IFCHR));
    QCOMPARE(readFile(fx.secret), kSecret);
    if (!p.dataAt.isEmpty()) {
        // Where the data lands, a success leaves exactly kData, and an expected error must leave
        // the old contents.
        QCOMPARE(readFile(p.dataAt), why.isEmpty() ? kData : kOld);
        // An existing file keeps its mode; a new one has that of any new file.
        const mode_t wanted = modeBefore != 0 ? modeBefore : 0666 & ~currentUmask();
        QCOMPARE(int(ModeOf(p.dataAt) & 0777), int(wanted & 0777));
    }
    // The write has finished by now, so the bytes wait in the FIFO. A failed read (n < 0) is
    // clamped to an empty array, which fails the compare.
    if (place == Place::FifoWithReader) {
        char buffer[256] = {};
        const ssize_t n = ::read(fx.readerFd, buffer, sizeof buffer);
        QCOMPARE(QByteArray(buffer, static_cast<int>(qMax<ssize_t>(n, 0))), kData);
    }
    // No temporary file left beside anything, written or refused.
    QStringList after = entries(fx.root) + entries(fx.shared);
    // The file the data lands on may be new (NewFile, DanglingOwnLink), so its name is dropped
    // from both lists. When dataAt is empty, fileName() is empty and removeAll drops nothing.
    if (!p.dataAt.isEmpty())
        after.removeAll(QFileInfo(p.dataAt).fileName());
    QStringList expected = before;
    expected.removeAll(QFileInfo(p.dataAt).fileName());
    after.sort();
    expected.sort();
    // Any other name added or lost, such as a leftover temporary file, fails here.
    QCOMPARE(after, expected);
}

void TestFiles::logNoticesWriteErrors_data()
{
    QTest::addColumn<bool>("fullDevice");
    QTest::addColumn<bool>("needsRoot");
    QTest::newRow("regular file: every line, controls escaped, complete") << false << false;
    QTest::newRow("as root: full device (a /dev/full copy): told once, at once, the run goes on") << true << true;
}

// The callback collects every notice the writer gives. The regular file starts with kOld and must
// end with just the three lines, so Open empties it. On the full device, one notice must arrive
// right after the first Line, and later lines must add none.
void TestFiles::logNoticesWriteErrors()
{
    QFETCH(bool, fullDevice);
    QFETCH(bool, needsRoot);
    NEEDS_ROOT(needsRoot);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.log"));
    if (fullDevice)
        QVERIFY(MakeDevice(path, kFullDevice));
    else
        QVERIFY(writeFile(path, kOld));
    QStringList told;
    files::LogWriter log([&told](const QString& why) { told << why; });
    // An empty string from Open means it succeeded, even on the full device: the failure surfaces
    // only when a line is written.
    QCOMPARE(log.Open(path), QString());
    // Its ESC and BEL controls must reach the file as the text \x1b and \x07, as the expected
    // contents below show.
    log.Line(QStringLiteral("model \x1b]0;PWN\x07"));
    QCOMPARE(told.size(), fullDevice ? 1 : 0); // at once: by the line that failed
    log.Line(QStringLiteral("second"));
    log.Line(QStringLiteral("verdict"));

    QCOMPARE(log.Incomplete(), fullDevice);
    QCOMPARE(told.size(), fullDevice ? 1 : 0); // once
    if (fullDevice) {
        QVERIFY2(told.first().contains(QStringLiteral("No space left on device")), qPrintable(told.first()));
        // FirstError keeps the same text that was passed to the callback.
        QCOMPARE(log.FirstError(), told.first());
        QCOMPARE(typeOf(path), mode_t(S_IFCHR));
    } else {
        QCOMPARE(readFile(path), QByteArray("model \\x1b]0;PWN\\x07\nsecond\nverdict\n")); // emptied first
    }
}

// With a 4096-byte limit, a source over the limit reads limit + 1 bytes; that extra byte is how
// tooLarge is known. For example, 40960 bytes give 4097 read and tooLarge true, while exactly 4096
// bytes give 4096 and false.
void TestFiles::readLimited_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("bytes"); // what the source holds
    QTest::addColumn<files::Source>("source");
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<qint64>("read");
    QTest::addColumn<bool>("tooLarge");
    QTest::addColumn<QString>("why");
    constexpr qint64 kLimit = 4096;
    const auto any = files::Source::Any;
    const auto regular = files::Source::RegularOnly;
    QTest::newRow("regular file under the limit") << "file" << qint64(10) << any << false << qint64(10) << false << "";
    QTest::newRow("regular file at the limit") << "file" << kLimit << any << false << kLimit << false << "";
    QTest::newRow("regular file one byte over") << "file" << kLimit + 1 << any << false << kLimit + 1 << true << "";
    QTest::newRow("regular file far over: limit + 1 read")
        << "file" << 10 * kLimit << any << false << kLimit + 1 << true << "";
    QTest::newRow("symlink to a regular file, regular only")
        << "link" << qint64(10) << regular << false << qint64(10) << false << "";
    // bytes is 0 because the device's content does not come from content. It never ends, so only
    // the limit stops the read.
    QTest::newRow("as root: endless device (a /dev/zero copy): limit + 1 read")
        << "zero" << qint64(0) << any << true << kLimit + 1 << true << "";
    QTest::newRow("pipe whose writer is done, as <(grep ...)")
        << "pipe" << qint64(100) << any << false << qint64(100) << false << "";
    // 4106 bytes in the pipe, 4097 read.
    QTest::newRow("pipe over the limit") << "pipe" << kLimit + 10 << any << false << kLimit + 1 << true << "";
    QTest::newRow("FIFO whose writer comes after the open")
        << "fifo" << qint64(100) << any << false << qint64(100) << false << "";
    QTest::newRow("regular only: FIFO refused at once, no writer waited for")
        << "fifo-alone" << qint64(0) << regular << false << qint64(0) << false << "it is a FIFO";
    QTest::newRow("regular only: as root: device refused")
        << "zero" << qint64(0) << regular << true << qint64(0) << false << "it is a device";
    QTest::newRow("folder refused") << "folder" << qint64(0) << any << false << qint64(0) << false << "it is a folder";
    QTest::newRow("nothing there") << "missing" << qint64(0) << any << false << qint64(0) << false
                                   << "No such file or directory";
}

// Builds the source named by kind at input, or a pipe or link, reads it once with the limit, then
// checks the error, the size, tooLarge and, where meaningful, the bytes.
void TestFiles::readLimited()
{
    QFETCH(QString, kind);
    QFETCH(qint64, bytes);
    QFETCH(files::Source, source);
    QFETCH(bool, needsRoot);
    QFETCH(qint64, read);
    QFETCH(bool, tooLarge);
    QFETCH(QString, why);
    NEEDS_ROOT(needsRoot);
    constexpr qint64 kLimit = 4096;

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("input"));
    const QByteArray content(static_cast<int>(bytes), 'x');
    QString path = file;
    std::unique_ptr<FifoWriter> writer;
    int pipeEnds[2] = {-1, -1};
    if (kind == QLatin1String("file")) {
        QVERIFY(writeFile(file, content));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(writeFile(file, content));
        path = dir.filePath(QStringLiteral("link"));
        QVERIFY(PlantLink(file, path));
    } else if (kind == QLatin1String("zero")) {
        QVERIFY(MakeDevice(file, kZeroDevice));
    } else if (kind == QLatin1String("pipe")) {
        // The shell's <(...) hands over /dev/fd/N of a pipe; a writer that finished
        // before the read has left its bytes in the pipe (up to the pipe's size).
        QVERIFY(::pipe(pipeEnds) == 0);
        // The whole content is written before any reader exists, so it must fit in the pipe or the
        // write would block forever. The largest pipe row holds 4106 bytes, well under 65536.
        // F_SETPIPE_SZ is a Linux fcntl.
        QVERIFY(::fcntl(pipeEnds[1], F_SETPIPE_SZ, 65536) >= 0);
        QCOMPARE(::write(pipeEnds[1], content.constData(), static_cast<size_t>(content.size())), ssize_t(bytes));
        ::close(pipeEnds[1]);
        // The read end is named through /dev/fd, so ReadLimited opens it by path as a program
        // given <(...) would.
        path = QStringLiteral("/dev/fd/%1").arg(pipeEnds[0]);
    } else if (kind == QLatin1String("fifo")) {
        QVERIFY(MakeFifo(file));
        // The thread's open blocks until ReadLimited opens the read side, which is the "writer
        // comes after the open" case.
        writer = std::make_unique<FifoWriter>(file, content);
    } else if (kind == QLatin1String("fifo-alone")) {
        QVERIFY(MakeFifo(file));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("input")));
    }

    const files::LimitedRead r = files::ReadLimited(path, kLimit, source);
    // Closed after the read in every case. writer.reset() joins the thread, opening a reader first
    // if the writer's open never returned.
    if (pipeEnds[0] >= 0)
        ::close(pipeEnds[0]);
    writer.reset();
    if (why.isEmpty())
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    else
        QVERIFY2(r.error.contains(why), qPrintable(r.error));
    QCOMPARE(r.data.size(), read);
    QCOMPARE(r.tooLarge, tooLarge);
    // The zero device gives NULs, not 'x', and rows with an error have no content to compare.
    if (why.isEmpty() && kind != QLatin1String("zero"))
        QCOMPARE(r.data, content.left(static_cast<int>(read)));
}

void TestFiles::waitOnFifoEnds_data()
{
    QTest::addColumn<bool>("bySignal");
    QTest::newRow("a signal ends the wait for a writer") << true;
    QTest::newRow("the caller ends the wait for a writer") << false;
}

// The FIFO never gets a writer, so ReadLimited waits in its open until something ends the wait.
// RepeatingSignal lives only in its block, so the alarms stop as soon as ReadLimited returns.
void TestFiles::waitOnFifoEnds()
{
    QFETCH(bool, bySignal);
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("targets"));
    QVERIFY(MakeFifo(fifo));

    files::LimitedRead r;
    int asked = 0;
    if (bySignal) {
        RepeatingSignal sig;
        r = files::ReadLimited(fifo, 1024);
    } else {
        // Asked after every slice of the wait: the third answer ends it.
        r = files::ReadLimited(fifo, 1024, files::Source::Any, [&asked] { return ++asked < 3; });
        // The callback returns true at 1 and 2 and false at 3 (3 < 3). A count of exactly 3 shows
        // the wait ended on the first false and asked no more.
        QCOMPARE(asked, 3);
    }
    // Both ways of ending must give exactly this text and no data.
    QCOMPARE(r.error, QStringLiteral("interrupted"));
    QVERIFY(r.data.isEmpty());
}

void TestFiles::notRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<QString>("why");
    QTest::newRow("regular file") << "file" << false << "";
    QTest::newRow("symlink to a regular file") << "link" << false << "";
    QTest::newRow("FIFO") << "fifo" << false << "it is a FIFO";
    QTest::newRow("as root: device node") << "device" << true << "it is a device";
    QTest::newRow("socket") << "socket" << false << "it is a socket";
    QTest::newRow("folder") << "folder" << false << "it is a folder";
    QTest::newRow("nothing there") << "missing" << false << "No such file or directory";
}

// files::NotRegularFile must return an empty string for a regular file or a link to one, and the
// row's reason otherwise. The socket is kept open during the check and closed after it.
void TestFiles::notRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, needsRoot);
    QFETCH(QString, why);
    NEEDS_ROOT(needsRoot);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    int socketFd = -1;
    if (kind == QLatin1String("file")) {
        QVERIFY(writeFile(path, kData));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(writeFile(dir.filePath(QStringLiteral("real.bin")), kData));
        QVERIFY(PlantLink(dir.filePath(QStringLiteral("real.bin")), path));
    } else if (kind == QLatin1String("fifo")) {
        QVERIFY(MakeFifo(path));
    } else if (kind == QLatin1String("device")) {
        QVERIFY(MakeDevice(path, kZeroDevice));
    } else if (kind == QLatin1String("socket")) {
        socketFd = MakeSocket(path);
        QVERIFY(socketFd >= 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("image.bin")));
    }
    QCOMPARE(files::NotRegularFile(path), why);
    if (socketFd >= 0)
        ::close(socketFd);
}

void TestFiles::sameFile_data()
{
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("same");
    QTest::newRow("the same name") << "img.bin" << true;
    // Resolves through the existing sub folder back to img.bin.
    QTest::newRow("the same file by another spelling") << "./sub/../img.bin" << true;
    QTest::newRow("hard link") << "hard.bin" << true;
    QTest::newRow("symlink") << "soft.bin" << true;
    QTest::newRow("a copy") << "copy.bin" << false;
    QTest::newRow("nothing there") << "missing.bin" << false;
}

// Each row is checked in both argument orders. A copy with equal bytes is not the same file, and a
// missing path is the same as nothing.
void TestFiles::sameFile()
{
    QFETCH(QString, other);
    QFETCH(bool, same);
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("img.bin"));
    QVERIFY(writeFile(image, kData));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("copy.bin")), kData));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QVERIFY(::link(Native(image).constData(), Native(dir.filePath(QStringLiteral("hard.bin"))).constData()) == 0);
    QVERIFY(PlantLink(image, dir.filePath(QStringLiteral("soft.bin"))));
    QCOMPARE(files::SameFile(dir.filePath(other), image), same);
    QCOMPARE(files::SameFile(image, dir.filePath(other)), same);
}

void TestFiles::findClash_data()
{
    // "what=path" pairs, paths in the test's folder, where units.csv, img.bin, its
    // hard link hard.bin, settings.ini and its symlink ini.lnk exist, out/ is a folder
    // and alias/ a symlink to it.
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<QString>("message"); // empty: no clash
    const QStringList fleetInputs{"--targets=units.csv", "--image=img.bin", "settings=settings.ini"};
    QTest::newRow("the report's CSV is the targets file")
        << fleetInputs << QStringList{"--report=units.json", "the report's CSV=units.csv"} << false
        << "the report's CSV and --targets name the same file";
    QTest::newRow("the log is a hard link of the image")
        << fleetInputs << QStringList{"--log=hard.bin"} << false << "--log and --image name the same file";
    QTest::newRow("the log is a symlink to the settings")
        << fleetInputs << QStringList{"--log=ini.lnk"} << false << "--log and settings name the same file";
    QTest::newRow("two outputs not there yet, one place spelled two ways")
        << fleetInputs << QStringList{"--report=out/r.json", "--log=alias/r.json"} << false
        << "--log and --report name the same file";
    QTest::newRow("a dangling symlink and its end, neither there yet")
        << fleetInputs << QStringList{"--report=out/r.json", "--log=dangling.lnk"} << false
        << "--log and --report name the same file";
    QTest::newRow("two outputs that exist, one file") << fleetInputs
                                                      << QStringList{"--report=log.txt", "--log=./log.txt"} << false
                                                      << "--log and --report name the same file";
    QTest::newRow("distinct outputs") << fleetInputs
                                      << QStringList{"--report=out/r.json", "the report's CSV=out/r.csv", "--log=run.log"}
                                      << false << "";
    QTest::newRow("a missing input clashes with nothing")
        << QStringList{"--targets=gone.txt"} << QStringList{"--report=gone.txt"} << false << "";
    QTest::newRow("as root: two sinks (/dev/null copies) do not clash")
        << fleetInputs << QStringList{"--report=null", "--log=null"} << true << "";
}

void TestFiles::findClash()
{
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, outputs);
    QFETCH(bool, needsRoot);
    QFETCH(QString, message);
    NEEDS_ROOT(needsRoot);
    QTemporaryDir dir;
    // Turns a name into a path in the test folder.
    const auto at = [&dir](const char* name) { return dir.filePath(QLatin1String(name)); };
    for (const char* name : {"units.csv", "img.bin", "settings.ini", "log.txt"})
        QVERIFY(writeFile(at(name), kData));
    QVERIFY(::link(Native(at("img.bin")).constData(), Native(at("hard.bin")).constData()) == 0);
    QVERIFY(PlantLink(at("settings.ini"), at("ini.lnk")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
    QVERIFY(PlantLink(at("out"), at("alias")));
    // Dangles: out/r.json does not exist, yet the rows expect it to clash with
    // --report=out/r.json.
    QVERIFY(PlantLink(at("out/r.json"), at("dangling.lnk")));
    // The null node is made only for the root row, where the two outputs naming it must not clash.
    if (needsRoot)
        QVERIFY(MakeDevice(at("null"), kNullDevice));

    // Splits each pair at its first '=': section(0, 0) is the name and section(1) is the rest,
    // joined to the test folder.
    const auto named = [&dir](const QStringList& pairs) {
        QList<files::NamedFile> list;
        for (const QString& pair : pairs)
            list.append({pair.section(QLatin1Char('='), 0, 0), dir.filePath(pair.section(QLatin1Char('='), 1))});
        return list;
    };
    // No clash gives an empty message. In each clash row, the output listed later is named first
    // in the message, for example "--log and --report".
    const std::optional<files::Clash> clash = files::FindClash(named(inputs), named(outputs));
    QCOMPARE(clash ? clash->Message() : QString(), message);
}

void TestFiles::escapeControls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain text unchanged") << "M417 v1.0.5 [C:\\x]" << "M417 v1.0.5 [C:\\x]";
    QTest::newRow("a peer's title and screen-clear sequence")
        << QString::fromLatin1(QByteArray::fromHex("1b5d303b50574e071b5b324a")) << "\\x1b]0;PWN\\x07\\x1b[2J";
    QTest::newRow("tab, line feed and carriage return inside a value") << "a\tb\nc\rd" << "a\\x09b\\x0ac\\x0dd";
    QTest::newRow("NUL and DEL") << QString(QChar(0)) + "x" + QChar(0x7f) << "\\x00x\\x7f";
    QTest::newRow("C1 controls (CSI, the last one)") << QString(QChar(0x9b)) + "2J" + QChar(0x80) + QChar(0x9f)
                                                     << "\\x9b2J\\x80\\x9f";
    QTest::newRow("printable beyond: no-break space, letters, emoji")
        << QString(QChar(0xa0)) + QString::fromUtf8("é漢😀") << QString(QChar(0xa0)) + QString::fromUtf8("é漢😀");
}

// C0 controls, DEL and C1 controls become \x and two lowercase hex digits. Printable text from
// U+00A0 up, emoji included, passes unchanged, and a backslash already in the text is left as it
// is.
void TestFiles::escapeControls()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(files::EscapeControls(text), shown);
}

// Up to 200 characters are echoed whole. A longer argument keeps its first 200, then an ellipsis
// and its full length. The length is QString size in UTF-16 units: 199 + 2 for the emoji + 1 =
// 202.
void TestFiles::echoArgument_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("echoed");
    const QString ellipsis(QChar(0x2026));
    QTest::newRow("short, escaped") << "a\x1b" << "a\\x1b";
    QTest::newRow("at the bound: whole") << QString(200, 'a') << QString(200, 'a');
    QTest::newRow("100 KB: cut, with its length")
        << QString(100 * 1024, 'a') << QString(200, 'a') + ellipsis + " (102400 characters)";
    QTest::newRow("cut never halves a character")
        << QString(199, 'a') + QString::fromUtf8("😀") + "b" << QString(199, 'a') + ellipsis + " (202 characters)";
    QTest::newRow("controls in the kept part escaped")
        << QString(QChar(0x1b)) + QString(300, 'a') << "\\x1b" + QString(199, 'a') + ellipsis + " (301 characters)";
}

void TestFiles::echoArgument()
{
    QFETCH(QString, argument);
    QFETCH(QString, echoed);
    QCOMPARE(files::EchoArgument(argument), echoed);
}

void TestFiles::speedMemoryLeavesSpecialFiles_data()
{
    QTest::addColumn<Place>("place"); // of speeds.json, or with a FIFO as its lock
    QTest::addColumn<bool>("fifoLock");
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<bool>("remembered");
    QTest::newRow("FIFO as the state file: nothing waits, nothing replaced")
        << Place::FifoWithoutReader << false << false << false;
    QTest::newRow("FIFO as the state file's lock: nothing waits") << Place::NewFile << true << false << false;
    QTest::newRow("as root: device node as the state file: written as a sink, never replaced")
        << Place::NullDevice << false << true << true;
    QTest::newRow("as root: symlink to a device node as the state file: the device stays")
        << Place::LinkToNullDevice << false << true << true;
    QTest::newRow("as root: another user's link in a shared sticky state folder: refused")
        << Place::OthersLinkInShared << false << true << false;
}

// Recall returns 0 when nothing is known, and Remember returns whether it stored the speed. A
// device sink accepts the write, yet Recall still returns 0 afterwards. Each call must finish
// within the shared five-second clock.
void TestFiles::speedMemoryLeavesSpecialFiles()
{
    QFETCH(Place, place);
    QFETCH(bool, fifoLock);
    QFETCH(bool, needsRoot);
    QFETCH(bool, remembered);
    NEEDS_ROOT(needsRoot);
    Fixture fx;
    QVERIFY(writeFile(fx.secret, kSecret, QFile::ReadOwner | QFile::WriteOwner));
    const Prepared p = prepare(fx, place);
    if (fifoLock)
        QVERIFY(MakeFifo(p.out + QStringLiteral(".lock")));

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(SpeedMemory::Recall(p.out, QStringLiteral("192.168.0.1"), 9004), 0);
    QCOMPARE(SpeedMemory::Remember(p.out, QStringLiteral("192.168.0.1"), 9004, 38400), remembered);
    QCOMPARE(SpeedMemory::Recall(p.out, QStringLiteral("192.168.0.1"), 9004), 0); // a sink keeps nothing
    QVERIFY2(clock.elapsed() < 5000, "the speed memory waited on a special file");
    // || binds tighter than ?:, so the test is (remembered || place != NewFile). In the FIFO-lock
    // row both are false, so out must still not exist (type 0); every other row keeps its prepared
    // type.
    QCOMPARE(typeOf(p.out), remembered || place != Place::NewFile ? p.typeAfter : mode_t(0));
    if (!p.device.isEmpty())
        QCOMPARE(typeOf(p.device), mode_t(S_IFCHR));
    QCOMPARE(readFile(fx.secret), kSecret);
}

QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
