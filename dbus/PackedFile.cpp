// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace PackedFile {

namespace {
// The first seal forbids changing the set of seals; the other three fix the length and the bytes.
constexpr int everySeal = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

bool writeAll(int fd, const char* data, qsizetype size)
{
    // One write may take only part: of 10 bytes with 6 taken, the next round starts at data + 6
    // with 4 left.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}
} // namespace

int make(QByteArrayView bytes)
{
    // Without MFD_ALLOW_SEALING the file would refuse the seals added below.
    const int fd = memfd_create("corvello-list", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    // The bytes go in first, as a file sealed against writing would take none.
    if (!writeAll(fd, bytes.data(), bytes.size()) || fcntl(fd, F_ADD_SEALS, everySeal) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The source is left with no mapping, so its destructor does not unmap what now belongs here.
Contents::Contents(Contents&& other) noexcept
    : m_mapped(std::exchange(other.m_mapped, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_read(std::move(other.m_read))
{
}

Contents& Contents::operator=(Contents&& other) noexcept
{
    // Assigned to itself, the object would otherwise unmap the bytes it goes on pointing to.
    if (this != &other) {
        if (m_mapped)
            munmap(const_cast<char*>(m_mapped), size_t(m_size));
        m_mapped = std::exchange(other.m_mapped, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_read = std::move(other.m_read);
    }
    return *this;
}

Contents::~Contents()
{
    if (m_mapped)
        munmap(const_cast<char*>(m_mapped), size_t(m_size));
}

std::optional<Contents> read(int fd)
{
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || st.st_size > largest)
        return std::nullopt;
    Contents c;
    // mmap refuses a length of zero, so an empty file gives empty contents here.
    if (st.st_size == 0)
        return c;
    // A mapping of a file that can still shrink would fault on the first page cut off; one
    // that can still be written would change under the reader. Sealed, it can do neither.
    const int seals = fcntl(fd, F_GET_SEALS);
    constexpr int fixed = F_SEAL_SHRINK | F_SEAL_WRITE;
    // The sign is tested first because a failed fcntl gives -1, whose bits are all set and would
    // pass for every seal.
    if (seals >= 0 && (seals & fixed) == fixed) {
        void* at = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        // If mapping fails, the bytes are read into memory below instead.
        if (at != MAP_FAILED) {
            c.m_mapped = static_cast<const char*>(at);
            c.m_size = qsizetype(st.st_size);
            return c;
        }
    }
    // Read at offsets, never through the descriptor's own position, which others may share.
    c.m_read = QByteArray(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < c.m_read.size()) {
        const ssize_t n = pread(fd, c.m_read.data() + done, size_t(c.m_read.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 means the file became shorter after fstat; the rest of the buffer is
        // uninitialised, so nothing is returned.
        if (n <= 0)
            return std::nullopt;
        done += n;
    }
    return c;
}

} // namespace PackedFile
