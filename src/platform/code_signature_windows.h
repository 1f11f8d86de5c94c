/*
 * Declares the Windows check, which keeps the inherited stop that does nothing.
 */
#pragma once

#include "platform/code_signature.h"

// Authenticode through WinVerifyTrust (platform/windows/authenticode.cpp).
class WinVerifyTrustCheck : public CodeSignatureCheck {
public:
    QCoro::Task<void> verify(QString file) override;
};
