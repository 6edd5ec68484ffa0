#pragma once

#include "foundation/clock.h"

#include <atomic>

// A settable clock; installs itself for its lifetime. Worker threads may read it.
class FakeClock : public Clock {
public:
    explicit FakeClock(qint64 start_us = 1766311200000000LL /* 2025-12-21 10:00 UTC */)
        : now_(start_us) {
        set_clock(this);
    }
    ~FakeClock() override { set_clock(nullptr); }
    qint64 now_us() const override { return now_; }
    void set_us(qint64 us) { now_ = us; }
    void advance_ms(qint64 ms) { now_ += ms * 1000; }

private:
    std::atomic<qint64> now_;
};
