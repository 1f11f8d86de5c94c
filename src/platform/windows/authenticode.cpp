/*
 * Checks a program file's Authenticode signature and sorts the outcome into a Problem. verify()
 * first looks at the file's header itself, then asks WinVerifyTrust, and problemOf() maps the
 * resulting code. The raw code goes to the caller beside the Problem, so that codes grouped
 * together can still be told apart.
 */
#include "authenticode.h"

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

namespace authenticode {

namespace {

// Several codes share one Problem, and a code not listed becomes Other, so an unfamiliar failure
// is never reported as None.
Problem problemOf(LONG status)
{
    switch (status) {
    case ERROR_SUCCESS:
        return Problem::None;
    case TRUST_E_NOSIGNATURE:
        return Problem::NotSigned;
    case TRUST_E_BAD_DIGEST:
    case CRYPT_E_HASH_VALUE:
        return Problem::Tampered;
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
    case CERT_E_UNTRUSTEDTESTROOT:
    case TRUST_E_EXPLICIT_DISTRUST:
    case CERT_E_UNTRUSTEDCA:
        return Problem::Untrusted;
    case CERT_E_WRONG_USAGE:
    case CERT_E_PURPOSE:
        return Problem::NotForCodeSigning;
    case CERT_E_EXPIRED:
    case CERT_E_VALIDITYPERIODNESTING:
        return Problem::Expired;
    case CERT_E_REVOKED:
    case CRYPT_E_REVOKED:
        return Problem::Revoked;
    // These mean the revocation check gave no answer, for example when offline; they stay apart
    // from a certificate known to be revoked.
    case CERT_E_REVOCATION_FAILURE:
    case CRYPT_E_REVOCATION_OFFLINE:
    case CRYPT_E_NO_REVOCATION_CHECK:
        return Problem::RevocationUnknown;
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
    case TRUST_E_PROVIDER_UNKNOWN:
        return Problem::NotAProgram;
    case TRUST_E_ACTION_UNKNOWN:
        return Problem::CheckUnavailable;
    default:
        return Problem::Other;
    }
}

// Whether the file starts as a Windows program does: "MZ", and "PE\0\0" where its header points.
// Wine's WinVerifyTrust reports such a file as merely unsigned. A file that cannot be read is
// left to WinVerifyTrust.
bool lacksProgramHeader(const wchar_t *path)
{
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // 64 bytes are just enough: the offset of the PE header fills the last four, 0x3C to 0x3F.
    unsigned char dos[64] = {};
    unsigned char pe[4] = {};
    DWORD got = 0;
    bool program =
        ReadFile(file, dos, sizeof(dos), &got, nullptr) && got == sizeof(dos) && dos[0] == 'M' && dos[1] == 'Z';
    if (program) {
        // The offset is little-endian: bytes F8 00 00 00 give 248. A top byte of 0x80 or more
        // makes it negative, which the next test rejects. An offset past the end of the file is
        // caught by the short read.
        const LONG at = LONG(dos[0x3C] | dos[0x3D] << 8 | dos[0x3E] << 16 | unsigned(dos[0x3F]) << 24);
        program = at > 0 && SetFilePointer(file, at, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER
            && ReadFile(file, pe, sizeof(pe), &got, nullptr) && got == sizeof(pe) && pe[0] == 'P' && pe[1] == 'E'
            && pe[2] == 0 && pe[3] == 0;
    }
    CloseHandle(file);
    return !program;
}

}  // namespace

Problem verify(const wchar_t *path, long *status)
{
    if (lacksProgramHeader(path)) {
        // Reports the code WinVerifyTrust uses for an unknown kind of file, so status agrees with
        // the returned Problem.
        if (status)
            *status = TRUST_E_SUBJECT_FORM_UNKNOWN;
        return Problem::NotAProgram;
    }
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path;

    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    // The whole chain's revocation is checked; a check that cannot be made fails.
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    // VERIFY leaves state behind in data, which the CLOSE call below must release whatever the
    // result.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // This handle value tells WinVerifyTrust that no user is present, so it shows no dialog.
    const HWND noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);
    LONG result = WinVerifyTrust(noWindow, &action, &data);
    // With no signature at all, the file's own kind tells whether it could carry one.
    if (result == TRUST_E_NOSIGNATURE) {
        // Must be read straight after WinVerifyTrust, before another call changes the last error.
        const DWORD detail = GetLastError();
        if (detail == static_cast<DWORD>(TRUST_E_SUBJECT_FORM_UNKNOWN)
            || detail == static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN))
            result = static_cast<LONG>(detail);
    }
    // The same data goes back in, since it holds the state to free; the verdict is already in
    // result and this call's return value is not used.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(noWindow, &action, &data);

    if (status)
        *status = result;
    return problemOf(result);
}

}  // namespace authenticode
