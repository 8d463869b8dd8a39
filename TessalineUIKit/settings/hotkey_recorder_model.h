#pragma once

#include "TessalineUIKit/design/app_services.h"
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QtQml/qqmlregistration.h>
#include <optional>

namespace tessa::platform {
class GlobalHotkeys;
class HotkeyStore;
}  // namespace tessa::platform

namespace tessa::ui {

// What one key press means to a recorder that is listening.
struct RecordingStep {
    enum class Kind {
        wait,           // a modifier alone: the combination is not complete yet
        cancel,         // Escape: stop, keep what was there
        clear,          // Backspace or Delete: remove the hotkey
        needsModifier,  // a plain key: a global hotkey needs Ctrl, Alt or Super
        accept,         // `sequence` is the new combination
    };
    Kind kind;
    QKeySequence sequence;
    bool operator==(const RecordingStep &) const = default;
};
// `key` and `modifiers` as a QML key event has them (Qt::Key, Qt::KeyboardModifiers).
RecordingStep recordingStep(int key, int modifiers);

// What one key press means to a recorder that is not listening: Return and
// Enter press it, as Space does; Backspace and Delete remove the hotkey, the
// keyboard's way to the clear button, which takes no focus: a clear button
// that came into the Tab order only once a combination was recorded caught
// the Tab and Space meant for the next recorder.
enum class IdleKey { ignore, press, clear };
IdleKey idleKey(int key, int modifiers);

class HotkeysSettingsModel;

// The shortcut recorder of one hotkey name. While it records, the app's
// global grabs are given back to the desktop so that the combination reaches
// the window; the combination pressed is registered (grabbed at once) and
// then stored under the name. A combination another program or another of
// our hotkeys holds is refused with a message, and the previous one stays
// (also where the desktop refuses it later, as KDE's service answers). It
// shows the combination the route holds, never one that was only asked for:
// a stored one the desktop refused at the start shows as none, with the
// refusal beside it. Where the desktop binds keys itself: the command to bind
// there.
class HotkeyRecorderModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by HotkeysSettingsModel.")
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    // The combination as the desktop writes it ("Ctrl+Alt+Y"); empty: none.
    Q_PROPERTY(QString shortcutText READ shortcutText NOTIFY shortcutChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    // Why the last combination was refused (here, or by the desktop, also
    // at the start); empty when it was not.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    // What runs the hotkey's action from outside the app, for the desktop's
    // own keyboard settings ("gapplication action <app id> quick-short").
    Q_PROPERTY(QString command READ command CONSTANT)
    // The command in the pieces a line may end after: each word with the
    // space that follows it. Read together they are `command`.
    Q_PROPERTY(QStringList commandPieces READ commandPieces CONSTANT)

public:
    HotkeyRecorderModel(QString name, QString titleKey, HotkeysSettingsModel &owner);
    ~HotkeyRecorderModel() override;

    QString name() const { return name_; }
    QString title() const { return title_; }
    QString shortcutText() const;
    QKeySequence shortcut() const;
    bool isRecording() const { return recording_; }
    QString errorMessage() const;
    QString command() const;
    QStringList commandPieces() const;

    Q_INVOKABLE void startRecording();
    // Puts command() on the clipboard.
    Q_INVOKABLE void copyCommand();
    Q_INVOKABLE void cancelRecording();
    // Removes the hotkey (stored and grabbed).
    Q_INVOKABLE void clear();
    // A key press on the recorder; true when the recorder used it. While
    // listening it takes every key; otherwise see idleKey(): a press arms,
    // and its release starts listening, so that the release is not heard.
    Q_INVOKABLE bool keyPressed(int key, int modifiers);
    Q_INVOKABLE bool keyReleased(int key, int modifiers);

signals:
    void shortcutChanged();
    void isRecordingChanged();
    void errorMessageChanged();

private:
    friend class HotkeysSettingsModel;
    void setRecording(bool recording);
    void setErrorMessage(const QString &message);
    void record(const QKeySequence &sequence);
    // The desktop refused this hotkey a combination after it was stored.
    void refusedLater();

    QString name_;
    QString title_;
    HotkeysSettingsModel &owner_;
    bool recording_ = false;
    // The key whose press (Return, Enter) starts listening when released.
    int armedKey_ = 0;
    QString errorMessage_;
    // The last combination recorded, and what was stored before it: put
    // back if the desktop refuses it later.
    struct Recorded {
        QKeySequence sequence;
        QKeySequence before;
    };
    std::optional<Recorded> recorded_;
};

// The hotkeys pane: one recorder per hotkey, in the order the settings show
// them; at most one records at a time.
class HotkeysSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList recorders READ recorderObjects CONSTANT)
    // False where the app cannot register hotkeys: the desktop binds keys
    // in its own settings, and the pane gives the commands instead.
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY routeChanged)
    // The pane gives the commands to bind in the desktop's settings, not
    // recorders: the app cannot register hotkeys, or the desktop granted
    // none of them a key.
    Q_PROPERTY(bool showsCommands READ showsCommands NOTIFY routeChanged)
    // Which way the hotkeys reach the app, in words a user can act on.
    Q_PROPERTY(QString routeText READ routeText NOTIFY routeChanged)
    // Why the route is not the desktop's own shortcut service (it refused,
    // or did not answer); empty when it is not so.
    Q_PROPERTY(QString refusedText READ refusedText NOTIFY routeChanged)

public:
    // `hotkeys` and `store` must outlive the model. Without arguments (as
    // the settings window makes it): over the application's stores.
    explicit HotkeysSettingsModel(platform::GlobalHotkeys &hotkeys = *AppServices::stores().hotkeys,
                                  platform::HotkeyStore &store = *AppServices::stores().hotkeyStore,
                                  QObject *parent = nullptr);
    ~HotkeysSettingsModel() override;

    QList<HotkeyRecorderModel *> recorders() const { return recorders_; }
    QVariantList recorderObjects() const;
    HotkeyRecorderModel *recorder(const QString &name) const;
    bool isAvailable() const;
    bool showsCommands() const;
    QString routeText() const;
    QString refusedText() const;
    // Stops whichever recorder is listening.
    Q_INVOKABLE void cancelRecording();

    platform::GlobalHotkeys &hotkeys() { return hotkeys_; }
    platform::HotkeyStore &store() { return store_; }

signals:
    void routeChanged();

private:
    friend class HotkeyRecorderModel;
    void recordingStarted(HotkeyRecorderModel *recorder);
    void recordingEnded(HotkeyRecorderModel *recorder);

    platform::GlobalHotkeys &hotkeys_;
    platform::HotkeyStore &store_;
    QList<HotkeyRecorderModel *> recorders_;
    QPointer<HotkeyRecorderModel> recording_;
    bool grantsNoKey_ = false;  // as last told
};

}  // namespace tessa::ui
