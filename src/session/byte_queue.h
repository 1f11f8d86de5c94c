#pragma once

#include <QtGlobal>

#include <cstddef>
#include <vector>

// Bytes waiting for the channel window. The storage is reused; consumed bytes are dropped from
// the front only when that is cheap.
class ByteQueue {
public:
    bool empty() const { return m_head == m_bytes.size(); }
    const char *data() const { return m_bytes.data() + m_head; }
    size_t size() const { return m_bytes.size() - m_head; }
    void append(const char *data, size_t size)
    {
        if (m_head > 0 && m_head >= m_bytes.size() / 2) {
            m_bytes.erase(m_bytes.begin(), m_bytes.begin() + qsizetype(m_head));
            m_head = 0;
        }
        m_bytes.insert(m_bytes.end(), data, data + size);
    }
    void consume(size_t n)
    {
        m_head += n;
        if (m_head == m_bytes.size()) {
            m_bytes.clear();
            m_head = 0;
        }
    }
    void clear()
    {
        m_bytes.clear();
        m_head = 0;
    }

private:
    std::vector<char> m_bytes;
    size_t m_head = 0;
};
