#pragma once
// The online container (its owner builds it out); the pages call this much.
class OnlineRenewHandler {
public:
    void ShowMainPage() {}
};
