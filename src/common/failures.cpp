/*
 * Maps each operation to the text shown before its error. Callers append the error text directly,
 * so every prefix has to end in a colon and a space.
 */
#include "common/failures.h"

QString failurePrefix(Operation operation)
{
    // There is no default case, so a compiler that checks enum switches can warn when a new
    // operation has no prefix.
    switch (operation) {
    case Operation::Start:
        return QStringLiteral("Start failed: ");
    case Operation::Connect:
        return QStringLiteral("Connection/list failed: ");
    case Operation::Disconnect:
        return QStringLiteral("Disconnect failed: ");
    case Operation::Listing:
        return QStringLiteral("Listing failed: ");
    case Operation::Profile:
        return QStringLiteral("Profile failed: ");
    case Operation::ChooseFolder:
        return QStringLiteral("Choose folder failed: ");
    case Operation::Copy:
        return QStringLiteral("Copy failed: ");
    case Operation::Delete:
        return QStringLiteral("Delete failed: ");
    case Operation::Rename:
        return QStringLiteral("Rename failed: ");
    case Operation::CreateFile:
        return QStringLiteral("File creation failed: ");
    case Operation::CreateFolder:
        return QStringLiteral("Create failed: ");
    case Operation::Download:
        return QStringLiteral("Download failed: ");
    case Operation::Upload:
        return QStringLiteral("Upload failed: ");
    case Operation::Edit:
        return QStringLiteral("Edit (Notepad) failed: ");
    case Operation::UpdateCheck:
        return QStringLiteral("Update check failed: ");
    case Operation::Update:
        return QStringLiteral("Update failed: ");
    // The credential store cases are whole sentences, because the user started no operation that a
    // short "failed" could refer to.
    case Operation::PasswordRead:
        return QStringLiteral("Passwords could not be read from the credential store: ");
    case Operation::PasswordStore:
        return QStringLiteral("Passwords could not be stored in the credential store: ");
    }
    // Reached only with a value outside the enumerators; the error text then stands without a
    // prefix.
    return {};
}
