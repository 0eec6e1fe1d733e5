/*
 * Supplies the channel id and machine code to the network layer through one replaceable object
 * that lives in a function-local static.
 */
#include "app/ProgramIdentity.h"

#include <memory>

#include "BLL/BLLWin.h"
#include "net/NetIdentity.h"

namespace app_identity {

namespace {

class ProgramIdentity final : public net_identity::IProgramIdentity {
public:
    explicit ProgramIdentity(std::function<std::wstring()> machineCode)
        : machineCode_(std::move(machineCode)) {}
    std::wstring GetChannelId() const override { return BLLWin::GetChannelId(); }
    // Asked anew on each call; calling an empty std::function would throw, hence the test.
    std::wstring GetMachineCode() const override { return machineCode_ ? machineCode_() : std::wstring(); }

private:
    std::function<std::wstring()> machineCode_;
};

}  // namespace

void InstallProgramIdentity(std::function<std::wstring()> machineCode) {
    static std::unique_ptr<ProgramIdentity> identity;
    // Withdrawn first, because the assignment below destroys the object installed before.
    net_identity::SetProgramIdentity(nullptr);
    identity = std::make_unique<ProgramIdentity>(std::move(machineCode));
    net_identity::SetProgramIdentity(identity.get());
}

}  // namespace app_identity
