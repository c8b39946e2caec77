// Asks a window on an X display whether its program still handles events:
// a ping of the window manager's protocol, which the window's event loop
// answers to the root window.
#pragma once

#include <string>

class CPinger {
  public:
    // Connects to |display|.
    explicit CPinger(const std::string& display);
    ~CPinger();
    CPinger(const CPinger&) = delete;
    CPinger& operator=(const CPinger&) = delete;

    bool Valid() const;

    // The milliseconds |window| (its id in decimal) took to answer; -1 when
    // it did not answer within |limitMs|.
    long Ping(const std::string& window, long limitMs);

  private:
    struct sConnection;
    sConnection* connection_ = nullptr;
};
