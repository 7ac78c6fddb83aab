// Exception kinds that the host layer and the units raise.
#pragma once

#include <stdexcept>
#include <string>

namespace Platform {

// Base of every error the project raises; the message says what was being
// done and on what ("cannot create tile file './Cache/1_0_0.png': ...").
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A value outside the range its destination can hold (a string index, a
// conversion to a 32-bit integer, a zoom outside the supported levels).
class ERangeError : public Exception {
public:
    using Exception::Exception;
};

// An argument no call can use (a latitude that is not a finite number); the
// message names the function and the value, and the call changed nothing.
class EArgumentError : public Exception {
public:
    using Exception::Exception;
};

// A list index outside 0..Count-1; the message names the index.
class EListError : public Exception {
public:
    using Exception::Exception;
};

// Files: creation, opening, reading and writing.
class EFileError : public Exception {
public:
    using Exception::Exception;
};
class EFCreateError : public EFileError {
public:
    using EFileError::EFileError;
};
class EFOpenError : public EFileError {
public:
    using EFileError::EFileError;
};
class EReadError : public EFileError {
public:
    using EFileError::EFileError;
};
class EWriteError : public EFileError {
public:
    using EFileError::EFileError;
};

// Thread creation, starting and waiting.
class EThreadError : public Exception {
public:
    using Exception::Exception;
};

// Bitmaps, images, fonts and drawing.
class EGraphicsError : public Exception {
public:
    using Exception::Exception;
};

// A named embedded resource that does not exist.
class EResNotFound : public Exception {
public:
    using Exception::Exception;
};

// A text that cannot be converted or formatted as asked.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The Internet client: a session or request that cannot be set up.
class EInetError : public Exception {
public:
    using Exception::Exception;
};

// Errno text for messages, thread-safe.
std::string SystemErrorText(int errorNumber);

}  // namespace Platform
