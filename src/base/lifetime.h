#pragma once

#include <memory>

// Whether the owner of a task is still there. A task that outlives a wait takes a guard before its
// first wait and checks it after every wait: once its owner has ended (the window closed) or is
// gone, the task touches nothing more.
class Lifetime {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(std::weak_ptr<const bool> token) : m_token(std::move(token)) {}
        explicit operator bool() const
        {
            const auto token = m_token.lock();
            return token && *token;
        }

    private:
        std::weak_ptr<const bool> m_token;
    };

    Lifetime() = default;
    ~Lifetime() { end(); }
    Lifetime(const Lifetime &) = delete;
    Lifetime &operator=(const Lifetime &) = delete;

    Guard guard() const { return Guard(m_token); }
    bool ended() const { return !*m_token; }
    void end() { *m_token = false; }

private:
    std::shared_ptr<bool> m_token = std::make_shared<bool>(true);
};
