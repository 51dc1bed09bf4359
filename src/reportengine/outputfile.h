#pragma once

#include <QString>

#include <memory>

class QIODevice;

namespace tabel::report {

// Why no file can be written at `target` now, as the sentence the user is shown ("Файл «…» не
// записывается: папка «…» не существует."); empty when one can. Makes and changes nothing: asked
// before a report is prepared, and again by OutputFile as it writes.
QString outputFileProblem(const QString &target);

// Why files cannot be put into `folder`, made first where it is missing; empty when they can. Makes
// nothing.
QString outputFolderProblem(const QString &folder);

// A file written under a temporary name beside its target (".NAME.XXXXXX.part") and put in the
// target's place whole, in one step, by commit(): a reader never finds half a file, and a failure
// leaves what was there and removes the temporary file. It never destroys another file: a target
// that is a symbolic link, a read-only file or no plain file is refused, neither replaced nor written
// through; a replaced file keeps its permissions, and its owner and group where this process may give
// them. Every failure throws ReportError with a Russian sentence naming the target, never the
// temporary file.
class OutputFile
{
public:
    explicit OutputFile(const QString &target);
    ~OutputFile(); // the temporary file goes unless committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Looks at the target, creates the temporary file and answers a device that writes into it.
    QIODevice *open();
    // The same for a writer that opens files by name (the spreadsheet library): the temporary file's
    // path, in a folder of its own that only this user may enter. The writer has closed it before
    // commit().
    QString openForWriter();
    // Puts the written file in the target's place: on the disk first, the target looked at again.
    void commit();
    // Throws the failure to write the target, with the system's reason where it is known.
    [[noreturn]] void fail(int error = 0) const;

    const QString &target() const { return m_target; }

private:
    class Device;
    void create(bool inFolder);

    QString m_target;
    QString m_temporary;
    QString m_folder; // the writer's own folder, for openForWriter()
    int m_fd = -1;
    std::unique_ptr<Device> m_device;
    bool m_committed = false;
};

} // namespace tabel::report
