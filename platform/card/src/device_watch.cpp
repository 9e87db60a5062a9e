/*
 * Watches the card state folder and reports the set of plugged cards whenever it changes. The
 * constructor records the current set and creates an inotify watch on the folder plus an eventfd
 * for shutdown, then starts the thread. After each batch of folder events the thread reloads the
 * table, and it calls the callback on that thread only when the set differs. The destructor
 * signals the eventfd and joins the thread before closing either descriptor.
 */
#include <platform/card/device_watch.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vex::card {

// Cards not marked plugged are left out; an empty table gives an empty set.
std::set<int> PresentCards(const CardTable &table) {
    std::set<int> present;
    for (const auto &[index, card] : table.cards)
        if (card.plugged) present.insert(index);
    return present;
}

DeviceWatcher::DeviceWatcher(std::function<void(const std::set<int> &)> changed)
    : changed_(std::move(changed)), folder_(StateFolder()) {
    StateStore store(folder_);
    // Make the folder exist (an update that changes nothing writes nothing).
    store.Update([](CardTable &) { return false; });
    present_ = PresentCards(store.Load());
    // Non-blocking, so the drain loop in ThreadMain stops when the queue is empty instead of
    // waiting.
    inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify_ < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
    if (::inotify_add_watch(inotify_, folder_.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE) <
        0) {
        const int err = errno;
        ::close(inotify_);
        throw std::system_error(err, std::generic_category(), "inotify_add_watch " + folder_);
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        const int err = errno;
        ::close(inotify_);
        throw std::system_error(err, std::generic_category(), "eventfd");
    }
    thread_ = std::thread([this] { ThreadMain(); });
}

// The write makes poll report fds[1], which ends ThreadMain. The join comes before the closes so
// the thread never polls a closed descriptor.
DeviceWatcher::~DeviceWatcher() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(wake_);
    ::close(inotify_);
}

void DeviceWatcher::ThreadMain() {
    StateStore store(folder_, [](const std::string &) {});
    for (;;) {
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Shutdown takes precedence over pending folder events.
        if (fds[1].revents) return;
        alignas(inotify_event) char buffer[4096];
        // Event contents are discarded; any change only triggers a full reload.
        while (::read(inotify_, buffer, sizeof buffer) > 0) {
        }
        std::set<int> now;
        try {
            now = PresentCards(store.Load());
        } catch (const std::exception &) {
            // A failed load is ignored, and the next folder event tries again.
            continue;
        }
        // Comparing with the last reported set keeps rewrites that change nothing from reaching
        // the callback.
        if (now != present_) {
            present_ = now;
            changed_(present_);
        }
    }
}

}  // namespace vex::card
