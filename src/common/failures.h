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
    // Not started by the user, but shown the same way: the credential store refused.
    PasswordRead,
    PasswordStore,
};

// The one table of failure prefixes.
QString failurePrefix(Operation operation);
