// Runs every file of the fuzz corpus (or the files and folders given) through the fuzz target
// once, without fuzzing: a fault aborts, as it would under the fuzzer.
#include "fuzz_target.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList paths = app.arguments().mid(1);
    if (paths.isEmpty())
        paths << QStringLiteral(QUELM_FUZZ_CORPUS);

    QStringList files;
    for (const QString &path : paths) {
        if (QFileInfo(path).isDir()) {
            const QDir dir(path);
            for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
                files << dir.filePath(name);
        } else {
            files << path;
        }
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "No corpus files in %s\n", qPrintable(paths.join(QLatin1Char(' '))));
        return 1;
    }
    for (const QString &file : files) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "Cannot read %s\n", qPrintable(file));
            return 1;
        }
        const QByteArray input = f.readAll();
        std::printf("%s (%lld bytes)\n", qPrintable(file), static_cast<long long>(input.size()));
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
    }
    std::printf("Replayed %lld inputs\n", static_cast<long long>(files.size()));
    return 0;
}
