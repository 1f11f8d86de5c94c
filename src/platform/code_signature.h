#pragma once

#include "platform/windows/authenticode.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

// The platform's check of an executable's code signature (Authenticode). It fails closed: a file
// that cannot be checked, for whatever reason, does not verify.
class CodeSignatureCheck {
public:
    virtual ~CodeSignatureCheck() = default;
    // Resolves when the file carries a valid signature of a trusted publisher; throws AppError with
    // the reason otherwise.
    virtual QCoro::Task<void> verify(QString file) = 0;
};

// The reason shown for a failed check.
QString signatureProblemText(authenticode::Problem problem);

// Authenticode checked by `osslsigncode verify`, run as a process with an argument list. It trusts
// the system's certificate authorities, or only those in trustedCaFile when one is given.
class OsslsigncodeCheck : public CodeSignatureCheck {
public:
    static constexpr int TimeoutMs = 60000;

    explicit OsslsigncodeCheck(QString trustedCaFile = {}, QString program = QStringLiteral("osslsigncode"));
    QCoro::Task<void> verify(QString file) override;

    // What the tool's exit code and output say; None only for a clean success.
    static authenticode::Problem problemOf(int exitCode, const QByteArray &output);

private:
    QString m_caFile;
    QString m_program;
};

#ifdef Q_OS_WIN
// Authenticode through WinVerifyTrust (platform/windows/authenticode.cpp).
class WinVerifyTrustCheck : public CodeSignatureCheck {
public:
    QCoro::Task<void> verify(QString file) override;
};
#endif

// The check this platform has: WinVerifyTrust on Windows, osslsigncode elsewhere.
std::unique_ptr<CodeSignatureCheck> systemCodeSignatureCheck();
