// SPDX-License-Identifier: MIT
#include "peer_crowd.h"

#include "support/raw_sockets.h"

#include <algorithm>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The request, copied before the child is made: the child only reads it.
char g_request[64];
size_t g_requestSize = 0;
} // namespace

void PeerCrowd::setRequest(const QByteArray &request)
{
    g_requestSize = std::min(sizeof g_request, size_t(request.size()));
    std::copy_n(request.constData(), g_requestSize, g_request);
}

PeerCrowd::PeerCrowd()
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(pair[0]);
        // Nothing of the window's (its listener, the display connection)
        // stays open in the child.
        if (::dup2(pair[1], 3) < 0)
            ::_exit(1);
        ::close_range(4, ~0U, 0);
        serve(3);
    }
    ::close(pair[1]);
    if (m_pid > 0)
        m_control = pair[0];
    else
        ::close(pair[0]);
}

PeerCrowd::~PeerCrowd()
{
    if (m_control >= 0)
        ::close(m_control); // the child closes every peer and ends
    if (m_pid <= 0)
        return;
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            return;
        ::usleep(50000);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

int PeerCrowd::command(char op, quint16 port, int count)
{
    const Command c{op, port, count};
    if (m_control < 0 || ::write(m_control, &c, sizeof c) != sizeof c)
        return -1;
    pollfd p{m_control, POLLIN, 0};
    int reply = -1;
    if (::poll(&p, 1, 10000) != 1 || ::read(m_control, &reply, sizeof reply) != sizeof reply)
        return -1;
    return reply;
}

void PeerCrowd::serve(int control)
{
    int peers[kMaxPeers];
    int n = 0;
    Command c{};
    while (::read(control, &c, sizeof c) == sizeof c) {
        int reply = 0;
        const bool known = c.count >= 0 && c.count < n && peers[c.count] >= 0;
        if (c.op == 'c') {
            const sockaddr_in address = loopbackAddress(c.port);
            for (int i = 0; i < c.count && n < kMaxPeers; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                if (fd < 0)
                    break;
                ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
                peers[n++] = fd;
                // One after the other, as a load tester opens them: the
                // next starts once this one is through or held up.
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
            reply = n;
        } else if (c.op == 's' && known) {
            ::send(peers[c.count], g_request, g_requestSize, MSG_NOSIGNAL);
        } else if (c.op == 'r' && known) {
            setLingerZero(peers[c.count]);
            ::close(peers[c.count]);
            peers[c.count] = -1;
        } else if (c.op == 'x') {
            for (int i = 0; i < n; ++i) {
                if (peers[i] >= 0)
                    ::close(peers[i]);
            }
            reply = n;
            n = 0;
        }
        if (::write(control, &reply, sizeof reply) != sizeof reply)
            break;
    }
    ::_exit(0);
}
