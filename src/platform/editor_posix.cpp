#include "editor.h"

#include "base/errors.h"
#include "local_paths.h"

#include <QProcess>
#include <QStandardPaths>

#include <memory>
#include <vector>

#include <unistd.h>

PlainTextEditor PlainTextEditor::find()
{
    if (!qEnvironmentVariableIsEmpty("QUELMFILE_EDITOR")) {
        QStringList words = QProcess::splitCommand(qEnvironmentVariable("QUELMFILE_EDITOR"));
        if (words.isEmpty())
            throw AppError::raised(QStringLiteral("QUELMFILE_EDITOR is set but names no program"));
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
    throw AppError::raised(QStringLiteral("No plain-text editor found: install %1, or set QUELMFILE_EDITOR")
                               .arg(names.join(QStringLiteral(", "))));
}

void PlainTextEditor::prepare(QProcess &process, const QString &file) const
{
    const QStringList args = argumentsFor(file);
    process.setProgram(program);
    process.setArguments(args);
    // QProcess encodes arguments as text, which turns a name's bytes that are not UTF-8 into
    // U+FFFD: the editor would open another, new file. So the child runs the program itself with
    // the bytes; should that fail, QProcess's own attempt fails the same way and reports it.
    const QString path = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return;  // QProcess tells it was not found
    struct Exec {
        QByteArray path;
        QList<QByteArray> words;
        std::vector<char *> argv;
    };
    auto exec = std::make_shared<Exec>();
    exec->path = localpaths::encode(path);
    exec->words << localpaths::encode(program);
    for (const QString &arg : args)
        exec->words << localpaths::encode(arg);
    for (QByteArray &word : exec->words)
        exec->argv.push_back(word.data());
    exec->argv.push_back(nullptr);
    // Runs between fork and exec: nothing here may allocate.
    process.setChildProcessModifier([exec] { ::execv(exec->path.constData(), exec->argv.data()); });
}
