// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackedList.h"

#include <QtEndian>

#include <cstring>

namespace PackedList {

namespace {

void putNumber(char*& out, quint32 n)
{
    qToLittleEndian(n, out);
    out += 4;
}

void putText(char*& out, const QString& text)
{
    putNumber(out, quint32(text.size()));
    qToLittleEndian<char16_t>(text.utf16(), text.size(), out);
    out += text.size() * 2;
}

// Reads from a block whose every read is checked against its end.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : m_at(bytes.constData()), m_end(bytes.constData() + bytes.size()) {}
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
        quint32 units = 0;
        if (!number(&units) || quint64(units) * 2 > quint64(left()))
            return false;
        *s = QString(qsizetype(units), Qt::Uninitialized);
        qFromLittleEndian<char16_t>(m_at, units, s->data());
        m_at += qsizetype(units) * 2;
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
    qsizetype size = 4 + n * 12;
    for (qsizetype i = 0; i < n; ++i)
        size += (addresses.at(i).size() + names.at(i).size()) * 2;
    QByteArray bytes(size, Qt::Uninitialized);
    char* out = bytes.data();
    putNumber(out, quint32(n));
    for (qsizetype i = 0; i < n; ++i) {
        putText(out, addresses.at(i));
        putText(out, names.at(i));
        putNumber(out, quint32(states.at(i)));
    }
    return bytes;
}

bool unpack(const QByteArray& bytes, QStringList* addresses, QStringList* names, QList<int>* states)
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
