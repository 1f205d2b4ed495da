// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// A packed list (PackedList) as GetListPacked hands it over: in a memory file of its own,
// sealed so that its bytes can never change, grow or shrink once it is made. Only the file's
// descriptor crosses the bus, a few bytes however long the list; the reader maps it and reads
// the list straight from there.
namespace PackedFile {

// The bytes in a new sealed memory file: its descriptor (the caller's to close), or -1.
int make(QByteArrayView bytes);

// What a reader holds of such a file: its bytes, mapped when the file is sealed so nobody can
// change or cut it meanwhile, read into memory otherwise.
class Contents {
public:
    Contents() = default;
    Contents(Contents&& other) noexcept;
    Contents& operator=(Contents&& other) noexcept;
    Contents(const Contents&) = delete;
    Contents& operator=(const Contents&) = delete;
    ~Contents();

    QByteArrayView bytes() const { return m_mapped ? QByteArrayView(m_mapped, m_size) : QByteArrayView(m_read); }

private:
    friend std::optional<Contents> read(int fd);
    const char* m_mapped = nullptr;
    qsizetype m_size = 0;
    QByteArray m_read;
};

// The file behind the descriptor, which stays the caller's; nothing when it is not a regular
// file, is larger than a list can be, or cannot be read.
std::optional<Contents> read(int fd);

// The largest file taken for a list.
inline constexpr qint64 largest = qint64(1) << 30;

} // namespace PackedFile
