#pragma once

// Authenticode verification through WinVerifyTrust, in plain Win32 C++ (built on Windows only).
// The kinds of failure are shared with the other platforms' check.

namespace authenticode {

enum class Problem {
    None,       // signed, unchanged, chains to a root the system trusts, for code signing
    NotSigned,  // no signature at all
    Tampered,   // the file changed after it was signed
    Untrusted,  // the signature does not chain to a trusted root, or the root is distrusted
    NotForCodeSigning,
    Expired,
    Revoked,
    RevocationUnknown,  // whether the certificate was revoked could not be found out
    NotAProgram,        // not a file that can carry an Authenticode signature
    CheckUnavailable,   // the check itself could not run
    Other,
};

#ifdef _WIN32
// Checks the file at `path` (UTF-16). `status`, when given, receives WinVerifyTrust's own code.
Problem verify(const wchar_t *path, long *status = nullptr);
#endif

}  // namespace authenticode
