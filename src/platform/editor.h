#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

// The plain-text editor that a remote edit opens its copy in. Its process should live exactly as
// long as the user edits the file, so editors that hand the file to a running instance and return
// at once are chosen in their waiting mode where they have one. Some have none (notepad.exe on
// current Windows is such a stub): an editor that exits within HandOffMs of its start is taken to
// have handed the file on, unless no process has the file open within HandOffGraceMs of the exit,
// where the platform can tell (file_in_use.h): then it was simply closed.
struct PlainTextEditor {
    static constexpr int HandOffMs = 5000;
    static constexpr int HandOffGraceMs = 1500;

    QString program;
    QStringList arguments;  // before the file's path

    // Windows: notepad.exe (editor_windows). Elsewhere (editor_posix) the command in QUELMFILE_EDITOR (split as a shell
    // splits words), else the first installed of a few desktop editors, each in its mode that waits for its window.
    // Throws AppError when there is none.
    static PlainTextEditor find();

    QStringList argumentsFor(const QString &file) const { return arguments + QStringList{file}; }
    // Sets the process up to open the file. Its path reaches the program as the file system's
    // bytes (localpaths::encode), also where they are not UTF-8.
    void prepare(QProcess &process, const QString &file) const;
};

// An editor still open when the program ends is left running with what the user has not saved:
// destroying its QProcess would kill it.
void leaveEditorRunning(std::unique_ptr<QProcess> process);
