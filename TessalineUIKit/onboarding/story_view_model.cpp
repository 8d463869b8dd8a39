#include "TessalineUIKit/onboarding/story_view_model.h"

#include <QVariantMap>

#include <algorithm>
#include <chrono>

namespace tessa::ui {

namespace {

double seconds(Clock::Duration duration) { return std::chrono::duration<double>(duration).count(); }

QString kindName(SegmentHighlight::Kind kind) {
    switch (kind) {
    case SegmentHighlight::Kind::idle: return QStringLiteral("idle");
    case SegmentHighlight::Kind::progress: return QStringLiteral("progress");
    case SegmentHighlight::Kind::complete: return QStringLiteral("complete");
    }
    return {};
}

}  // namespace

StoryViewModel::StoryViewModel(Clock &clock, QObject *parent) : QObject(parent), clock_(clock) {}

StoryViewModel::~StoryViewModel() { cancelTimer(); }

void StoryViewModel::setCount(int count) {
    count = std::max(count, 0);
    if (started_ || count == count_) return;
    count_ = count;
    emit countChanged();
}

QVariantList StoryViewModel::segmentList() const {
    QVariantList list;
    for (const SegmentHighlight &segment : state_.segments)
        list << QVariantMap{{QStringLiteral("kind"), kindName(segment.kind)},
                            {QStringLiteral("target"), segment.target},
                            {QStringLiteral("duration"), segment.duration}};
    return list;
}

std::optional<Clock::TimePoint> StoryViewModel::pageEnd() const {
    if (!timer_) return std::nullopt;
    return timerDue_;
}

void StoryViewModel::start() {
    if (started_) return;
    started_ = true;
    move(true);
}

std::optional<int> StoryViewModel::nextIndex(bool forward) const {
    if (forward) {
        if (currentIndex_ >= count_ - 1) return std::nullopt;
        return currentIndex_ + 1;
    }
    return std::max(currentIndex_ - 1, 0);
}

void StoryViewModel::move(bool forward) {
    if (!started_ || ended_) return;
    cancelTimer();
    const std::optional<int> next = nextIndex(forward);
    if (!next) {
        end();
        return;
    }
    segmentStart_ = clock_.now();
    if (paused_ || pressStart_) {
        // Held by its owner: the new page waits, empty, until let go.
        held_ = true;
        update(*next, 0, 0);
        return;
    }
    held_ = false;
    update(*next, 1.0, seconds(pageDuration));
    schedule(pageDuration);
}

void StoryViewModel::hold() {
    if (!started_ || ended_ || held_) return;
    cancelTimer();
    held_ = true;
    const double elapsed = seconds(clock_.now() - segmentStart_);
    update(currentIndex_, std::clamp(elapsed / seconds(pageDuration), 0.0, 1.0), 0);
}

void StoryViewModel::release() {
    if (!started_ || ended_ || !held_ || paused_ || pressStart_) return;
    const double fraction = currentFraction();
    const Clock::Duration remaining = std::chrono::duration_cast<Clock::Duration>(pageDuration * (1.0 - fraction));
    segmentStart_ = clock_.now() - (pageDuration - remaining);
    held_ = false;
    update(currentIndex_, 1.0, seconds(remaining));
    schedule(remaining);
}

double StoryViewModel::currentFraction() const {
    if (currentIndex_ < 0 || currentIndex_ >= int(state_.segments.size())) return 0;
    const SegmentHighlight &segment = state_.segments[std::size_t(currentIndex_)];
    switch (segment.kind) {
    case SegmentHighlight::Kind::progress: return std::clamp(segment.target, 0.0, 1.0);
    case SegmentHighlight::Kind::complete: return 1;
    case SegmentHighlight::Kind::idle: return 0;
    }
    return 0;
}

void StoryViewModel::press() {
    if (ended_) return;
    if (!pressStart_) pressStart_ = clock_.now();
    hold();
}

void StoryViewModel::touchEnded(qreal x, qreal width) {
    if (!pressStart_) return;
    const Clock::Duration held = clock_.now() - *pressStart_;
    pressStart_.reset();
    if (!started_ || ended_) return;
    if (held > holdThreshold || paused_) {
        // Only held the story (a tap does not override the owner's hold).
        release();
        return;
    }
    move(x > width * 0.5);
}

void StoryViewModel::cancelPress() {
    if (!pressStart_) return;
    pressStart_.reset();
    release();
}

void StoryViewModel::close() {
    if (!started_ || ended_) return;
    hold();
    end();
}

void StoryViewModel::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    emit pausedChanged();
    if (paused)
        hold();
    else
        release();
}

void StoryViewModel::update(int index, double progress, double duration) {
    currentIndex_ = index;
    state_.segments.assign(std::size_t(count_), SegmentHighlight::idle());
    for (int i = 0; i < count_; ++i) {
        if (i < index)
            state_.segments[std::size_t(i)] = SegmentHighlight::complete();
        else if (i == index)
            state_.segments[std::size_t(i)] = SegmentHighlight::progress(progress, duration);
    }
    emit stateChanged();
}

void StoryViewModel::schedule(Clock::Duration after) {
    cancelTimer();
    timerDue_ = clock_.now() + after;
    timer_ = clock_.callAfter(after, this, [this] {
        timer_.reset();
        move(true);
    });
}

void StoryViewModel::cancelTimer() {
    if (timer_) clock_.cancel(*timer_);
    timer_.reset();
}

void StoryViewModel::end() {
    cancelTimer();
    ended_ = true;
    emit endedChanged();
    emit completed();
}

}  // namespace tessa::ui
