#include "TessalineUIKit/settings/hotkey_recorder_model.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/pasteboard_repository.h"
#include "TessalineKit/services/hotkey_words.h"
#include "platform/hotkeys/global_hotkeys.h"
#include "platform/hotkeys/hotkey_store.h"

#include <utility>

namespace tessa::ui {
namespace {

bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_unknown: return true;
    default: return false;
    }
}

QString errorKey(platform::HotkeyError::Kind kind) {
    switch (kind) {
    case platform::HotkeyError::Kind::Unavailable: return QStringLiteral("hotkeys.unavailable");
    case platform::HotkeyError::Kind::Taken: return QStringLiteral("settings.hotkeys.error.taken");
    case platform::HotkeyError::Kind::Duplicate: return QStringLiteral("settings.hotkeys.error.duplicate");
    case platform::HotkeyError::Kind::UnsupportedKey: return QStringLiteral("settings.hotkeys.error.unsupported");
    }
    return QStringLiteral("settings.hotkeys.error.unsupported");
}

}  // namespace

RecordingStep recordingStep(int key, int modifiers) {
    // The keypad flag says where a key is, not which: it is no modifier.
    const auto held = Qt::KeyboardModifiers(modifiers) &
                      (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
    if (isModifierKey(key)) return {RecordingStep::Kind::wait, {}};
    const bool plain = !(held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && held == Qt::NoModifier && key == Qt::Key_Escape) return {RecordingStep::Kind::cancel, {}};
    if (plain && held == Qt::NoModifier && (key == Qt::Key_Backspace || key == Qt::Key_Delete))
        return {RecordingStep::Kind::clear, {}};
    if (plain) return {RecordingStep::Kind::needsModifier, {}};
    // Shift turns a tab backwards; the combination is still Shift+Tab.
    if (key == Qt::Key_Backtab) key = Qt::Key_Tab;
    return {RecordingStep::Kind::accept, QKeySequence(QKeyCombination(held, Qt::Key(key)))};
}

IdleKey idleKey(int key, int modifiers) {
    const auto held = Qt::KeyboardModifiers(modifiers) &
                      (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
    if (held != Qt::NoModifier) return IdleKey::ignore;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return IdleKey::press;
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return IdleKey::clear;
    default: return IdleKey::ignore;
    }
}

HotkeyRecorderModel::HotkeyRecorderModel(QString name, QString titleKey, HotkeysSettingsModel &owner)
    : QObject(&owner), name_(std::move(name)), title_(localized(titleKey)), owner_(owner) {}

HotkeyRecorderModel::~HotkeyRecorderModel() = default;

QKeySequence HotkeyRecorderModel::shortcut() const { return owner_.store().shortcut(name_).value_or(QKeySequence()); }

QString HotkeyRecorderModel::shortcutText() const {
    // What the route holds: never a key the desktop did not grant.
    if (owner_.hotkeys().route() != platform::HotkeyRoute::none) return owner_.hotkeys().trigger(name_);
    return shortcut().toString(QKeySequence::NativeText);
}

static QString refusalText(const platform::HotkeyRefusal &refusal) {
    return localizedFormat(errorKey(refusal.kind), {refusal.sequence.toString(QKeySequence::NativeText)});
}

QString HotkeyRecorderModel::errorMessage() const {
    if (!errorMessage_.isEmpty()) return errorMessage_;
    // The stored combination the desktop refused (at the start, or taken
    // since): the recorder shows none, and why.
    const auto refusal = owner_.hotkeys().refusal(name_);
    if (!refusal || refusal->sequence != shortcut() || owner_.hotkeys().route() == platform::HotkeyRoute::none)
        return {};
    return refusalText(*refusal);
}

QString HotkeyRecorderModel::command() const {
    return QStringLiteral("gapplication action %1 %2")
        .arg(owner_.hotkeys().applicationId(), platform::hotkeyActionName(name_));
}

QStringList HotkeyRecorderModel::commandPieces() const {
    QStringList pieces;
    const QString text = command();
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype space = text.indexOf(u' ', start);
        const qsizetype end = space < 0 ? text.size() : space + 1;
        pieces.append(text.mid(start, end - start));
        start = end;
    }
    return pieces;
}

void HotkeyRecorderModel::copyCommand() {
    if (const auto &pasteboard = AppServices::container().pasteboard()) pasteboard->copyToPasteboard(command());
}

void HotkeyRecorderModel::startRecording() {
    setErrorMessage(QString());
    setRecording(true);
}

void HotkeyRecorderModel::cancelRecording() { setRecording(false); }

void HotkeyRecorderModel::clear() {
    setRecording(false);
    setErrorMessage(QString());
    record(QKeySequence());
}

bool HotkeyRecorderModel::keyPressed(int key, int modifiers) {
    if (!recording_) {
        switch (idleKey(key, modifiers)) {
        case IdleKey::ignore: return false;
        case IdleKey::press: armedKey_ = key; return true;
        case IdleKey::clear:
            if (!shortcut().isEmpty()) clear();
            return true;
        }
        return false;
    }
    const RecordingStep step = recordingStep(key, modifiers);
    switch (step.kind) {
    case RecordingStep::Kind::wait: return true;
    case RecordingStep::Kind::cancel: cancelRecording(); return true;
    case RecordingStep::Kind::clear: clear(); return true;
    case RecordingStep::Kind::needsModifier:
        setErrorMessage(localized(QStringLiteral("settings.hotkeys.error.needs-modifier")));
        return true;
    case RecordingStep::Kind::accept:
        setRecording(false);
        record(step.sequence);
        return true;
    }
    return true;
}

bool HotkeyRecorderModel::keyReleased(int key, int modifiers) {
    Q_UNUSED(modifiers)
    if (recording_ || key != armedKey_ || armedKey_ == 0) return false;
    armedKey_ = 0;
    startRecording();
    return true;
}

void HotkeyRecorderModel::record(const QKeySequence &sequence) {
    try {
        const QKeySequence before = shortcut();
        owner_.store().record(owner_.hotkeys(), name_, sequence);
        recorded_ = Recorded{sequence, before};
        setErrorMessage(QString());
    } catch (const platform::HotkeyError &error) {
        setErrorMessage(localizedFormat(errorKey(error.kind()), {sequence.toString(QKeySequence::NativeText)}));
    }
    emit shortcutChanged();
}

void HotkeyRecorderModel::refusedLater() {
    const auto refusal = owner_.hotkeys().refusal(name_);
    if (recorded_ && refusal && refusal->sequence == recorded_->sequence && shortcut() == recorded_->sequence) {
        owner_.store().setShortcut(name_, recorded_->before);
        setErrorMessage(refusalText(*refusal));
    }
    recorded_.reset();
    emit shortcutChanged();
    emit errorMessageChanged();
}

void HotkeyRecorderModel::setRecording(bool recording) {
    armedKey_ = 0;
    if (recording_ == recording) return;
    recording_ = recording;
    if (recording)
        owner_.recordingStarted(this);
    else
        owner_.recordingEnded(this);
    emit isRecordingChanged();
}

void HotkeyRecorderModel::setErrorMessage(const QString &message) {
    if (errorMessage_ == message) return;
    errorMessage_ = message;
    emit errorMessageChanged();
}

HotkeysSettingsModel::HotkeysSettingsModel(platform::GlobalHotkeys &hotkeys, platform::HotkeyStore &store,
                                           QObject *parent)
    : QObject(parent), hotkeys_(hotkeys), store_(store), grantsNoKey_(hotkeys.grantsNoKey()) {
    for (const QString &name : platform::HotkeyStore::names())
        recorders_.append(new HotkeyRecorderModel(name, hotkeyTitleKey(name), *this));
    const auto shortcutsChanged = [this] {
        for (HotkeyRecorderModel *recorder : std::as_const(recorders_)) {
            emit recorder->shortcutChanged();
            emit recorder->errorMessageChanged();
        }
    };
    connect(&hotkeys_, &platform::GlobalHotkeys::triggersChanged, this, [this, shortcutsChanged] {
        shortcutsChanged();
        // Whether any key was granted decides what the pane shows.
        if (std::exchange(grantsNoKey_, hotkeys_.grantsNoKey()) != grantsNoKey_) emit routeChanged();
    });
    connect(&hotkeys_, &platform::GlobalHotkeys::refused, this, [this](const QString &name) {
        if (HotkeyRecorderModel *refused = recorder(name)) refused->refusedLater();
    });
    connect(&hotkeys_, &platform::GlobalHotkeys::routeChanged, this, [this, shortcutsChanged] {
        shortcutsChanged();
        emit routeChanged();
    });
}

HotkeysSettingsModel::~HotkeysSettingsModel() {
    // Never leave the app without its hotkeys.
    if (recording_) hotkeys_.resume();
}

QVariantList HotkeysSettingsModel::recorderObjects() const {
    QVariantList out;
    for (HotkeyRecorderModel *recorder : recorders_) out.append(QVariant::fromValue(recorder));
    return out;
}

HotkeyRecorderModel *HotkeysSettingsModel::recorder(const QString &name) const {
    for (HotkeyRecorderModel *recorder : recorders_)
        if (recorder->name() == name) return recorder;
    return nullptr;
}

bool HotkeysSettingsModel::isAvailable() const { return hotkeys_.isAvailable(); }

bool HotkeysSettingsModel::showsCommands() const { return !hotkeys_.isAvailable() || hotkeys_.grantsNoKey(); }

QString HotkeysSettingsModel::refusedText() const {
    return hotkeys_.isRefusedByDesktop() ? localized(QStringLiteral("hotkeys.route.refused")) : QString();
}

QString HotkeysSettingsModel::routeText() const { return hotkeyRouteText(hotkeys_); }

void HotkeysSettingsModel::cancelRecording() {
    if (recording_) recording_->cancelRecording();
}

void HotkeysSettingsModel::recordingStarted(HotkeyRecorderModel *recorder) {
    if (recording_ && recording_ != recorder) recording_->cancelRecording();
    recording_ = recorder;
    hotkeys_.suspend();
}

void HotkeysSettingsModel::recordingEnded(HotkeyRecorderModel *recorder) {
    if (recording_ != recorder) return;
    recording_ = nullptr;
    // One another program took while we recorded is ours no longer: its
    // recorder shows the refusal.
    hotkeys_.resume();
}

}  // namespace tessa::ui
