#pragma once

namespace orvel {

// Blocking pause of the site-1 worker; a fake in tests records the pauses instead.
class Pauser {
public:
    virtual ~Pauser() = default;
    virtual void Pause(int ms) = 0;
};

class SleepPauser : public Pauser {
public:
    void Pause(int ms) override;
};

}  // namespace orvel
