// SPDX-License-Identifier: GPL-3.0-or-later
#include "SocketBytes.h"

// The kernel's own header: glibc's struct tcp_info lacks the byte counters.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

quint64 socketBytesReceived(int fd)
{
    if (fd < 0)
        return 0;
    tcp_info info{};
    socklen_t size = sizeof(info);
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0
        || size < offsetof(tcp_info, tcpi_bytes_received) + sizeof(info.tcpi_bytes_received))
        return 0;
    return info.tcpi_bytes_received;
}
