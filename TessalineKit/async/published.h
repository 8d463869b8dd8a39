#pragma once

#include "TessalineKit/model/o11y.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tessa {

// The read side of a published value: the current value plus a way to
// follow it. A new subscriber gets the current value at once, inside
// subscribe(), and then every later assignment, in assignment order,
// synchronously on the assigning thread. A subscriber that needs another
// thread or a later loop turn moves delivery there itself.
//
// Not thread-safe: assign, subscribe and unsubscribe on one thread (the
// application's), as everything else in the core library.
template <typename T> class Publisher {
public:
    using Callback = std::function<void(const T &)>;
    using SubscriptionId = quint64;

    Publisher(const Publisher &) = delete;
    Publisher &operator=(const Publisher &) = delete;

    const T &value() const { return value_; }

    // Calls `callback` with the current value now and with every value
    // assigned later, until `context` is destroyed (when one is given) or
    // unsubscribe() is called. A callback that throws is logged; the others
    // still get the value.
    SubscriptionId subscribe(QObject *context, Callback callback) {
        const SubscriptionId id = ++lastId_;
        auto entry = std::make_shared<Entry>(
            Entry{id, context != nullptr, QPointer<QObject>(context), std::move(callback), true});
        entries_.push_back(entry);
        // A copy: the callback may assign, which must not change what this
        // first delivery sees.
        const T current = value_;
        deliver(*entry, current);
        return id;
    }

    void unsubscribe(SubscriptionId id) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if ((*it)->id == id) {
                (*it)->active = false;
                entries_.erase(it);
                return;
            }
        }
    }

    // Live subscriptions (those whose context still exists).
    std::size_t subscriberCount() const {
        std::size_t count = 0;
        for (const auto &entry : entries_)
            if (entry->active && (!entry->hasContext || entry->context)) ++count;
        return count;
    }

protected:
    Publisher() : value_() {}
    explicit Publisher(T initial) : value_(std::move(initial)) {}

    // Stores the value, then delivers it. An assignment made by a subscriber
    // during a delivery is stored at once but delivered after the current
    // one has reached every subscriber, so each subscriber sees the values
    // in assignment order.
    void assign(T newValue) {
        value_ = std::move(newValue);
        pending_.push_back(value_);
        if (delivering_) return;
        delivering_ = true;
        while (!pending_.empty()) {
            const T next = std::move(pending_.front());
            pending_.pop_front();
            // Subscribers added during this delivery already got the current
            // value from subscribe().
            const auto snapshot = entries_;
            for (const auto &entry : snapshot) deliver(*entry, next);
        }
        delivering_ = false;
        prune();
    }

private:
    struct Entry {
        SubscriptionId id;
        bool hasContext;
        QPointer<QObject> context;
        Callback callback;
        bool active;
    };

    static void deliver(const Entry &entry, const T &value) {
        if (!entry.active || (entry.hasContext && !entry.context)) return;
        try {
            entry.callback(value);
        } catch (...) {
            o11y::logError(std::current_exception());
        }
    }

    void prune() {
        std::erase_if(entries_,
                      [](const std::shared_ptr<Entry> &e) { return !e->active || (e->hasContext && !e->context); });
    }

    T value_;
    std::vector<std::shared_ptr<Entry>> entries_;
    std::deque<T> pending_;
    bool delivering_ = false;
    SubscriptionId lastId_ = 0;
};

// The owner's side: a published value that can be assigned. Owners keep a
// Published<T> and hand out the Publisher<T> base to readers.
template <typename T> class Published : public Publisher<T> {
public:
    Published() = default;
    explicit Published(T initial) : Publisher<T>(std::move(initial)) {}

    // Every assignment is delivered, also one equal to the current value.
    void set(T newValue) { this->assign(std::move(newValue)); }
    Published &operator=(T newValue) {
        set(std::move(newValue));
        return *this;
    }
};

// Follows the values assigned from now on (with `skipCurrent` false, the
// current one too; by default it is skipped, as the subscriber has already
// read it). Each value reaches `callback` in a later turn of `context`'s
// event loop, never inside the assignment, in assignment order. Ends with
// `context` or unsubscribe().
template <typename T, typename Callback>
typename Publisher<T>::SubscriptionId subscribeToLaterValues(Publisher<T> &publisher, QObject *context,
                                                             Callback callback, bool skipCurrent = true) {
    auto subscribed = std::make_shared<bool>(!skipCurrent);
    const QPointer<QObject> guard(context);
    const auto id = publisher.subscribe(context, [subscribed, guard, callback](const T &value) {
        if (!*subscribed || !guard) return;
        QMetaObject::invokeMethod(
            guard.data(), [callback, value] { callback(value); }, Qt::QueuedConnection);
    });
    *subscribed = true;
    return id;
}

}  // namespace tessa
