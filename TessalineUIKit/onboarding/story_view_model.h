#pragma once

#include "TessalineUIKit/design/app_services.h"
#include "platform/clock/clock.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace tessa::ui {

// The look of one segment of the story's progress bar.
struct SegmentHighlight {
    enum class Kind { idle, progress, complete };
    Kind kind = Kind::idle;
    // For progress: the fraction the fill is to reach, and in how many
    // seconds (linearly) it gets there.
    double target = 0;
    double duration = 0;

    static SegmentHighlight idle() { return {}; }
    static SegmentHighlight complete() { return {Kind::complete}; }
    static SegmentHighlight progress(double target, double duration) { return {Kind::progress, target, duration}; }
    bool operator==(const SegmentHighlight &) const = default;
};

struct StoryState {
    std::vector<SegmentHighlight> segments;
    bool operator==(const StoryState &) const = default;
};

// The story pager's model: a fixed number of pages shown one at a time,
// each for `pageDuration` while its bar segment fills.
//
// States: not started (currentIndex −1) → running page k (one timer
// pending) ⇄ held page k (no timer) → ended. Two things hold the story: a
// press on the page, and the owner's `paused`; it runs again only when
// neither does. A press released after more than `holdThreshold` only held
// the story; a shorter one is a tap that goes back (left half, also exactly
// the middle) or on (right half). Running past the last page or close()
// ends the story: `completed` is emitted once and nothing moves afterwards.
// Times come from the monotonic clock given, never from the wall clock.
class StoryViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The number of pages; fixed once the story started.
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
    // The page shown; −1 before the start.
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY stateChanged)
    // One entry per page: {kind: "idle" | "progress" | "complete", target,
    // duration (seconds)}. Replaced on every change of the bar, also by an
    // equal one (the segment then restarts its fill).
    Q_PROPERTY(QVariantList segments READ segmentList NOTIFY stateChanged)
    // The owner's hold: true holds the story, false lets it run again unless
    // a press still holds it.
    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(bool ended READ ended NOTIFY endedChanged)

public:
    static constexpr Clock::Duration pageDuration{10000};
    static constexpr Clock::Duration holdThreshold{200};

    // `clock` must outlive the model.
    explicit StoryViewModel(Clock &clock = *AppServices::stores().clock, QObject *parent = nullptr);
    ~StoryViewModel() override;

    int count() const { return count_; }
    void setCount(int count);
    int currentIndex() const { return currentIndex_; }
    const StoryState &state() const { return state_; }
    QVariantList segmentList() const;
    bool paused() const { return paused_; }
    void setPaused(bool paused);
    bool ended() const { return ended_; }
    // Whether the story is held (no timer pending).
    bool isHeld() const { return held_; }
    // When the pending timer falls due; none while held or ended.
    std::optional<Clock::TimePoint> pageEnd() const;

    // The first appearance starts the first page; later ones do nothing.
    Q_INVOKABLE void start();
    // A press on the page began or moved: holds the story.
    Q_INVOKABLE void press();
    // The press ended at `x` in a page area `width` wide.
    Q_INVOKABLE void touchEnded(qreal x, qreal width);
    // The press was taken away (by a control, say): only its hold ends.
    Q_INVOKABLE void cancelPress();
    // The Back and Continue buttons.
    Q_INVOKABLE void goBack() { move(false); }
    Q_INVOKABLE void goForward() { move(true); }
    // The close button: freezes the bar and ends the story.
    Q_INVOKABLE void close();

    // The page to go to; none when going on from the last page ends the
    // story. Going back from the first page restarts it.
    std::optional<int> nextIndex(bool forward) const;

signals:
    void countChanged();
    void stateChanged();
    void pausedChanged();
    void endedChanged();
    // The story ended: ran past its last page or was closed. Once.
    void completed();

private:
    void move(bool forward);
    void hold();
    void release();
    void update(int index, double progress, double duration);
    void schedule(Clock::Duration after);
    void cancelTimer();
    void end();
    double currentFraction() const;

    Clock &clock_;
    int count_ = 0;
    int currentIndex_ = -1;
    StoryState state_;
    bool paused_ = false;
    bool started_ = false;
    bool ended_ = false;
    bool held_ = false;
    // When the shown page would have started had it never been held.
    Clock::TimePoint segmentStart_{};
    std::optional<Clock::TimePoint> pressStart_;
    std::optional<quint64> timer_;
    Clock::TimePoint timerDue_{};
};

}  // namespace tessa::ui
