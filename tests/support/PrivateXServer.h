#pragma once

#include <string>

#include <sys/types.h>

namespace qalder::test {

/// An Xvfb of the test's own, for a test that ends the X server under its clients. Xvfb picks
/// a free display number itself, so no other server can take it between choosing and
/// listening. Ended on destruction.
class PrivateXServer
{
public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    /// ":N" once the server accepts connections; empty when it did not start in time.
    const std::string& display() const { return display_; }
    /// Ends the server (it closes every client's connection on the way) and waits for it.
    void end();

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace qalder::test
