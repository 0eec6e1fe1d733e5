#pragma once
// What the start-up needs of the process-wide desktop-coupon state, which the
// main window's side keeps: the flag that the program was started for the
// desktop coupon (false at creation).
class IDeskCouponState {
public:
    virtual ~IDeskCouponState() = default;
    virtual void SetStartedForCoupon(bool started) = 0;
    virtual bool IsStartedForCoupon() const = 0;
};
