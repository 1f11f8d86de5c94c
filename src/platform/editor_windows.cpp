#include "editor.h"

#include <QProcess>

PlainTextEditor PlainTextEditor::find()
{
    return {QStringLiteral("notepad.exe"), {}};
}

void PlainTextEditor::prepare(QProcess &process, const QString &file) const
{
    // Windows names are UTF-16, which QProcess passes on unchanged.
    process.setProgram(program);
    process.setArguments(argumentsFor(file));
}
