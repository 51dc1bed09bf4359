#include "reportengine/formula.h"
#include "reportengine/outputfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tabel::report;

// The file a report is written to (every PDF, the command line's spreadsheet) never destroys another:
// a link, a read-only file, a pipe are refused and left as they were; a replaced file keeps its
// permissions and owner; a failed write leaves the old file and no temporary one. The user is told
// why in Russian, naming the target, the same before the report is prepared as when it is written.
class TestOutputFile : public QObject
{
    Q_OBJECT
    mode_t savedMask = 0;

    static QByteArray encoded(const QString &path) { return QFile::encodeName(path); }
    static QByteArray contents(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(not read)");
    }
    static bool put(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    static int modeOf(const QString &path)
    {
        struct stat st
        {
        };
        return ::lstat(encoded(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }
    // Everything under a folder: each name with its permissions and where a link leads or a file's
    // bytes.
    static QStringList tree(const QString &folder)
    {
        QStringList out;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            QString what = QString::number(modeOf(info.filePath()), 8);
            if (info.isSymLink())
                what += QStringLiteral(" -> ") + info.symLinkTarget();
            else if (info.isFile()) // never a pipe: reading it would wait
                what += u' ' + QString::fromUtf8(contents(info.filePath()));
            out << info.filePath() + u' ' + what;
        }
        out.sort();
        return out;
    }

private Q_SLOTS:
    void initTestCase() { savedMask = ::umask(022); }
    void cleanupTestCase() { ::umask(savedMask); }

    void writes_data()
    {
        QTest::addColumn<QString>("there");   // what stands at the target before
        QTest::addColumn<bool>("byName");     // written by the file's name, as the spreadsheet library does
        QTest::addColumn<QString>("refusal"); // %T target, %F folder, %L/%N a link's end; empty: written
        QTest::addColumn<int>("mode");        // the target's permissions after, when written
        const QString link =
            QStringLiteral("Файл «%T» не записывается: это символическая ссылка на «%L»; ссылка и её файл "
                           "оставлены как есть.");
        QTest::newRow("a new file") << "nothing" << false << "" << 0644;
        QTest::newRow("a new file, by name") << "nothing" << true << "" << 0644;
        QTest::newRow("0600 kept") << "file 0600" << false << "" << 0600;
        QTest::newRow("0600 kept, by name") << "file 0600" << true << "" << 0600;
        QTest::newRow("0664 kept") << "file 0664" << false << "" << 0664;
        QTest::newRow("another user's file keeps its owner") << "nobody's file" << true << "" << 0640;
        QTest::newRow("a symbolic link") << "link" << false << link << 0;
        QTest::newRow("a symbolic link, by name") << "link" << true << link << 0;
        QTest::newRow("a link to nothing")
            << "dangling link" << false << QString(link).replace(QLatin1String("%L"), QLatin1String("%N"))
            << 0;
        QTest::newRow("a read-only file")
            << "file 0444" << true << "Файл «%T» не записывается: файл только для чтения." << 0;
        QTest::newRow("a missing folder")
            << "no folder" << false << "Файл «%T» не записывается: папка «%F» не существует." << 0;
        QTest::newRow("a folder without the right to write")
            << "locked folder" << false << "Файл «%T» не записывается: нет прав на запись в папку «%F»." << 0;
        QTest::newRow("a folder in the file's place")
            << "folder" << false << "Файл «%T» не записывается: на его месте папка." << 0;
        QTest::newRow("a file in the folder's place")
            << "file as folder" << false << "Файл «%T» не записывается: «%F» — не папка." << 0;
        QTest::newRow("a pipe") << "pipe" << false << "Файл «%T» не записывается: это не обычный файл." << 0;
    }
    void writes()
    {
        QFETCH(QString, there);
        QFETCH(bool, byName);
        QFETCH(QString, refusal);
        QFETCH(int, mode);
        QTemporaryDir dir;
        QString folder = dir.path();
        if (there == QLatin1String("no folder"))
            folder = dir.filePath(QStringLiteral("absent"));
        if (there == QLatin1String("file as folder")) {
            folder = dir.filePath(QStringLiteral("notes.txt"));
            QVERIFY(put(folder, "notes"));
        }
        const QString target = QDir(folder).filePath(QStringLiteral("report.pdf"));
        const QString signedCopy = dir.filePath(QStringLiteral("signed.pdf"));
        const QString nothing = dir.filePath(QStringLiteral("nothing.pdf"));
        const auto unlock = qScopeGuard([&] { ::chmod(encoded(dir.path()).constData(), 0755); });
        if (there.startsWith(QLatin1String("file 0"))) {
            QVERIFY(put(target, "old"));
            QCOMPARE(::chmod(encoded(target).constData(), there.mid(5).toUInt(nullptr, 8)), 0);
        } else if (there == QLatin1String("nobody's file")) {
            if (::geteuid() != 0)
                QSKIP("Only root gives a file to another user.");
            QVERIFY(put(target, "old"));
            QCOMPARE(::chmod(encoded(target).constData(), 0640), 0);
            QCOMPARE(::chown(encoded(target).constData(), 65534, 65534), 0);
        } else if (there == QLatin1String("link")) {
            QVERIFY(put(signedCopy, "signed"));
            QVERIFY(QFile::link(signedCopy, target));
        } else if (there == QLatin1String("dangling link")) {
            QVERIFY(QFile::link(nothing, target));
        } else if (there == QLatin1String("locked folder")) {
            QCOMPARE(::chmod(encoded(folder).constData(), 0555), 0);
        } else if (there == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(target));
        } else if (there == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(encoded(target).constData(), 0644), 0);
        }
        // Root writes where the permission bits forbid it: such a row tells nothing there.
        if (there == QLatin1String("locked folder") && ::access(encoded(folder).constData(), W_OK) == 0)
            QSKIP("The permission bits do not bind this user (root).");
        refusal.replace(QLatin1String("%T"), target)
            .replace(QLatin1String("%F"), folder)
            .replace(QLatin1String("%L"), signedCopy)
            .replace(QLatin1String("%N"), nothing);
        const QStringList before = tree(dir.path());

        QCOMPARE(outputFileProblem(target), refusal); // asked before a report is prepared
        QString said;
        try {
            OutputFile file(target);
            if (byName) {
                const QString path = file.openForWriter();
                // No one else may put a link in its place: its folder is this user's alone.
                struct stat folder
                {
                };
                QCOMPARE(::lstat(encoded(QFileInfo(path).absolutePath()).constData(), &folder), 0);
                QVERIFY(S_ISDIR(folder.st_mode));
                QCOMPARE(int(folder.st_mode & 0777), 0700);
                QCOMPARE(folder.st_uid, ::geteuid());
                QFile writer(path); // as the spreadsheet library writes: by the name
                QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::Truncate));
                writer.write("new");
                writer.close();
            } else {
                file.open()->write("new");
            }
            file.commit();
        } catch (const ReportError &e) {
            said = e.message();
        }
        QCOMPARE(said, refusal); // the same as it is written
        if (!refusal.isEmpty()) {
            QCOMPARE(tree(dir.path()), before); // all as it was: links, their files, no temporary file
            return;
        }
        QCOMPARE(contents(target), QByteArray("new"));
        QCOMPARE(modeOf(target), mode);
        QVERIFY(tree(dir.path()).filter(QStringLiteral(".part")).isEmpty());
        if (there == QLatin1String("nobody's file")) {
            struct stat st
            {
            };
            QCOMPARE(::stat(encoded(target).constData(), &st), 0);
            QCOMPARE(int(st.st_uid), 65534);
            QCOMPARE(int(st.st_gid), 65534);
        }
    }

    // A write that fails half-way (the file-size limit here, as a full disk does): the old file stays
    // whole, no temporary file is left, and the user is told of the target, in Russian.
    void failedWriteKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("report.pdf"));
        QVERIFY(put(target, "old"));
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // the limit then answers EFBIG
        struct rlimit saved
        {
        };
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit small = saved;
        small.rlim_cur = 64 * 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        QString said;
        try {
            OutputFile file(target);
            QIODevice *device = file.open();
            const QByteArray block(4096, 'x');
            for (int i = 0; i < 256; ++i) // 1 MiB, far past the limit
                device->write(block);
            file.commit();
        } catch (const ReportError &e) {
            said = e.message();
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY2(said.startsWith(QStringLiteral("Файл «%1» не записывается").arg(target)), qPrintable(said));
        QVERIFY2(!QString(said).remove(target).contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
                 qPrintable(said)); // no word of the system's English, no temporary name
        QCOMPARE(contents(target), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("report.pdf")});
    }
};

QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_outputfile.moc"
