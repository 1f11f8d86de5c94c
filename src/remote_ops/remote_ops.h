#pragma once

#include "session/remote_entry.h"

#include <qcoro/qcorotask.h>

class QuelmFileHomeState;

// Deleting (folders with everything in them), renaming or moving, and creating files and folders
// on the server; each asks first, then refreshes the listing, or says why it failed.
class RemoteOps {
public:
    explicit RemoteOps(QuelmFileHomeState &state);

    QCoro::Task<void> deleteEntry(RemoteEntry entry);
    QCoro::Task<void> renameEntry(RemoteEntry entry);
    QCoro::Task<void> createFile();
    QCoro::Task<void> createFolder();

private:
    QuelmFileHomeState &m_state;
};
