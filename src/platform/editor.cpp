/*
 * Gives up ownership of a running editor; a null or ended process is simply destroyed.
 */
#include "editor.h"

#include <QProcess>

#include <memory>
#include <vector>

void leaveEditorRunning(std::unique_ptr<QProcess> process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->disconnect();
    // A parent would delete the process along with itself.
    process->setParent(nullptr);
    // Kept reachable and never destroyed.
    static auto *kept = new std::vector<QProcess *>;
    kept->push_back(process.release());
}
