#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

// The plain-text editor that a remote edit opens its copy in. Its process must live exactly as
// long as the user edits the file: the watch ends when it exits, so an editor that hands the file
// to a running instance and returns at once is never chosen.
struct PlainTextEditor {
    QString program;
    QStringList arguments;  // before the file's path

    // Windows: notepad.exe. Elsewhere the command in QUELMFILE_EDITOR (split as a shell splits
    // words), else the first installed of a few desktop editors, each in its mode that waits for
    // its window. Throws AppException when there is none.
    static PlainTextEditor find();

    QStringList argumentsFor(const QString &file) const { return arguments + QStringList{file}; }
};

// An editor still open when the program ends is left running with what the user has not saved:
// destroying its QProcess would kill it.
void leaveEditorRunning(std::unique_ptr<QProcess> process);
