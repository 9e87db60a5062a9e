/*
 * Keeps a mutex-guarded list of device callbacks per category, each under an integer cookie.
 * AddDeviceProvider appends to the list and RemoveDeviceProvider erases by cookie. The detail
 * functions collect devices or categories from the list in registration order.
 */
#include "device_providers.h"

#include <algorithm>
#include <mutex>

namespace vex::media {
namespace {

struct Provider {
    int cookie;
    CLSID category;
    DeviceProvider give;
};

struct Providers {
    std::mutex lock;
    int nextCookie = 1;
    std::vector<Provider> list;
};

Providers &TheProviders() {
    static auto *providers = new Providers;  // outlives static destruction order questions
    return *providers;
}

}  // namespace

int AddDeviceProvider(REFCLSID category, DeviceProvider provider) {
    auto &p = TheProviders();
    std::lock_guard guard(p.lock);
    // Cookies start at 1 and only grow, so a removed cookie is not handed out again.
    const int cookie = p.nextCookie++;
    p.list.push_back({cookie, category, std::move(provider)});
    return cookie;
}

void RemoveDeviceProvider(int cookie) {
    auto &p = TheProviders();
    std::lock_guard guard(p.lock);
    // An unknown cookie erases nothing.
    std::erase_if(p.list, [&](const Provider &x) { return x.cookie == cookie; });
}

namespace detail {

std::vector<DeviceEntry> ProvidedDevices(REFCLSID category) {
    // These are copies of the callbacks, so one removed in the meantime may still run for this
    // call.
    std::vector<DeviceProvider> gives;
    {
        auto &p = TheProviders();
        std::lock_guard guard(p.lock);
        for (const auto &x : p.list)
            if (x.category == category) gives.push_back(x.give);
    }
    // Providers run without the lock: they may take their own (the card's shared state).
    std::vector<DeviceEntry> devices;
    for (const auto &give : gives) {
        auto more = give();
        for (auto &d : more) devices.push_back(std::move(d));
    }
    return devices;
}

std::vector<CLSID> ProvidedCategories() {
    auto &p = TheProviders();
    std::lock_guard guard(p.lock);
    std::vector<CLSID> categories;
    // Keeps the first appearance of each category.
    for (const auto &x : p.list)
        if (std::find(categories.begin(), categories.end(), x.category) == categories.end())
            categories.push_back(x.category);
    return categories;
}

}  // namespace detail
}  // namespace vex::media
