// SPDX-License-Identifier: MIT
#pragma once

// Peers of the server in a child process of their own, so that only the
// window's ends of their connections count against the test process's
// descriptors. The child connects without blocking and holds the
// connections until told otherwise; it runs nothing but system calls, as a
// child of a threaded process must.

#include <QByteArray>
#include <QtGlobal>

#include <sys/types.h>

class PeerCrowd {
public:
    static constexpr int kMaxPeers = 256;

    PeerCrowd();
    ~PeerCrowd();
    PeerCrowd(const PeerCrowd &) = delete;
    PeerCrowd &operator=(const PeerCrowd &) = delete;

    bool started() const { return m_control >= 0; }
    // Starts `count` connections to 127.0.0.1:port; returns how many the child holds.
    int connect(quint16 port, int count) { return command('c', port, count); }
    // Peer i sends the request given at construction; returns 0.
    int send(int i) { return command('s', 0, i); }
    // Resets peer i (SO_LINGER 0); returns 0.
    int reset(int i) { return command('r', 0, i); }
    // Closes every peer in order; returns how many there were.
    int closeAll() { return command('x', 0, 0); }

    // The request the peers send; set before the crowd is made.
    static void setRequest(const QByteArray &request);

private:
    struct Command {
        char op;
        quint16 port;
        int count;
    };

    int command(char op, quint16 port, int count);
    [[noreturn]] static void serve(int control);

    pid_t m_pid = -1;
    int m_control = -1;
};
