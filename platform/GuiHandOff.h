#pragma once
// Posting work from a worker thread to the thread of a Qt object.
//
// The functor is built on the posting thread and run on the object's
// thread; Qt's event queue orders the two with a futex that ThreadSanitizer
// cannot see, so every capture would read as a race to it. Posting under
// one lock, and taking that lock once before the functor touches what it
// captured, makes the order one the checker sees as well. The lock is held
// only while posting, never while waiting, so it can block neither side.

#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <utility>

namespace klb {

inline std::mutex& HandOffLock()
{
    static std::mutex lock;
    return lock;
}

template <class F>
void PostToGui(QObject* context, F&& f)
{
    std::lock_guard<std::mutex> posting(HandOffLock());
    QMetaObject::invokeMethod(
        context,
        [f = std::forward<F>(f)]() mutable {
            {
                std::lock_guard<std::mutex> posted(HandOffLock());
            }
            f();
        },
        Qt::QueuedConnection);
}

}  // namespace klb
