// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace interop {

// One peer program's process as the platform runs it, for PeerProcess: a
// child of the test on Linux (peer_runner_local.cpp); for the Windows build,
// whose tests run under Wine and whose peers are Linux programs, a child of
// the launcher that ctest starts on the Linux side (peer_runner_launcher.cpp
// with peer_launcher.py).
class PeerRunner {
public:
    PeerRunner();
    ~PeerRunner();
    PeerRunner(const PeerRunner &) = delete;
    PeerRunner &operator=(const PeerRunner &) = delete;

    // Starts the program with extra NAME=value entries in its environment;
    // false, with the reason in the output, when it could not be started.
    bool start(const QString &program, const QStringList &arguments,
               const QStringList &environment);
    // The output (standard output and error together) that came since the
    // last call, waiting up to `timeoutMs` for some when none has.
    QByteArray readOutput(int timeoutMs);
    bool running() const;
    // Waits up to `timeoutMs` for the program to end; true once it has.
    bool waitForEnd(int timeoutMs);
    // The exit status, once the program has ended.
    int exitCode() const;
    void closeInput();
    void kill();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A peer program's path: an absolute one when it is executable, a bare name
// found on PATH, where the peers run; empty when there is none.
QString findPeerProgram(const QString &program);

// Why no peer can be run at all, or nothing when peers can be: on Windows
// itself (run-tests.cmd of the tests zip) there is no Linux side and no
// launcher, so the tests that need a peer skip rather than fail.
QString peersUnavailable();

} // namespace interop
