#pragma once

#include "platform/windows/authenticode.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class QProcess;

// The platform's check of an executable's code signature (Authenticode). It fails closed: a file
// that cannot be checked, for whatever reason, does not verify.
class CodeSignatureCheck {
public:
    virtual ~CodeSignatureCheck() = default;
    // Resolves when the file carries a valid signature of a trusted publisher; throws AppError with
    // the reason otherwise.
    virtual QCoro::Task<void> verify(QString file) = 0;
    // Ends the checks under way, which then fail; a check that runs a program ends it.
    virtual void stop() {}
};

// The reason shown for a failed check.
QString signatureProblemText(authenticode::Problem problem);

// Authenticode checked by `osslsigncode verify`, run as a process with an argument list. It trusts
// the system's certificate authorities, or only those in trustedCaFile when one is given.
class OsslsigncodeCheck : public CodeSignatureCheck {
public:
    static constexpr int TimeoutMs = 60000;

    explicit OsslsigncodeCheck(QString trustedCaFile = {}, QString program = QStringLiteral("osslsigncode"));
    ~OsslsigncodeCheck() override;  // ends the tool's runs under way
    QCoro::Task<void> verify(QString file) override;
    void stop() override;

    // What the tool's exit code and output say; None only for a clean success.
    static authenticode::Problem problemOf(int exitCode, const QByteArray &output);

private:
    QString m_caFile;
    QString m_program;
    // The tool's runs under way; shared with them, since a run may wake after this is gone.
    std::shared_ptr<std::vector<QProcess *>> m_running = std::make_shared<std::vector<QProcess *>>();
};

// The check this platform has: WinVerifyTrust on Windows (code_signature_windows), osslsigncode
// elsewhere (code_signature_posix).
std::unique_ptr<CodeSignatureCheck> systemCodeSignatureCheck();
