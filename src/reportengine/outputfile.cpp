#include "reportengine/outputfile.h"

#include "reportengine/formula.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tabel::report {

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// The folder a target goes into, absolute, as the user's path names it (links not followed).
QString folderOf(const QString &target)
{
    return QFileInfo(target).absolutePath();
}

QString cannotWrite(const QString &target, const QString &reason)
{
    if (reason.isEmpty())
        return QStringLiteral("Файл «%1» не записывается.").arg(target);
    return QStringLiteral("Файл «%1» не записывается: %2.").arg(target, reason);
}

// What a system error means for a file written into `folder`, in the user's words.
QString reasonOf(int error, const QString &folder)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("папка «%1» не существует").arg(folder);
    case ENOTDIR:
        return QStringLiteral("«%1» — не папка").arg(folder);
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав на запись в папку «%1»").arg(folder);
    case EROFS:
        return QStringLiteral("папка «%1» на диске только для чтения").arg(folder);
    case EISDIR:
        return QStringLiteral("на его месте папка");
    case ENOSPC:
        return QStringLiteral("на диске нет места");
    case EDQUOT:
        return QStringLiteral("исчерпана квота на диске");
    case EFBIG:
        return QStringLiteral("файл больше, чем позволяет система");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя");
    case ELOOP:
        return QStringLiteral("символические ссылки в пути замкнуты в круг");
    case EIO:
        return QStringLiteral("ошибка чтения или записи диска");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    default:
        return QStringLiteral("системная ошибка № %1").arg(error);
    }
}

QString capitalised(QString sentence)
{
    if (!sentence.isEmpty())
        sentence[0] = sentence.at(0).toUpper();
    return sentence;
}

} // namespace

// The temporary file as a device. QFile forgets a failed write at the next one, and QPdfWriter does
// not look: this one keeps the first failure and refuses every write after it.
class OutputFile::Device : public QFile
{
public:
    FileError failure = NoError;

    // What is buffered written out; false once anything failed.
    bool flushAll()
    {
        if (failure == NoError && !flush())
            failure = error() == NoError ? WriteError : error();
        return failure == NoError;
    }

protected:
    qint64 writeData(const char *data, qint64 length) override
    {
        if (failure != NoError)
            return -1;
        const qint64 written = QFile::writeData(data, length);
        if (written != length)
            failure = error() == NoError ? WriteError : error();
        return written;
    }
};

QString outputFileProblem(const QString &target)
{
    if (target.trimmed().isEmpty())
        return QStringLiteral("Не задано имя файла.");
    const QString folder = folderOf(target);
    struct stat st
    {
    };
    if (::lstat(native(target).constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return cannotWrite(target, QStringLiteral("это символическая ссылка на «%1»; ссылка и её файл "
                                                      "оставлены как есть")
                                           .arg(QFileInfo(target).symLinkTarget()));
        if (S_ISDIR(st.st_mode))
            return cannotWrite(target, reasonOf(EISDIR, folder));
        if (!S_ISREG(st.st_mode))
            return cannotWrite(target, QStringLiteral("это не обычный файл"));
        // A file nobody may write is read-only for root too: someone made it so on purpose.
        if ((st.st_mode & 0222) == 0)
            return cannotWrite(target, QStringLiteral("файл только для чтения"));
        if (::access(native(target).constData(), W_OK) != 0)
            return cannotWrite(target, errno == EROFS ? reasonOf(EROFS, folder)
                                                      : QStringLiteral("файл только для чтения"));
    } else if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) {
        return cannotWrite(target, reasonOf(errno, folder));
    }
    if (::stat(native(folder).constData(), &st) != 0)
        return cannotWrite(target, errno == EACCES ? QStringLiteral("нет доступа к папке «%1»").arg(folder)
                                                   : reasonOf(errno, folder));
    if (!S_ISDIR(st.st_mode))
        return cannotWrite(target, reasonOf(ENOTDIR, folder));
    if (::access(native(folder).constData(), W_OK | X_OK) != 0)
        return cannotWrite(target, reasonOf(errno == EROFS ? EROFS : EACCES, folder));
    return {};
}

QString outputFolderProblem(const QString &folder)
{
    const QString wanted = QDir::cleanPath(QDir(folder).absolutePath());
    QString there = wanted;
    struct stat st
    {
    };
    // The nearest folder that is there: the rest would be made in it.
    while (::stat(native(there).constData(), &st) != 0) {
        const int error = errno;
        const QString up = QFileInfo(there).absolutePath();
        if ((error != ENOENT && error != ENOTDIR) || up == there)
            return QStringLiteral("Папка «%1» не создаётся: %2.").arg(folder, reasonOf(error, there));
        there = up;
    }
    QString reason;
    if (!S_ISDIR(st.st_mode))
        reason = reasonOf(ENOTDIR, there);
    else if (::access(native(there).constData(), W_OK | X_OK) != 0)
        reason = reasonOf(errno == EROFS ? EROFS : EACCES, there);
    if (reason.isEmpty())
        return {};
    return there == wanted ? capitalised(reason) + u'.'
                           : QStringLiteral("Папка «%1» не создаётся: %2.").arg(folder, reason);
}

OutputFile::OutputFile(const QString &target) : m_target(target) {}

OutputFile::~OutputFile()
{
    m_device.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_temporary.isEmpty())
        ::unlink(native(m_temporary).constData());
    if (!m_folder.isEmpty())
        ::rmdir(native(m_folder).constData());
}

void OutputFile::create(bool inFolder)
{
    if (const QString problem = outputFileProblem(m_target); !problem.isEmpty())
        throw ReportError(problem);
    struct stat st
    {
    };
    const bool replacing = ::lstat(native(m_target).constData(), &st) == 0;
    // Beside the target, on its disk, so that putting it in place is one rename; hidden, and a long
    // name shortened so that the temporary one is not refused where the target's fits.
    const QFileInfo info(m_target);
    const QString stem = native(info.fileName()).size() > 200 ? QStringLiteral("tabel") : info.fileName();
    const QDir folder(info.absolutePath());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = folder.filePath(
            QStringLiteral(".%1.%2.part")
                .arg(stem, QString::number(QRandomGenerator::global()->bounded(0x1000000), 16)));
        QString file = name;
        if (inFolder) {
            // A writer that opens the file by its name would follow a link put in its place by
            // anyone who may write into the target's folder: its file lies in a folder of its own
            // that only this user may enter.
            if (::mkdir(native(name).constData(), 0700) != 0) {
                if (errno == EEXIST)
                    continue;
                fail(errno);
            }
            m_folder = name;
            file = QDir(name).filePath(stem);
        }
        // Replacing: the owner's alone until it takes the replaced file's permissions at commit();
        // new: as any file the user writes (the umask applies).
        m_fd = ::open(native(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      replacing ? 0600 : 0666);
        if (m_fd >= 0) {
            m_temporary = file;
            return;
        }
        if (errno != EEXIST || inFolder)
            fail(errno);
    }
    fail(EEXIST);
}

QIODevice *OutputFile::open()
{
    create(false);
    m_device = std::make_unique<Device>();
    if (!m_device->open(m_fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        fail();
    return m_device.get();
}

QString OutputFile::openForWriter()
{
    create(true);
    return m_temporary;
}

void OutputFile::commit()
{
    if (m_fd < 0 || m_committed)
        fail();
    if (m_device) {
        const bool written = m_device->flushAll();
        const QFileDevice::FileError failure = m_device->failure;
        m_device.reset(); // closes the device, not the file
        if (!written)
            fail(failure == QFileDevice::ResourceError ? ENOSPC : 0);
    } else {
        // A writer that opens by name may have made the file anew: what is there now is put in place.
        ::close(m_fd);
        m_fd = ::open(native(m_temporary).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd < 0)
            fail(errno);
    }
    // On the disk before it takes the target's name: after a crash the target is the old file or the
    // new one, whole.
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        fail(errno);
    // Looked at again: while the report was prepared the target may have become a link, read-only, a
    // folder.
    if (const QString problem = outputFileProblem(m_target); !problem.isEmpty())
        throw ReportError(problem);
    struct stat st
    {
    };
    if (::lstat(native(m_target).constData(), &st) == 0) {
        // Root keeps the owner; a user keeps at least a group of his. Else the file is his, as any
        // file he writes.
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
            ::fchown(m_fd, st.st_uid, st.st_gid) != 0 && ::fchown(m_fd, uid_t(-1), st.st_gid) != 0) {
        }
        if (::fchmod(m_fd, st.st_mode & 0777) != 0) // after fchown, which may clear bits; never set-id
            fail(errno);
    }
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0)
        fail(errno);
    if (::rename(native(m_temporary).constData(), native(m_target).constData()) != 0)
        fail(errno);
    m_committed = true;
    if (!m_folder.isEmpty() && ::rmdir(native(m_folder).constData()) == 0)
        m_folder.clear();
}

void OutputFile::fail(int error) const
{
    QString reason;
    struct statvfs disk
    {
    };
    if (error != 0)
        reason = reasonOf(error, folderOf(m_target));
    else if (m_fd >= 0 && ::fstatvfs(m_fd, &disk) == 0 &&
             (disk.f_bfree == 0 || (::geteuid() != 0 && disk.f_bavail == 0)))
        reason = reasonOf(ENOSPC, {});
    throw ReportError(cannotWrite(m_target, reason));
}

} // namespace tabel::report
