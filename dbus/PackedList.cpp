// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackedList.h"

#include <QStringEncoder>
#include <QtEndian>

#include <cstring>

namespace PackedList {

namespace {

void putNumber(char*& out, quint32 n)
{
    qToLittleEndian(n, out);
    out += 4;
}

void putText(char*& out, QStringEncoder& encoder, const QString& text)
{
    char* start = out + 4;
    // Most addresses and names are ASCII: byte for byte, with the encoder only for the rest.
    const ushort* from = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && from[i] < 0x80) {
        start[i] = char(from[i]);
        ++i;
    }
    char* end = i == n ? start + n : encoder.appendToBuffer(start + i, QStringView(text).sliced(i));
    putNumber(out, quint32(end - start));
    out = end;
}

// Reads from a block whose every read is checked against its end.
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : m_at(bytes.data()), m_end(bytes.data() + bytes.size()) {}
    qsizetype left() const { return m_end - m_at; }
    bool number(quint32* n)
    {
        if (left() < 4)
            return false;
        *n = qFromLittleEndian<quint32>(m_at);
        m_at += 4;
        return true;
    }
    bool text(QString* s)
    {
        quint32 bytes = 0;
        if (!number(&bytes) || bytes > quint64(left()))
            return false;
        // Straight from the block, with no state to carry between texts; a broken sequence
        // reads as U+FFFD.
        *s = QString::fromUtf8(m_at, qsizetype(bytes));
        m_at += bytes;
        return true;
    }

private:
    const char* m_at;
    const char* m_end;
};

} // namespace

QByteArray pack(const QStringList& addresses, const QStringList& names, const QList<int>& states)
{
    const qsizetype n = addresses.size();
    // Room for the worst case, three bytes a UTF-16 unit; cut to what was written.
    qsizetype room = 4 + n * 12;
    for (qsizetype i = 0; i < n; ++i)
        room += (addresses.at(i).size() + names.at(i).size()) * 3;
    QByteArray bytes(room, Qt::Uninitialized);
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    char* out = bytes.data();
    putNumber(out, quint32(n));
    for (qsizetype i = 0; i < n; ++i) {
        putText(out, encoder, addresses.at(i));
        putText(out, encoder, names.at(i));
        putNumber(out, quint32(states.at(i)));
    }
    bytes.truncate(out - bytes.constData());
    bytes.squeeze();
    return bytes;
}

bool unpack(QByteArrayView bytes, QStringList* addresses, QStringList* names, QList<int>* states)
{
    addresses->clear();
    names->clear();
    states->clear();
    Reader in(bytes);
    quint32 count = 0;
    // Every member takes 12 bytes at the least: a count beyond that is a lie, not a reason to
    // reserve memory for it.
    if (!in.number(&count) || quint64(count) * 12 > quint64(in.left()))
        return false;
    addresses->reserve(count);
    names->reserve(count);
    states->reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        QString address;
        QString name;
        quint32 state = 0;
        if (!in.text(&address) || !in.text(&name) || !in.number(&state)) {
            addresses->clear();
            names->clear();
            states->clear();
            return false;
        }
        addresses->append(std::move(address));
        names->append(std::move(name));
        states->append(int(state));
    }
    if (in.left() != 0) {
        addresses->clear();
        names->clear();
        states->clear();
        return false;
    }
    return true;
}

} // namespace PackedList
