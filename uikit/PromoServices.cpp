#include "uikit/PromoServices.h"

namespace {
AdvertiseBridgeFactory& BridgeFactory() {
    static AdvertiseBridgeFactory factory;
    return factory;
}
HotPlugStarter& Starter() {
    static HotPlugStarter starter;
    return starter;
}
}  // namespace

void SetAdvertiseBridgeFactory(AdvertiseBridgeFactory factory) {
    BridgeFactory() = std::move(factory);
}

std::unique_ptr<IBLLAdvertiseBridge> CreateAdvertiseBridge() {
    if (!BridgeFactory())
        return nullptr;
    return BridgeFactory()();
}

IHotPlugLoader* CHotPlugHolder::Get() const {
    return loader_.get();
}

void CHotPlugHolder::Set(std::unique_ptr<IHotPlugLoader> loader) {
    // The old loader goes first, so at most one plug-in is loaded at a time.
    loader_.reset();
    loader_ = std::move(loader);
}

CHotPlugHolder& GetHotPlugHolder() {
    // Deliberately leaked: its clean-up at exit would unload a library after
    // the loader lock is taken; the caption bar empties it in time.
    static CHotPlugHolder* holder = new CHotPlugHolder();
    return *holder;
}

void SendHotPlugEvent(CHotPlugHolder& holder, int code, const std::wstring& text) {
    IHotPlugLoader* loader = holder.Get();
    if (!loader)
        return;
    if (ITvHotPlugExport* plug = loader->GetExport())
        plug->OnEvent(code, text.c_str());
}

void SetHotPlugStarter(HotPlugStarter starter) {
    Starter() = std::move(starter);
}

void StartDefaultHotPlug(CHotPlugHolder& holder) {
    if (Starter())
        Starter()(holder);
}

IBLLUsageReport* GetUsageReport() {
    return dynamic_cast<IBLLUsageReport*>(GetEventReportParams());
}
