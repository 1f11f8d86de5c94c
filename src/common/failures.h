#pragma once

#include <QString>

// What the user started; a failure of it is shown behind its prefix ("Delete failed: ").
enum class Operation {
    Start,
    Connect,
    Disconnect,
    Listing,
    Profile,
    ChooseFolder,
    Copy,
    Delete,
    Rename,
    CreateFile,
    CreateFolder,
    Download,
    Upload,
    Edit,
    UpdateCheck,
    Update,
};

// The one table of failure prefixes.
QString failurePrefix(Operation operation);
