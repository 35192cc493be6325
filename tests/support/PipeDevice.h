#pragma once

// A device that hands out data like a pipe: no size, no seeking, small pieces. Needs Qt Core only,
// so that the fuzz target can use it too.

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace testsupport {

class PipeDevice : public QIODevice
{
public:
    // `data`, then `fillerBytes` bytes of `filler` made as they are read, so that a pipe that seems
    // endless costs no memory; in pieces of at most `piece` bytes.
    explicit PipeDevice(const QByteArray& data, qint64 fillerBytes = 0, char filler = '\0', qint64 piece = 1000)
        : m_data(data), m_size(data.size() + fillerBytes), m_filler(filler), m_piece(piece)
    {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_size - m_pos + QIODevice::bytesAvailable(); }

    // Bytes taken from the pipe so far, whether or not the reader used them.
    qint64 delivered() const { return m_pos; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min({maxSize, m_size - m_pos, m_piece});
        if (n <= 0)
            return 0;
        const qint64 fromData = std::clamp<qint64>(m_data.size() - m_pos, 0, n);
        if (fromData > 0)
            std::memcpy(data, m_data.constData() + m_pos, size_t(fromData));
        std::memset(data + fromData, m_filler, size_t(n - fromData));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_size;
    char m_filler;
    qint64 m_piece;
    qint64 m_pos = 0;
};

} // namespace testsupport
