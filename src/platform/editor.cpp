#include "editor.h"

#include "session/errors.h"

#include <QProcess>
#include <QStandardPaths>

#include <vector>

PlainTextEditor PlainTextEditor::find()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("notepad.exe"), {}};
#else
    if (!qEnvironmentVariableIsEmpty("QUELMFILE_EDITOR")) {
        QStringList words = QProcess::splitCommand(qEnvironmentVariable("QUELMFILE_EDITOR"));
        if (words.isEmpty())
            throw AppException(QStringLiteral("QUELMFILE_EDITOR is set but names no program"));
        const QString program = words.takeFirst();
        return {program, words};
    }
    // Each in the mode where its process stays until its window closes.
    const PlainTextEditor known[] = {
        {QStringLiteral("mousepad"), {QStringLiteral("--disable-server")}},
        {QStringLiteral("gedit"), {QStringLiteral("--standalone"), QStringLiteral("--wait")}},
        {QStringLiteral("kate"), {QStringLiteral("-n"), QStringLiteral("-b")}},
        {QStringLiteral("l3afpad"), {}},
    };
    QStringList names;
    for (const PlainTextEditor &editor : known) {
        const QString path = QStandardPaths::findExecutable(editor.program);
        if (!path.isEmpty())
            return {path, editor.arguments};
        names << editor.program;
    }
    throw AppException(QStringLiteral("No plain-text editor found: install %1, or set QUELMFILE_EDITOR")
                           .arg(names.join(QStringLiteral(", "))));
#endif
}

void leaveEditorRunning(std::unique_ptr<QProcess> process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->disconnect();
    process->setParent(nullptr);
    // Kept reachable and never destroyed.
    static auto *kept = new std::vector<QProcess *>;
    kept->push_back(process.release());
}
