#pragma once

#include <chrono>

// Settings of the SSH layer: its keep-alive and how long the opening may wait for the server.
struct SshOptions {
    std::chrono::milliseconds keepAliveInterval{10'000};
    std::chrono::milliseconds identificationTimeout{30'000};
    // The key exchange, the authentication, the channel's opening and the SFTP start each fail
    // when the server has not let them finish within this time.
    std::chrono::milliseconds stepTimeout{30'000};
};
