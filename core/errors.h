// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <exception>

// A failure with the text the operator is shown. No handler catches one: it
// ends the handler and goes to the top-level error report, which shows
// message() in a box. Most are of the two kinds below; a failure of neither
// kind (no timer to be had) is an Error itself.
class Error : public std::exception {
public:
    explicit Error(QString message)
        : m_message(std::move(message))
    {
    }
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return "mbwire error"; }

private:
    QString m_message;
};

// A socket operation failed, or a socket notification carried an error.
class SocketError : public Error {
public:
    using Error::Error;
};

// A text typed by the operator is not what the field needs.
class ConvertError : public Error {
public:
    using Error::Error;
};
